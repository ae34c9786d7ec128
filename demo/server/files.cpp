/*
 * Picks content types by file name and turns request paths into file names below a folder. Both
 * functions work on strings alone and never touch the disk, so the caller checks that the file
 * exists.
 */
#include "files.h"

#include <glib.h>

#include <array>
#include <utility>

#include "shell/glib_ptr.h"

namespace quorvin::demo {

// The comparison is case-sensitive and looks at the end of the name: "a.tar.gz" is gzip, while
// "A.JS" falls through to plain bytes.
std::string content_type_for(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".gz", "application/gzip"},
      {".sig", "text/plain; charset=utf-8"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (file_name.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<std::string> file_below(const std::string& folder, std::string_view encoded_path) {
  // Decoding comes before the checks, so that "%2e%2e/x" is seen as "../x" and refused.
  gchar_ptr decoded(g_uri_unescape_segment(encoded_path.data(), encoded_path.data() + encoded_path.size(), nullptr));
  // A NUL byte makes the unescape fail, which refuses the path as well.
  if (!decoded) return std::nullopt;
  std::string_view path(decoded.get());
  if (path.empty() || path.find('\\') != std::string_view::npos) return std::nullopt;
  std::string_view rest = path;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // Only a whole segment counts: "a/../b" is refused, "a..b" is not.
    if (segment == "..") return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return std::nullopt;
  return folder + "/" + std::string(path);
}

}  // namespace quorvin::demo
