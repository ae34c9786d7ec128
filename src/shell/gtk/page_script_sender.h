// How the shell runs its scripts (answers, events, channel messages, the
// document's key) in a web view's page: through the shell's extension in
// the web process (page_extension/page_extension.cpp), several scripts to a
// message. The web view's own evaluate call would send each result back and
// start a script engine in this process only to hold it.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/page_call.h"

namespace quorvin {

// Any thread. The directory that holds the extension module: `web-extensions`
// beside the running executable (as in the application directory), or the
// build tree's for a program that runs from it (find_beside_executable);
// nothing when neither holds it.
std::optional<std::filesystem::path> page_extension_directory();

// Main thread. Makes every web process of `context` load the extension from
// `directory`, and the senders of its views use it.
void use_page_extension(WebKitWebContext* context, const std::filesystem::path& directory);

class PageScriptSender {
 public:
  // Main thread. The sender of `view`, made on first use and kept with it.
  static PageScriptSender& of(WebKitWebView* view);

  // Main thread. Queues `script` to run in the page's main frame. What is
  // queued in one turn of the main loop goes in one message, in the order
  // it was queued; each script runs on its own, so one that throws keeps
  // none of the others from running.
  void send(std::string script);

  // Main thread. Queues `call` in the same way; the extension hands the
  // page its arguments as data, which the page does not parse as a script.
  void send(PageCall call);

  // Main thread. Sends what is queued now: a navigation started next must
  // not overtake scripts meant for the document it replaces.
  void flush();

  // Main thread. Calls `done` once the page has run every script sent
  // before this call, or once it never will (the view or its web process
  // went away).
  void when_caught_up(std::function<void()> done);

  PageScriptSender(const PageScriptSender&) = delete;
  PageScriptSender& operator=(const PageScriptSender&) = delete;

 private:
  explicit PageScriptSender(WebKitWebView* view) : view_(view) {}
  static void release(gpointer sender);

  WebKitWebView* view_;  // owns this sender
  // What is queued: a script or a call.
  using Delivery = std::variant<std::string, PageCall>;
  void queue(Delivery delivery);

  std::vector<Delivery> queued_;
  bool flush_scheduled_ = false;
};

}  // namespace quorvin
