// URL patterns against the shared web-platform-tests data: constructor
// errors, the normalised pattern strings, test() and exec() with groups.
// The expectations are completed exactly as the data's own harness does.
#include <gtest/gtest.h>

#include <map>

#include "base/url/url_pattern.h"
#include "wpt_data.h"

namespace quorvin {
namespace {

using nlohmann::json;

// Both comparison loops of the test walk this list, and its names are also the keys looked up in
// the JSON data.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

UrlPatternInit init_from_json(const json& object) {
  UrlPatternInit init;
  // A key that is absent leaves the field unset, which is different from a key holding an empty
  // string.
  const auto take = [&](const char* key, std::optional<std::string>& target) {
    if (object.contains(key)) target = object[key].get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

// Any name not tested for falls through to the hash, so callers must pass only names from
// kComponents.
std::string component_of(const UrlPattern& pattern, const std::string& name) {
  if (name == "protocol") return pattern.protocol();
  if (name == "username") return pattern.username();
  if (name == "password") return pattern.password();
  if (name == "hostname") return pattern.hostname();
  if (name == "port") return pattern.port();
  if (name == "pathname") return pattern.pathname();
  if (name == "search") return pattern.search();
  return pattern.hash();
}

// Returns a reference into the given result, which must outlive its use.
const UrlPatternComponentResult& result_of(const UrlPatternResult& result, const std::string& name) {
  if (name == "protocol") return result.protocol;
  if (name == "username") return result.username;
  if (name == "password") return result.password;
  if (name == "hostname") return result.hostname;
  if (name == "port") return result.port;
  if (name == "pathname") return result.pathname;
  if (name == "search") return result.search;
  return result.hash;
}

// What a base URL contributes to a component's expected pattern string.
std::string base_component(const Url& base, const std::string& name) {
  if (name == "protocol") return base.scheme();
  if (name == "hostname") return base.hostname();
  if (name == "port") return base.port();
  if (name == "pathname") return base.pathname();
  if (name == "search") return base.search().empty() ? "" : base.search().substr(1);
  if (name == "hash") return base.hash().empty() ? "" : base.hash().substr(1);
  return "";
}

// The constructor arguments of one case: (string|init, [base], [options]).
// Argument shapes a typed API cannot express are the script-level errors.
Result<UrlPattern> construct(const json& args) {
  // A case without arguments stands for an empty dictionary.
  if (args.empty()) return UrlPattern::create(UrlPatternInit{});
  UrlPatternOptions options;
  std::optional<std::string> base;
  // Starts at 1 because args[0] is the pattern itself. Options may only come last: a pattern
  // string, then an options object, then a base string is refused here, as no overload of create
  // takes that order.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].is_object()) {
      if (i != args.size() - 1) return fail("options before base URL");
      options.ignore_case = args[i].value("ignoreCase", false);
    } else if (args[i].is_string()) {
      base = args[i].get<std::string>();
    }
  }
  if (args[0].is_string()) {
    // The view points into the local base string, which lives until create has returned.
    return UrlPattern::create(args[0].get<std::string>(), base ? std::optional<std::string_view>(*base) : std::nullopt,
                              options);
  }
  // A dictionary carries its base under "baseURL", so a separate base string beside it is an
  // error.
  if (base) return fail("base URL given with a dictionary");
  return UrlPattern::create(init_from_json(args[0]), options);
}

// Keeps refused arguments apart from a plain mismatch: error is set only for an argument shape the
// typed API cannot express, while a mismatch leaves matched false and result empty.
struct Outcome {
  bool error = false;
  bool matched = false;
  std::optional<UrlPatternResult> result;
};

// Runs both test() and exec() on the same input, so that the caller can hold each against the one
// expectation.
Outcome run_inputs(const UrlPattern& pattern, const json& inputs) {
  Outcome outcome;
  if (inputs.empty()) {
    // No inputs at all means matching an empty dictionary.
    outcome.result = pattern.exec(UrlPatternInit{});
    outcome.matched = pattern.test(UrlPatternInit{});
    return outcome;
  }
  if (inputs[0].is_object()) {
    if (inputs.size() > 1) {
      outcome.error = true;  // a dictionary and a base URL together
      return outcome;
    }
    const UrlPatternInit init = init_from_json(inputs[0]);
    outcome.matched = pattern.test(init);
    outcome.result = pattern.exec(init);
    return outcome;
  }
  const std::string text = inputs[0];
  std::optional<std::string> base;
  if (inputs.size() > 1) base = inputs[1].get<std::string>();
  // Views the local string above, which must stay alive through both calls below.
  const auto base_view = base ? std::optional<std::string_view>(*base) : std::nullopt;
  outcome.matched = pattern.test(text, base_view);
  outcome.result = pattern.exec(text, base_view);
  return outcome;
}

// Each case goes through up to three stages: build the pattern, compare its component strings,
// then run the inputs and compare the match. A case expected to fail at one stage skips the later
// ones.
TEST(UrlPatternWpt, PassesEveryCase) {
  const json cases = test::load_wpt_json("urlpatterntestdata.json");
  int checked = 0;
  for (const json& c : cases) {
    ++checked;
    const std::string label = "pattern " + c["pattern"].dump() + " inputs " + c.value("inputs", json::array()).dump();
    auto pattern = construct(c["pattern"]);
    // The field holds either an object of component strings or the text "error", which means that
    // construction must fail.
    if (c.contains("expected_obj") && c["expected_obj"] == "error") {
      EXPECT_FALSE(pattern.ok()) << label;
      continue;
    }
    if (!pattern.ok()) {
      // Records the failure and goes on, where an ASSERT would end the test and leave the
      // remaining cases unchecked.
      ADD_FAILURE() << label << " failed: " << pattern.error();
      continue;
    }
    const json expected_obj = c.value("expected_obj", json::object());
    std::vector<std::string> empty_components;
    if (c.contains("exactly_empty_components")) empty_components = c["exactly_empty_components"];
    const auto exactly_empty = [&](const std::string& name) {
      return std::find(empty_components.begin(), empty_components.end(), name) != empty_components.end();
    };

    std::optional<Url> base;
    const json& args = c["pattern"];
    // Without arguments this is an empty dictionary, so the rules for dictionaries below apply to
    // it as well.
    const json first = args.empty() ? json::object() : args[0];
    if (first.is_object() && first.contains("baseURL")) {
      base = *Url::parse(first["baseURL"].get<std::string>());
    } else if (args.size() > 1 && args[1].is_string()) {
      base = *Url::parse(args[1].get<std::string>());
    }
    // For each component, the ones before it that stop it from being inherited from the base URL
    // when the dictionary gives them. With a pathname and a baseURL given, search and hash become
    // "*", while protocol, hostname and port still come from the base.
    static const std::map<std::string, std::vector<std::string>> earlier = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    // The first rule that fits decides: a value spelled out in the case, a component listed as
    // exactly empty, the dictionary's own nonempty value, a wildcard because an earlier component
    // was given, the base URL's part, and last a wildcard. The order matters, since a dictionary
    // with a pathname and a base must reach the wildcard for search before the base's query is
    // considered. Username and password are not taken from the base.
    for (const std::string name : kComponents) {
      std::string expected;
      // One branch per rule of how a component is expected; two rules give "*".
      // NOLINTBEGIN(bugprone-branch-clone)
      if (expected_obj.contains(name)) {
        expected = expected_obj[name];
      } else if (exactly_empty(name)) {
        expected = "";
      } else if (first.is_object() && first.contains(name) && !first[name].get<std::string>().empty()) {
        expected = first[name];
      } else if (first.is_object() && std::any_of(earlier.at(name).begin(), earlier.at(name).end(),
                                                  [&](const std::string& e) { return first.contains(e); })) {
        expected = "*";
      } else if (base && name != "username" && name != "password") {
        expected = base_component(*base, name);
      } else {
        expected = "*";
      }
      // NOLINTEND(bugprone-branch-clone)
      EXPECT_EQ(component_of(*pattern, name), expected) << name << " of " << label;
    }

    const json inputs = c.value("inputs", json::array());
    const Outcome outcome = run_inputs(*pattern, inputs);
    // A missing or null expectation means that the inputs must not match, and the text "error"
    // that they must be refused.
    const json expected_match = c.value("expected_match", json());
    if (expected_match == "error") {
      EXPECT_TRUE(outcome.error) << label;
      continue;
    }
    ASSERT_FALSE(outcome.error) << label;
    // test() is held against the expectation here, and exec() separately below, so a disagreement
    // between the two shows up.
    EXPECT_EQ(outcome.matched, !expected_match.is_null()) << label;
    if (expected_match.is_null()) {
      EXPECT_FALSE(outcome.result.has_value()) << label;
      continue;
    }
    if (!outcome.result) {
      ADD_FAILURE() << label << " did not match";
      continue;
    }
    for (const std::string name : kComponents) {
      json expected_component;
      if (expected_match.contains(name)) {
        expected_component = expected_match[name];
      } else {
        // A component the data leaves out is expected to have matched empty text. A wildcard then
        // still reports its group "0" as "", whereas an exactly empty pattern has no group to
        // report.
        expected_component = {{"input", ""}, {"groups", json::object()}};
        if (!exactly_empty(name)) expected_component["groups"]["0"] = "";
      }
      const UrlPatternComponentResult& actual = result_of(*outcome.result, name);
      EXPECT_EQ(actual.input, expected_component["input"]) << name << " of " << label;
      json actual_groups = json::object();
      // A group that took no part in the match becomes null, which the comparison keeps apart from
      // a group that matched empty text.
      for (const auto& [group, value] : actual.groups) actual_groups[group] = value ? json(*value) : json(nullptr);
      EXPECT_EQ(actual_groups, expected_component["groups"]) << name << " of " << label;
    }
  }
  // Counted before any case can be skipped, so a shortened or partly loaded data file fails here
  // instead of passing quietly.
  EXPECT_EQ(checked, 369);
}

}  // namespace
}  // namespace quorvin
