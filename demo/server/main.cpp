// quorvin-demo: the bundled demo hosted service (and, with --static, the demo
// update server). Run from the build tree; see --help.
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "demo_service.h"
#include "options.h"
#include "request_log.h"
#include "shell/glib_ptr.h"

namespace {

// Exit status 2 covers bad arguments, missing files or folders and a log that does not open; 1
// means the service could not start.
constexpr int kExitBadOptions = 2;
constexpr int kExitFailure = 1;

int bad_options(const std::string& message) {
  std::cerr << "quorvin-demo: " << message << "\nTry 'quorvin-demo --help'.\n";
  return kExitBadOptions;
}

// Keeps the signal source installed, because main removes both sources by id at the end and an id
// that is already gone would draw a GLib warning.
gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvin::demo;
  // A reader of our stdout that goes away must not kill the server.
  std::signal(SIGPIPE, SIG_IGN);

  auto options = parse_options(std::vector<std::string>(argv + 1, argv + argc), default_options());
  if (!options) return bad_options(options.error());
  // Help is answered before the checks on files, so it works even where the default paths do not
  // exist.
  if (options->show_help) {
    std::cout << usage_text();
    return 0;
  }
  std::error_code ignored;
  if (!std::filesystem::is_directory(options->pages_dir, ignored)) {
    return bad_options("pages folder '" + options->pages_dir + "' does not exist");
  }
  if (!options->static_dir.empty() && !std::filesystem::is_directory(options->static_dir, ignored)) {
    return bad_options("static folder '" + options->static_dir + "' does not exist");
  }
  for (const std::string* file : {&options->cert_file, &options->key_file}) {
    if (!std::filesystem::is_regular_file(*file, ignored)) {
      return bad_options("file '" + *file + "' does not exist");
    }
  }

  auto log = RequestLog::open(options->log_file);
  if (!log) return bad_options(log.error());

  quorvin::gmain_loop_ptr owned_loop(g_main_loop_new(nullptr, FALSE));
  GMainLoop* loop = owned_loop.get();
  // Installed before the service starts. A signal that arrives during startup is dispatched once
  // the loop runs, and then ends it.
  guint term_source = g_unix_signal_add(SIGTERM, quit_loop, loop);
  guint int_source = g_unix_signal_add(SIGINT, quit_loop, loop);

  int status = 0;
  {
    // The inner block destroys the service, and so disconnects its server, while the main loop
    // object still exists.
    auto service = DemoService::create(std::move(*options), std::move(*log));
    if (!service) {
      std::cerr << "quorvin-demo: " << service.error() << "\n";
      status = kExitFailure;
    } else {
      // Tests wait for this exact line instead of sleeping.
      std::printf("listening on https://localhost:%d\n", (*service)->port());
      // Output to a pipe is block-buffered, so without the flush a waiting reader would not see
      // the line while the loop runs.
      std::fflush(stdout);
      g_main_loop_run(loop);
    }
  }
  g_source_remove(term_source);
  g_source_remove(int_source);
  return status;
}
