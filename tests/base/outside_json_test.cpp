/*
 * Runs parse_outside_json on texts it must refuse and on texts it must read whole, approaching the
 * nesting limit kMaxJsonDepth from both sides. The two builders make documents of an exact depth,
 * so one test can ask for the limit itself and the other for one level more. Refusals are
 * recognised by a fragment of the error text, accepted values by dumping them again or by
 * comparing them with nlohmann's own parser.
 */
#include "base/outside_json.h"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The 1 in the middle adds no level: a depth of 2 gives {"a":{"a":1}}.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(OutsideJson, HostileTextsFailWithTheirTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"1e400", "number overflow parsing '1e400'"},
      {"-1e400", "number overflow parsing '-1e400'"},
      {R"({"a":[1,2,1e999]})", "number overflow parsing '1e999'"},
      {nested_arrays(kMaxJsonDepth + 1), "JSON nested deeper than 512 levels"},
      {nested_objects(kMaxJsonDepth + 1), "JSON nested deeper than 512 levels"},
      // About 200 KB that once took the shell down.
      {nested_arrays(100000), "JSON nested deeper than 512 levels"},
      {std::string(100000, '['), "JSON nested deeper than 512 levels"},
      {"\"\xff\xfe\"", "ill-formed UTF-8 byte"},
      {"\"\xed\xa0\x80\"", "ill-formed UTF-8 byte"},  // a lone surrogate in CESU form
      {"\"" + std::string(1 << 20, 'x'), "missing closing quote"},
      {"{} x", "syntax error while parsing value"},
      {"", "unexpected end of input"},
  };
  for (const auto& [text, expected] : cases) {
    auto value = parse_outside_json(text);
    // Some inputs run to a megabyte, so failure output shows just their first 40 bytes.
    ASSERT_FALSE(value.ok()) << text.substr(0, 40);
    EXPECT_NE(value.error().find(expected), std::string::npos) << text.substr(0, 40) << " -> " << value.error();
  }
}

TEST(OutsideJson, ValuesUpToTheLimitAreReadWhole) {
  auto arrays = parse_outside_json(nested_arrays(kMaxJsonDepth));
  ASSERT_TRUE(arrays.ok()) << arrays.error();
  EXPECT_EQ(arrays->dump(), nested_arrays(kMaxJsonDepth));
  auto objects = parse_outside_json(nested_objects(kMaxJsonDepth));
  ASSERT_TRUE(objects.ok()) << objects.error();
  EXPECT_EQ(objects->dump(), nested_objects(kMaxJsonDepth));

  // The key "a" appears twice and the last one wins, leaving 2^64 - 1, which fits an unsigned
  // 64-bit integer but not a signed one.
  const std::string mixed = R"( {"b":[1,-2,3.5,"é",null,true,{}],"a":{"x":[[]]},"a":18446744073709551615} )";
  auto value = parse_outside_json(mixed);
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, nlohmann::json::parse(mixed));
  EXPECT_TRUE((*value)["a"].is_number_unsigned());

  auto huge = parse_outside_json("\"" + std::string(8 << 20, 'x') + "\"");
  ASSERT_TRUE(huge.ok());
  EXPECT_EQ(huge->get_ref<const std::string&>().size(), std::size_t{8} << 20);
}

}  // namespace
}  // namespace quorvin
