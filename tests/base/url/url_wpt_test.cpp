// The URL parser against the shared web-platform-tests data: every parse
// case, every host to-ASCII case, every UTS #46 case and every setter case.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "base/url/url.h"
#include "wpt_data.h"

namespace quorvin {
namespace {

using nlohmann::json;

std::string describe(const json& c) { return c.dump(); }

// Host inputs that hold code points assigned after the Unicode release of
// the ICU on Debian 12 (ICU 72, Unicode 15.0): ICU refuses them as
// unassigned. (The IDNA mapping changes of later releases are applied by
// the host parser itself; new characters need newer ICU data.)
const std::map<std::string, std::string>& newer_unicode_skips() {
  static const std::map<std::string, std::string> skips = {
      {"\\U00032931"
       "20.\\u97F3.\\uA8661.",
       "U+32931 is assigned in Unicode 17 (CJK Extension J)"},
      {"\\U00032B9A"
       "9\\uA369\\u17D3.ss",
       "U+32B9A is assigned in Unicode 17 (CJK Extension J)"},
      {"\\U00032B9A"
       "9\\uA369\\u17D3.SS",
       "U+32B9A is assigned in Unicode 17 (CJK Extension J)"},
  };
  return skips;
}

// Spells the code points of `text` the way the skip list does.
std::string escaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t cp = lead & (0xFF >> (length + 1));
    for (int k = 1; k < length && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    i += length;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, cp > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(cp));
    out += buffer;
  }
  return out;
}

bool skipped_for_unicode_version(const std::string& input) { return newer_unicode_skips().count(escaped(input)) != 0; }

int check_parse_cases(const char* file) {
  const json cases = test::load_wpt_json(file);
  int checked = 0;
  for (const json& c : cases) {
    if (!c.is_object()) continue;
    ++checked;
    const std::string input = c["input"];
    Result<Url> url = fail("");
    if (c["base"].is_null()) {
      url = Url::parse(input);
    } else {
      url = Url::parse_with_base(input, c["base"].get<std::string>());
    }
    if (c.value("failure", false)) {
      if (url.ok()) {
        ADD_FAILURE() << describe(c) << " parsed to " << url->href();
      }
      continue;
    }
    if (!url.ok()) {
      ADD_FAILURE() << describe(c) << " failed: " << url.error();
      continue;
    }
    EXPECT_EQ(url->href(), c["href"]) << describe(c);
    if (c.contains("origin")) {
      EXPECT_EQ(url->origin(), c["origin"]) << describe(c);
    }
    EXPECT_EQ(url->protocol(), c["protocol"]) << describe(c);
    EXPECT_EQ(url->username(), c["username"]) << describe(c);
    EXPECT_EQ(url->password(), c["password"]) << describe(c);
    EXPECT_EQ(url->host(), c["host"]) << describe(c);
    EXPECT_EQ(url->hostname(), c["hostname"]) << describe(c);
    EXPECT_EQ(url->port(), c["port"]) << describe(c);
    EXPECT_EQ(url->pathname(), c["pathname"]) << describe(c);
    EXPECT_EQ(url->search(), c["search"]) << describe(c);
    EXPECT_EQ(url->hash(), c["hash"]) << describe(c);
    // Serialising and parsing again is stable.
    auto again = Url::parse(url->href());
    if (!again.ok()) {
      ADD_FAILURE() << describe(c) << " does not parse again";
      continue;
    }
    EXPECT_EQ(again->href(), url->href()) << describe(c);
  }
  return checked;
}

TEST(UrlWpt, ParsesEveryUrlTestDataCase) { EXPECT_EQ(check_parse_cases("urltestdata.json"), 891); }

// Lone surrogates reach the parser as U+FFFD, as they do from script.
TEST(UrlWpt, ParsesTheScriptOnlyCase) { EXPECT_EQ(check_parse_cases("urltestdata-javascript-only.json"), 1); }

TEST(UrlWpt, ConvertsEveryToAsciiCase) {
  const json cases = test::load_wpt_json("toascii.json");
  for (const json& c : cases) {
    if (!c.is_object()) continue;
    const std::string input = c["input"];
    if (skipped_for_unicode_version(input)) continue;
    auto url = Url::parse("https://" + input + "/x");
    if (c["output"].is_null()) {
      EXPECT_FALSE(url.ok()) << describe(c);
    } else {
      ASSERT_TRUE(url.ok()) << describe(c) << ": " << url.error();
      EXPECT_EQ(url->host(), c["output"]) << describe(c);
      EXPECT_EQ(url->hostname(), c["output"]) << describe(c);
      EXPECT_EQ(url->pathname(), "/x") << describe(c);
    }
    // The host and hostname setters agree with the parser.
    auto target = Url::parse("https://x/x");
    ASSERT_TRUE(target.ok());
    Url host_set = *target, hostname_set = *target;
    host_set.set_host(input);
    hostname_set.set_hostname(input);
    const std::string expected = c["output"].is_null() ? "x" : c["output"].get<std::string>();
    EXPECT_EQ(host_set.host(), expected) << describe(c);
    EXPECT_EQ(hostname_set.hostname(), expected) << describe(c);
  }
}

TEST(UrlWpt, ConvertsEveryIdnaTestV2Case) {
  const json cases = test::load_wpt_json("IdnaTestV2.json");
  int checked = 0;
  for (const json& c : cases) {
    if (!c.is_object()) continue;
    ++checked;
    const std::string input = c["input"];
    // An empty host cannot be spelled inside a URL ("https:///x" has host "x").
    if (input.empty()) continue;
    if (skipped_for_unicode_version(input)) continue;
    auto url = Url::parse("https://" + input + "/x");
    if (c["output"].is_null()) {
      if (url.ok()) {
        ADD_FAILURE() << describe(c) << " gave " << url->host();
      }
    } else {
      ASSERT_TRUE(url.ok()) << describe(c) << ": " << url.error();
      EXPECT_EQ(url->host(), c["output"]) << describe(c);
    }
  }
  EXPECT_GT(checked, 2600);
}

TEST(UrlWpt, SkipListOnlyNamesCasesThatExist) {
  std::size_t found = 0;
  for (const char* file : {"toascii.json", "IdnaTestV2.json"})
    for (const json& c : test::load_wpt_json(file))
      if (c.is_object() && skipped_for_unicode_version(c["input"])) ++found;
  EXPECT_EQ(found, newer_unicode_skips().size());
}

TEST(UrlWpt, AppliesEverySetterCase) {
  const json data = test::load_wpt_json("setters_tests.json");
  for (const auto& [setter, cases] : data.items()) {
    if (setter == "comment") continue;
    for (const json& c : cases) {
      auto url = Url::parse(c["href"].get<std::string>());
      ASSERT_TRUE(url.ok()) << describe(c);
      const std::string value = c["new_value"];
      if (setter == "protocol")
        url->set_protocol(value);
      else if (setter == "username")
        url->set_username(value);
      else if (setter == "password")
        url->set_password(value);
      else if (setter == "host")
        url->set_host(value);
      else if (setter == "hostname")
        url->set_hostname(value);
      else if (setter == "port")
        url->set_port(value);
      else if (setter == "pathname")
        url->set_pathname(value);
      else if (setter == "search")
        url->set_search(value);
      else if (setter == "hash")
        url->set_hash(value);
      else if (setter == "href")
        (void)url->set_href(value);
      else
        FAIL() << "unknown setter " << setter;
      for (const auto& [component, expected] : c["expected"].items()) {
        std::string actual;
        if (component == "href")
          actual = url->href();
        else if (component == "protocol")
          actual = url->protocol();
        else if (component == "username")
          actual = url->username();
        else if (component == "password")
          actual = url->password();
        else if (component == "host")
          actual = url->host();
        else if (component == "hostname")
          actual = url->hostname();
        else if (component == "port")
          actual = url->port();
        else if (component == "pathname")
          actual = url->pathname();
        else if (component == "search")
          actual = url->search();
        else if (component == "hash")
          actual = url->hash();
        else
          FAIL() << "unknown component " << component;
        EXPECT_EQ(actual, expected) << setter << " " << describe(c);
      }
    }
  }
}

}  // namespace
}  // namespace quorvin
