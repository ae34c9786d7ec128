/*
 * Turns the command line into an Options value for the demo server. default_options supplies the
 * paths set at build time, and parse_options overwrites them one argument at a time, stopping at
 * the first error with a text for the user. Rules that span two options are checked after the
 * loop, so the order of arguments is free.
 */
#include "options.h"

#include <charconv>

namespace quorvin::demo {

// Fields not set here keep the initialisers from the struct: port 8443, and empty strings that
// leave static files and the root redirect switched off.
Options default_options() {
  Options options;
  options.cert_file = QUORVIN_DEMO_DEFAULT_CERT;
  options.key_file = QUORVIN_DEMO_DEFAULT_KEY;
  options.pages_dir = QUORVIN_DEMO_DEFAULT_PAGES;
  options.sdk_dir = QUORVIN_DEMO_DEFAULT_SDK;
  return options;
}

std::string usage_text() {
  return "usage: quorvin-demo [--port N] [--cert FILE --key FILE] [--pages DIR]\n"
         "                    [--static DIR --static-prefix PATH] [--log FILE] [--root-redirect PATH]\n"
         "Serves the demo hosted service over https on 127.0.0.1.\n"
         "  --port N             port to listen on (default 8443; 0 picks a free one)\n"
         "  --cert FILE          server certificate, PEM\n"
         "  --key FILE           server private key, PEM\n"
         "  --pages DIR          folder holding the demo pages\n"
         "  --static DIR         also serve the files under DIR ...\n"
         "  --static-prefix PATH ... at this path prefix (starts and ends with '/')\n"
         "  --log FILE           append one line per request to FILE (default: stdout)\n"
         "  --root-redirect PATH answer \"/\" with a redirect to PATH (for tests)\n";
}

namespace {

// The whole text must be a number: "80x" fails because parsing stops at the x, "-1" and "70000"
// fail the range check, and a value too large for int sets ec.
Result<int> parse_port(const std::string& text) {
  int port = -1;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, port);
  if (text.empty() || ec != std::errc() || ptr != end || port < 0 || port > 65535) {
    return fail("invalid port '" + text + "': expected a number from 0 to 65535");
  }
  return port;
}

}  // namespace

// args must not include the program name, as the first element is already read as an option. A
// repeated option overrides the earlier one.
Result<Options> parse_options(const std::vector<std::string>& args, Options options) {
  bool static_dir_given = false;
  bool static_prefix_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--help" || name == "-h") {
      options.show_help = true;
      continue;
    }
    std::string value;
    const bool takes_value = name == "--port" || name == "--cert" || name == "--key" || name == "--pages" ||
                             name == "--static" || name == "--static-prefix" || name == "--log" ||
                             name == "--root-redirect";
    // A new option has to be added both to the list above and to the chain below; if it is only in
    // the chain, it is refused here.
    if (!takes_value) return fail("unknown option '" + name + "'");
    if (i + 1 >= args.size()) return fail("option '" + name + "' needs a value");
    value = args[++i];
    if (name == "--port") {
      auto port = TRY(parse_port(value));
      options.port = port;
    } else if (value.empty()) {
      // Also protects the branches below, which call front() and back() on the value.
      return fail("option '" + name + "' needs a non-empty value");
    } else if (name == "--cert") {
      options.cert_file = value;
    } else if (name == "--key") {
      options.key_file = value;
    } else if (name == "--pages") {
      options.pages_dir = value;
    } else if (name == "--static") {
      options.static_dir = value;
      static_dir_given = true;
    } else if (name == "--static-prefix") {
      if (value.front() != '/' || value.back() != '/') {
        return fail("--static-prefix must start and end with '/', got '" + value + "'");
      }
      options.static_prefix = value;
      static_prefix_given = true;
    } else if (name == "--log") {
      options.log_file = value;
    } else if (name == "--root-redirect") {
      if (value.front() != '/') return fail("--root-redirect must be a path starting with '/', got '" + value + "'");
      options.root_redirect = value;
    }
  }
  // The server decides by the prefix alone whether to serve static files, so a folder without a
  // prefix would have no effect.
  if (static_dir_given != static_prefix_given) {
    return fail("--static and --static-prefix go together");
  }
  return options;
}

}  // namespace quorvin::demo
