// The page bridge joined to every web view: it injects the bridge scripts,
// answers the `ipc` scheme and the `ipc` message handler, and hands each
// call to the dispatcher.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bridge/dispatcher.h"
#include "shell/page_call.h"
#include "shell/page_integration.h"

namespace quorvin {

class PageBridge : public PageIntegration, public std::enable_shared_from_this<PageBridge> {
 public:
  // Main thread, while the application is built. Compiles the permission
  // data; a pattern that does not compile is fatal, as start-up demands.
  static std::shared_ptr<PageBridge> create(const AppHandle& app);

  // Main thread. With a dispatcher of the caller's (tests grant commands
  // through their own permission data this way).
  PageBridge(std::weak_ptr<Application> app, std::shared_ptr<Dispatcher> dispatcher);

  std::vector<std::string> page_scripts(const std::string& window_label, const std::string& webview_label) override;
  std::vector<std::string> uri_schemes() const override;
  void handle_scheme_request(SchemeRequest request, SchemeResponder respond) override;
  void handle_script_message(const std::string& webview_label, const std::string& page_url,
                             std::string message) override;
  void handle_document_committed(const std::string& webview_label, const std::string& page_url) override;

  // Any thread. Runs `script` in the page of the web view `label`.
  void evaluate_in(const std::string& webview_label, std::string script) const;
  // Any thread. Makes `call` in the page of the web view `label`.
  void call_in(const std::string& webview_label, PageCall call) const;

 private:
  std::weak_ptr<Application> app_;
  std::shared_ptr<Dispatcher> dispatcher_;
  // Main thread. Per web view, the posted-message key of the document that
  // committed last. Every top-level document of any origin receives the
  // transport script and can read what it holds, so a key shared by all
  // documents would let a page that is being replaced post as its
  // successor; a key per document dies with its page. Nothing until the
  // first commit, or when no key could be drawn: then posted calls are
  // dropped.
  std::map<std::string, std::optional<std::string>, std::less<>> document_keys_;

  // Main thread. The origin of the page at `page_url`, as calls carry it.
  // A document's posted calls all come with the address it committed at,
  // so the address is parsed once, not once per call. The empty address,
  // which is no URL, starts with its answer: itself.
  const std::string& origin_of(const std::string& page_url);
  std::string last_page_url_;
  std::string last_origin_;
};

// Any thread. The script that hands a committed document its posted-message
// key.
std::string document_key_script(const std::string& key);

// Any thread. The call that hands `value_json` to callback `id` of the
// document whose posted-message key is `document_key`; in any other
// document (the caller's page was replaced meanwhile) it does nothing.
PageCall posted_answer_call(const std::string& document_key, std::uint32_t id, const std::string& value_json);

}  // namespace quorvin
