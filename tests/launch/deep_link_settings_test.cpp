/*
 * Checks that the configuration section is decoded into its mobile and desktop lists, and that
 * what cannot be used comes back as an error instead of a partly filled result.
 */
#include "launch/deep_link_settings.h"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

using nlohmann::json;

TEST(DeepLinkSection, DecodesTheShippedSectionAndItsVariants) {
  // A null section stands for one that was not given: it decodes to empty settings.
  auto none = decode_deep_link_settings(json());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->mobile.empty());

  auto shipped = decode_deep_link_settings({{"mobile", {{{"scheme", {"quorvin"}}, {"appLink", false}}}}});
  ASSERT_TRUE(shipped.ok()) << shipped.error();
  ASSERT_EQ(shipped->mobile.size(), 1u);
  EXPECT_EQ(shipped->mobile[0].scheme, std::vector<std::string>{"quorvin"});
  EXPECT_TRUE(shipped->desktop.empty());

  // `desktop` may be a single object, which becomes a list of one, or an array of objects, as in
  // the next case; a bare string is refused.
  auto one = decode_deep_link_settings({{"desktop", {{"schemes", {"quorvin"}}}}});
  ASSERT_TRUE(one.ok()) << one.error();
  ASSERT_EQ(one->desktop.size(), 1u);
  EXPECT_EQ(one->desktop[0].schemes, std::vector<std::string>{"quorvin"});

  auto list = decode_deep_link_settings({{"desktop", {{{"schemes", {"a"}}}, {{"domains", {"b.example"}}}}}});
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->desktop.size(), 2u);

  EXPECT_FALSE(decode_deep_link_settings({{"desktop", "quorvin"}}).ok());
}

TEST(DeepLinkSection, RefusesAHostWithASchemePrefix) {
  auto settings = decode_deep_link_settings({{"mobile", {{{"host", "https://quorvin.example"}}}}});
  ASSERT_FALSE(settings.ok());
  EXPECT_EQ(settings.error(),
            "host `https://quorvin.example` cannot start with a scheme, please remove the `https://` prefix");
}

}  // namespace
}  // namespace quorvin
