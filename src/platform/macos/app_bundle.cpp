/*
 * Works out which executable to start in an application bundle, from the name its Info.plist
 * gives. The plist is searched as text, not parsed as XML: the value after the key is cut out, its
 * character references are resolved, and the result is checked before it becomes part of a path.
 */
#include "platform/macos/app_bundle.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace quorvin::macos {
namespace {

// Replaces the XML character references a property-list string may hold.
std::string resolve_xml_references(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    // With no semicolon left, nothing further can be a reference, so the rest is copied unchanged.
    auto end = text.find(';', i);
    if (end == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    auto name = text.substr(i + 1, end - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      // Both `&#65;` and `&#x41;` give 65, the letter A. Text without digits gives 0 and is kept
      // as written.
      unsigned long code = name[1] == 'x' ? std::strtoul(std::string(name.substr(2)).c_str(), nullptr, 16)
                                          : std::strtoul(std::string(name.substr(1)).c_str(), nullptr, 10);
      // Executable names are plain ASCII in practice; anything else is kept
      // as written rather than guessed at.
      if (code > 0 && code < 0x80)
        out += static_cast<char>(code);
      else
        out += text.substr(i, end - i + 1);
    } else {
      out += text.substr(i, end - i + 1);
    }
    // Moves to the semicolon, and the loop's increment steps past it: in `A&amp;B` the next
    // character read is B.
    i = end;
  }
  return out;
}

std::string_view skip_space(std::string_view text) {
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r')) {
    text.remove_prefix(1);
  }
  return text;
}

}  // namespace

std::optional<std::string> read_bundle_executable(std::string_view info_plist) {
  constexpr std::string_view key = "<key>CFBundleExecutable</key>";
  auto at = info_plist.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  // Only whitespace may stand between the key and its string; anything else there, such as an XML
  // comment, means no name is found.
  auto rest = skip_space(info_plist.substr(at + key.size()));
  constexpr std::string_view open = "<string>";
  constexpr std::string_view close = "</string>";
  if (!rest.starts_with(open)) return std::nullopt;
  rest.remove_prefix(open.size());
  auto end = rest.find(close);
  if (end == std::string_view::npos) return std::nullopt;
  auto name = resolve_xml_references(rest.substr(0, end));
  // An empty name would make the path point at the MacOS folder itself.
  if (name.empty()) return std::nullopt;
  return name;
}

Result<std::filesystem::path> bundle_relaunch_executable(const std::filesystem::path& bundle) {
  auto plist_path = bundle / "Contents" / "Info.plist";
  std::ifstream in(plist_path, std::ios::binary);
  if (!in) return fail("Failed to read `" + plist_path.string() + "`");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The checks below see the name with its references resolved, so a slash written as `&#47;` is
  // refused like a plain one.
  auto name = read_bundle_executable(text);
  // A name with a separator would leave the bundle's executable folder.
  if (!name || name->find('/') != std::string::npos || *name == "." || *name == "..") {
    return fail("`" + plist_path.string() + "` names no executable (CFBundleExecutable)");
  }
  // The path is only put together here; whether a file exists there is not checked.
  return bundle / "Contents" / "MacOS" / *name;
}

}  // namespace quorvin::macos
