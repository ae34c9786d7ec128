/*
 * Turns the text of a release manifest into a ReleaseManifest and picks one package from it.
 * parse_manifest_body produces the JSON document; read_release_manifest then needs both that
 * document and the same text, which it scans a second time for repeated members before reading any
 * field. The result has one of two shapes: a `platforms` map, or a top-level `url` and `signature`
 * that are both set. choose_package depends on that rule when it dereferences them.
 */
#include "update/check/manifest.h"

#include <set>
#include <vector>

#include "base/outside_json.h"
#include "base/url/url.h"

namespace quorvin {

std::string manifest_too_large_message() {
  return "The release manifest is larger than the limit of " + std::to_string(kMaxManifestBytes) + " bytes";
}
namespace {

using json = nlohmann::json;

// Finds the first manifest member that is given twice. Only the members the
// manifest defines count (at the top level and inside platform entries);
// unknown members are ignored whatever they hold, as are repeated platform
// keys, where the last one wins as in any JSON map.
class DuplicateMemberFinder : public nlohmann::json_sax<json> {
 public:
  // The first repeated member, under the name used in the error: a repeated `name`, or `name`
  // beside `version`, is reported as `version`.
  std::optional<std::string> duplicate;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }

  // An object's role follows from its parent's frame and the key last seen there. In {"platforms":
  // {"linux-x86_64": {"url": "..."}}} the three objects become Manifest, Platforms and Entry; an
  // object nested deeper, or inside an array, is Other and its members are not checked.
  bool start_object(std::size_t) override {
    Role role = Role::Other;
    if (frames_.empty()) {
      role = Role::Manifest;
    } else if (frames_.back().is_object && frames_.back().role == Role::Manifest && frames_.back().key == "platforms") {
      role = Role::Platforms;
    } else if (frames_.back().is_object && frames_.back().role == Role::Platforms) {
      role = Role::Entry;
    }
    frames_.push_back(Frame{true, role, {}, {}});
    return true;
  }
  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    // Kept for start_object, which is called after the key and has no other way to know which
    // member the object belongs to.
    frame.key = name;
    std::string member;
    if (frame.role == Role::Manifest) {
      if (name == "version" || name == "name") {
        // Both spellings fill the same field, so they share one slot in `seen` and giving both
        // counts as a duplicate.
        member = "version";
      } else if (name == "notes" || name == "pub_date" || name == "platforms" || name == "url" || name == "signature") {
        member = name;
      }
    } else if (frame.role == Role::Entry && (name == "url" || name == "signature")) {
      member = name;
    }
    // insert() reports false in `second` when the name was already there. The scan goes on
    // afterwards, but later duplicates do not replace the first.
    if (!member.empty() && !frame.seen.insert(member).second && !duplicate) duplicate = member;
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return value();
  }
  bool start_array(std::size_t) override {
    // Arrays need a frame too: without it, an object in an array under `platforms` would be taken
    // for the platform map itself.
    frames_.push_back(Frame{false, Role::Other, {}, {}});
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return value();
  }
  // Returning false ends the scan; unlike parse(), this handler does not throw on malformed text.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Role { Manifest, Platforms, Entry, Other };
  struct Frame {
    bool is_object;
    Role role;
    std::string key;
    std::set<std::string> seen;
  };
  bool value() { return true; }

  std::vector<Frame> frames_;
};

std::string type_name(const json& value) { return value.type_name(); }

Error invalid_type(const char* member, const json& value, const char* expected) {
  return fail(std::string("invalid type for `") + member + "`: " + type_name(value) + ", expected " + expected);
}

// An optional string member: absent and null both mean "not given".
Result<std::optional<std::string>> optional_string(const json& object, const char* member) {
  auto found = object.find(member);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return invalid_type(member, *found, "a string");
  return std::optional<std::string>(found->get<std::string>());
}

Result<std::optional<std::string>> optional_url(const json& object, const char* member) {
  auto text = optional_string(object, member);
  // Passes on both an error and a member that was not given; only actual text reaches the URL
  // parser.
  if (!text || !*text) return text;
  auto url = TRY(Url::parse(**text));
  return std::optional<std::string>(url.href());
}

// Both members are required here although they are read as optional: an absent or null `url` ends
// in the same "missing field" message.
Result<PackageEntry> read_package_entry(const json& value) {
  if (!value.is_object()) return invalid_type("platforms", value, "an object with `url` and `signature`");
  auto url = TRY(optional_url(value, "url"));
  if (!url) return fail("missing field `url`");
  auto signature = TRY(optional_string(value, "signature"));
  if (!signature) return fail("missing field `signature`");
  return PackageEntry{std::move(*url), std::move(*signature)};
}

}  // namespace

Result<json> parse_manifest_body(std::string_view body) {
  // The server's text is outside input like any page's: bounded in depth,
  // since the document is copied and written out again later.
  auto document = parse_outside_json(body);
  if (!document) return fail("error decoding response body: " + document.error());
  return std::move(document).value();
}

Result<ReleaseManifest> read_release_manifest(std::string_view body, const json& document) {
  DuplicateMemberFinder finder;
  // Must run on the text, because the parsed document has already merged repeated members into
  // one.
  json::sax_parse(body, &finder);
  if (finder.duplicate) return fail("duplicate field `" + *finder.duplicate + "`");

  if (!document.is_object())
    return fail("invalid type: " + type_name(document) + ", expected a release manifest object");

  ReleaseManifest manifest;
  auto version_member = document.find("version");
  // `name` is consulted only when `version` is absent. A `version` of null is still found, and
  // fails the string test below.
  if (version_member == document.end()) version_member = document.find("name");
  if (version_member == document.end()) return fail("missing field `version`");
  if (!version_member->is_string()) return invalid_type("version", *version_member, "a string");
  // A view into `document`, so trimming copies nothing: "v1.4.0" is parsed as "1.4.0".
  std::string_view version_text = version_member->get_ref<const std::string&>();
  while (version_text.starts_with('v')) version_text.remove_prefix(1);
  auto version = TRY(SemVer::parse(version_text));
  manifest.version = std::move(version);

  auto notes = TRY(optional_string(document, "notes"));
  manifest.notes = std::move(notes);

  auto pub_date = TRY(optional_string(document, "pub_date"));
  if (pub_date) {
    auto date = Rfc3339Time::parse(*pub_date);
    if (!date) return fail("invalid value for `pub_date`: " + date.error());
    manifest.pub_date = *date;
  }

  auto platforms = document.find("platforms");
  // A null `platforms` counts as absent and leads to the dynamic shape, while an empty object
  // still makes the static shape, with no package to choose.
  if (platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return invalid_type("platforms", *platforms, "an object");
    std::map<std::string, PackageEntry> entries;
    for (const auto& [key, value] : platforms->items()) {
      // One malformed entry fails the whole manifest, even when it belongs to another platform.
      auto entry = TRY(read_package_entry(value));
      entries[key] = std::move(entry);
    }
    manifest.platforms = std::move(entries);
  }

  // The top-level package matters only in the dynamic shape; beside
  // `platforms` it is ignored, whatever it holds.
  if (!manifest.platforms) {
    auto url = TRY(optional_url(document, "url"));
    if (!url) return fail("the `url` field was not set on the updater response");
    auto signature = TRY(optional_string(document, "signature"));
    if (!signature) return fail("the `signature` field was not set on the updater response");
    manifest.url = std::move(url);
    manifest.signature = std::move(signature);
  }
  return manifest;
}

Result<PackageEntry> choose_package(const ReleaseManifest& manifest, const std::vector<std::string>& keys,
                                    bool keys_from_override) {
  if (!manifest.platforms) return PackageEntry{*manifest.url, *manifest.signature};
  // The order of `keys` decides, not that of the map, so a more specific key listed first wins
  // over a general one.
  for (const auto& key : keys) {
    auto found = manifest.platforms->find(key);
    if (found != manifest.platforms->end()) return found->second;
  }
  // `keys` must not be empty here, since front() is undefined on an empty vector.
  if (keys_from_override) {
    return fail("the platform `" + keys.front() + "` was not found in the response `platforms` object");
  }
  return fail("None of the fallback platforms `" + describe_platform_keys(keys) +
              "` were found in the response `platforms` object");
}

}  // namespace quorvin
