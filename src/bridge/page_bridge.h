// The page bridge joined to every web view: it injects the bridge scripts,
// answers the `ipc` scheme and the `ipc` message handler, and hands each
// call to the dispatcher.
#pragma once

#include <memory>

#include "bridge/dispatcher.h"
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

  // Any thread. Runs `script` in the page of the web view `label`.
  void evaluate_in(const std::string& webview_label, std::string script) const;

 private:
  std::weak_ptr<Application> app_;
  std::shared_ptr<Dispatcher> dispatcher_;
};

// Any thread. The script that hands `value_json` to callback `id` in a page.
std::string run_callback_script(std::uint32_t id, const std::string& value_json);

}  // namespace quorvin
