// Command-line options of the demo hosted service.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace quorvin::demo {

struct Options {
  // 0 lets the system pick a free port; the chosen one is announced on stdout.
  int port = 8443;
  std::string cert_file;
  std::string key_file;
  std::string pages_dir;
  // The page SDK, served below /sdk/ so that the demo pages can import it.
  std::string sdk_dir;
  // Files under static_dir are served below static_prefix (for the update server).
  std::string static_dir;
  std::string static_prefix;
  // When set, "/" redirects here instead of showing the root page (tests
  // point the app's start page at one of their own pages this way).
  std::string root_redirect;
  // Empty: request lines go to standard output.
  std::string log_file;
  bool show_help = false;
};

// The defaults compiled into the executable: the build tree's demo PKI and the
// source tree's pages, so edits to the pages show without a rebuild.
Options default_options();

// Reads argv over the defaults. The error text is shown to the user as is.
// Any thread.
Result<Options> parse_options(const std::vector<std::string>& args, Options defaults);

// Text printed for --help. Any thread.
std::string usage_text();

}  // namespace quorvin::demo
