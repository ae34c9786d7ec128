/*
 * Checks the decoding of the updater's configuration section from JSON into settings or an error
 * message. A table of small sections covers acceptance and refusal, a second test reads the
 * decoded fields back, and the last runs the section from the compiled context through the same
 * decoder and then parses its public key.
 */
#include "update/updater_settings.h"

#include <gtest/gtest.h>

#include "config/compiled_context.h"
#include "config/deployer.h"
#include "update/signing/minisign_key.h"

namespace quorvin {
namespace {

using nlohmann::json;

const char* kKey = "dW50cnVzdGVkIGNvbW1lbnQ=";

// One row of the table. In the rows, a braced list whose elements are all pairs starting with a
// string becomes a JSON object, while a list of plain strings, as under endpoints, becomes an
// array.
struct UpdaterCase {
  const char* name;
  json section;
  const char* error;  // nullptr: decodes
};

TEST(UpdaterSection, DecodesOrRefusesWithTheExactMessage) {
  const UpdaterCase cases[] = {
      {"https endpoint", {{"endpoints", {"https://u.example/latest.json"}}, {"pubkey", kKey}}, nullptr},
      {"no endpoints", {{"pubkey", kKey}}, nullptr},
      {"missing pubkey", {{"endpoints", json::array()}}, "missing field `pubkey`"},
      {"http endpoint",
       {{"endpoints", {"http://u.example/latest.json"}}, {"pubkey", kKey}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"http endpoint allowed",
       {{"endpoints", {"http://u.example/latest.json"}},
        {"pubkey", kKey},
        {"dangerousInsecureTransportProtocol", true}},
       nullptr},
      {"http endpoint allowed by alias",
       {{"endpoints", {"http://u.example/x"}}, {"pubkey", kKey}, {"dangerous-insecure-transport-protocol", true}},
       nullptr},
      {"second endpoint insecure",
       {{"endpoints", {"https://a.example/x", "ftp://b.example/x"}}, {"pubkey", kKey}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"endpoint not a URL", {{"endpoints", {"not a url"}}, {"pubkey", kKey}}, "invalid URL"},
      {"unknown key ignored", {{"pubkey", kKey}, {"somethingElse", 42}}, nullptr},
      {"flag of the wrong type", {{"pubkey", kKey}, {"dangerousAcceptInvalidCerts", "yes"}}, "invalid type"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to any failure below, since all rows share the same assertions.
    SCOPED_TRACE(c.name);
    auto settings = decode_updater_settings(c.section);
    if (c.error == nullptr) {
      EXPECT_TRUE(settings.ok()) << settings.error();
    } else {
      // Stops the whole test, so later rows do not run, because the next line needs an error to
      // read.
      ASSERT_FALSE(settings.ok());
      // Matches a prefix: rfind with position 0 can only find the text at the very start, so
      // "invalid URL" may be followed by further detail.
      EXPECT_EQ(settings.error().rfind(c.error, 0), 0u) << settings.error();
    }
  }
}

// Each of the two flags set uses a different spelling, and the omitted third must come out false.
TEST(UpdaterSection, ReadsFlagsInBothSpellings) {
  auto settings = decode_updater_settings({{"pubkey", kKey},
                                           {"endpoints", {"https://u.example/a", "https://u.example/b"}},
                                           {"dangerous-accept-invalid-certs", true},
                                           {"dangerousAcceptInvalidHostnames", true}});
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(settings->endpoints, (std::vector<std::string>{"https://u.example/a", "https://u.example/b"}));
  EXPECT_EQ(settings->pubkey, kKey);
  EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
  EXPECT_TRUE(settings->dangerous_accept_invalid_certs);
  EXPECT_TRUE(settings->dangerous_accept_invalid_hostnames);
}

TEST(UpdaterSection, TheShippedSectionDecodes) {
  auto context = make_compiled_context();
  ASSERT_TRUE(context.ok());
  auto updater = decode_updater_settings(context->plugin_section("updater"));
  ASSERT_TRUE(updater.ok()) << updater.error();
  // Must stop on a mismatch, as indexing an empty list below would be undefined.
  ASSERT_EQ(updater->endpoints.size(), 1u);
  EXPECT_EQ(updater->endpoints[0],
            std::string(deployer::kUpdateUrl) + "/storage/v1/object/public/desktop-app-releases/latest.json");
  // The key file's comment names the key id without leading zeros, so its
  // length varies from one generated key to the next; what must hold is that
  // the key reads.
  auto key = MinisignPublicKey::from_base64_file(updater->pubkey);
  EXPECT_TRUE(key.ok()) << key.error();
}

}  // namespace
}  // namespace quorvin
