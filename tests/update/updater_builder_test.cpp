/*
 * Checks the updater's decisions that can be made without contacting a server: where the
 * installation lies, whether an updater can be created, which URL is asked, which package fits the
 * platform and whether a manifest is well formed. Executable paths and platform values are mostly
 * injected, so macOS results can be checked on Linux; two tests look at the real binary and build
 * instead. Larger sets of inputs are tables whose rows carry the expected value or the exact error
 * text. Each test builds its own inputs and shares no state with the others, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/semver.h"
#include "update/check/manifest.h"
#include "update/check/platform.h"
#include "update/check/request_url.h"
#include "update/check/updater.h"
#include "update/install/install_root.h"

namespace quorvin {
namespace {

// An executable in `Contents/MacOS` belongs to a bundle, whose root lies two levels above its
// directory: `/Applications/Quorvin.app/Contents/MacOS/quorvin` gives `/Applications/Quorvin.app`.
// Elsewhere the root is the executable's own directory, so `/opt/quorvin/quorvin` gives
// `/opt/quorvin`. The paths need not exist on the machine running the test.
TEST(InstallRoot, DerivedFromTheExecutablePath) {
  struct Case {
    const char* executable;
    const char* install_root;  // empty: the derivation fails
  };
  const Case cases[] = {
      {"/Applications/Quorvin.app/Contents/MacOS/quorvin", "/Applications/Quorvin.app"},
      {"/Users/a b/Apps/Quorvin.app/Contents/MacOS/quorvin", "/Users/a b/Apps/Quorvin.app"},
      {"/opt/quorvin/quorvin", "/opt/quorvin"},
      {"/usr/bin/quorvin", "/usr/bin"},
      {"/quorvin", "/"},
      {"/Contents/MacOS/quorvin", "/"},
      {"Contents/MacOS/quorvin", ""},  // no level above "Contents"
      {"quorvin", ""},                 // no directory at all
      {"/", ""},
  };
  for (const auto& c : cases) {
    auto root = derive_install_root(c.executable);
    if (*c.install_root == '\0') {
      // The streamed text is evaluated only when the assertion fails, which is when `root` does
      // hold a path to print.
      ASSERT_FALSE(root.ok()) << c.executable << " gave " << root->string();
      EXPECT_EQ(root.error(), "Failed to determine updater package extract path.");
    } else {
      ASSERT_TRUE(root.ok()) << c.executable;
      EXPECT_EQ(root->string(), c.install_root) << c.executable;
    }
  }
}

// This ties the test to the name of its binary: renaming `update_tests` in the build means
// changing it here too.
TEST(InstallRoot, RunningExecutableIsThisTestBinary) {
  auto path = running_executable_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path->filename(), "update_tests");
}

// The path is captured by value, so the returned environment does not depend on the caller's
// argument staying alive.
UpdaterEnvironment environment_with_executable(std::filesystem::path executable) {
  UpdaterEnvironment environment;
  environment.executable_path = [executable] { return Result<std::filesystem::path>(executable); };
  return environment;
}

TEST(UpdaterBuilder, NeedsEndpoints) {
  UpdaterSettings settings;
  auto version = *SemVer::parse("1.0.0");
  auto updater = Updater::create(settings, {}, version, environment_with_executable("/opt/q/q"));
  ASSERT_FALSE(updater.ok());
  EXPECT_EQ(updater.error(), "Updater does not have any endpoints set.");

  // An override replaces the configured list, also by an empty one.
  settings.endpoints = {"https://127.0.0.1/a"};
  UpdaterOptions options;
  // An optional holding an empty list is still an override. Left unset, it would have let the
  // configured endpoint through and creation would succeed.
  options.endpoints = std::vector<std::string>{};
  updater = Updater::create(settings, options, version, environment_with_executable("/opt/q/q"));
  ASSERT_FALSE(updater.ok());
  EXPECT_EQ(updater.error(), "Updater does not have any endpoints set.");

  options.endpoints = std::vector<std::string>{"https://127.0.0.1/b"};
  updater = Updater::create(settings, options, version, environment_with_executable("/opt/q/q"));
  ASSERT_TRUE(updater.ok());
  // The configured `/a` is absent, which shows that the override replaces the list and is not
  // appended to it.
  EXPECT_EQ(updater->endpoints(), std::vector<std::string>{"https://127.0.0.1/b"});
}

// Creation asks for the executable path and then derives the root from it, and either step can
// fail. Both errors must reach the caller word for word, without added context.
TEST(UpdaterBuilder, PassesOnExecutableAndInstallRootFailures) {
  UpdaterSettings settings;
  settings.endpoints = {"https://127.0.0.1/a"};
  auto version = *SemVer::parse("1.0.0");
  UpdaterEnvironment environment;
  environment.executable_path = [] {
    return Result<std::filesystem::path>(fail("No such file or directory (os error 2)"));
  };
  auto updater = Updater::create(settings, {}, version, environment);
  ASSERT_FALSE(updater.ok());
  EXPECT_EQ(updater.error(), "No such file or directory (os error 2)");

  // A bare file name has no directory, so the lookup succeeds and the derivation is what fails.
  updater = Updater::create(settings, {}, version, environment_with_executable("quorvin"));
  ASSERT_FALSE(updater.ok());
  EXPECT_EQ(updater.error(), "Failed to determine updater package extract path.");

  updater = Updater::create(settings, {}, version, environment_with_executable("/A/Q.app/Contents/MacOS/q"));
  ASSERT_TRUE(updater.ok());
  EXPECT_EQ(updater->install_root(), "/A/Q.app");
}

TEST(RequestUrl, ReplacesPlaceholdersInBothForms) {
  // The values are positional: version, target, architecture and package kind. The version carries
  // a `+` so that its encoding shows in the results.
  const PlaceholderValues values{"1.2.3+build.5", "darwin", "x86_64", "app"};
  struct Case {
    const char* endpoint;
    const char* url;
  };
  // Placeholders are recognised with plain braces and with braces already encoded as `%7B` and
  // `%7D`, in the path and in the query, and more than once. An unknown name is no error:
  // `{{unknown}}` stays and only its braces are encoded.
  const Case cases[] = {
      {"https://u.test/{{target}}/{{arch}}/{{current_version}}", "https://u.test/darwin/x86_64/1.2.3%2Bbuild.5"},
      {"https://u.test/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bbundle_type%7D%7D/%7B%7Bcurrent_version%7D%7D",
       "https://u.test/darwin/x86_64/app/1.2.3%2Bbuild.5"},
      {"https://u.test/latest.json?v={{current_version}}&t={{target}}-{{arch}}-{{bundle_type}}&again={{target}}",
       "https://u.test/latest.json?v=1.2.3%2Bbuild.5&t=darwin-x86_64-app&again=darwin"},
      {"https://u.test/storage/v1/object/public/desktop-app-releases/latest.json",
       "https://u.test/storage/v1/object/public/desktop-app-releases/latest.json"},
      {"https://u.test/{{unknown}}", "https://u.test/%7B%7Bunknown%7D%7D"},
  };
  for (const auto& c : cases) {
    auto url = form_request_url(c.endpoint, values);
    ASSERT_TRUE(url.ok()) << c.endpoint << ": " << url.error();
    EXPECT_EQ(*url, c.url);
  }
  // Even with the placeholder filled in, `darwin/relative` has no scheme, so it cannot be
  // requested and must be refused.
  EXPECT_FALSE(form_request_url("{{target}}/relative", values).ok());
}

TEST(RequestUrl, EncodesControlCharactersAndPlusInTheVersion) {
  EXPECT_EQ(encode_version_for_url("1.0.0+7"), "1.0.0%2B7");
  // The string holds eight bytes, three of them control characters that become `%01`, `%1F` and
  // `%7F`. The space is left as it is, and in the literal it also ends the `\x7f` escape, which
  // would otherwise take in the `b`.
  EXPECT_EQ(encode_version_for_url(std::string("a\x01\x1f\x7f b-c", 8)), "a%01%1F%7F b-c");
  EXPECT_EQ(encode_version_for_url("1.0.0-rc.1"), "1.0.0-rc.1");
}

// The macOS values, injected: the keys and the message a macOS build gives.
TEST(PlatformKeys, MacOsKeysAndMessages) {
  const PlatformValues mac{"darwin", "x86_64", "app"};
  // Keys run from specific to general, with the package kind first and without it second. A custom
  // target replaces both, leaving no fallback.
  auto keys = platform_keys(mac, std::nullopt);
  EXPECT_EQ(keys, (std::vector<std::string>{"darwin-x86_64-app", "darwin-x86_64"}));
  EXPECT_EQ(platform_keys(mac, "custom"), std::vector<std::string>{"custom"});

  ReleaseManifest manifest;
  manifest.platforms = std::map<std::string, PackageEntry>{{"darwin-aarch64", {"https://x/a", "s"}}};
  // The manifest knows only `darwin-aarch64`, so neither key matches, and the message lists the
  // keys in the order they were tried.
  auto chosen = choose_package(manifest, keys, false);
  ASSERT_FALSE(chosen.ok());
  EXPECT_EQ(chosen.error(),
            "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in the "
            "response `platforms` object");

  (*manifest.platforms)["darwin-x86_64"] = {"https://x/plain", "s1"};
  EXPECT_EQ(choose_package(manifest, keys, false)->url, "https://x/plain");
  (*manifest.platforms)["darwin-x86_64-app"] = {"https://x/app", "s2"};
  // Both keys are now present, and the one with the package kind wins because it comes first in
  // `keys`, not because of its place in the manifest.
  EXPECT_EQ(choose_package(manifest, keys, false)->url, "https://x/app");
}

TEST(PlatformKeys, ThisBuildUsesLinuxKeys) {
  auto platform = PlatformValues::current();
  EXPECT_EQ(platform.target, "linux");
  EXPECT_EQ(platform.package_kind, "app");
  // The architecture is taken from the platform itself, so the test holds on any Linux machine: on
  // x86_64 the first key is `linux-x86_64-app`.
  EXPECT_EQ(platform_keys(platform, std::nullopt).front(), "linux-" + platform.arch + "-app");
}

// Reader rules that need no server: what a manifest is made of.
TEST(ManifestReader, Members) {
  struct Case {
    const char* body;
    const char* error;  // empty: accepted
  };
  // Leading lowercase `v`s are dropped from the version, but `V` is an error. An optional member
  // that is null counts as absent. Known members may not repeat, while unknown ones and platform
  // keys may. `name` is read as `version`, which is why repeating it is reported under that name.
  const Case cases[] = {
      {R"({"version":"vv1.2.3","url":"https://x/p","signature":"s"})", ""},
      {R"({"version":"1.2.3","notes":null,"pub_date":null,"platforms":null,"url":"https://x/p","signature":"s"})", ""},
      {R"({"version":"1.2.3","platforms":{},"url":"not a url","signature":7})", ""},  // ignored beside platforms
      {R"({"version":"1.2.3","unknown":1,"unknown":2,"url":"https://x/p","signature":"s"})", ""},
      {R"({"version":"1.2.3","platforms":{"k":{"url":"https://x/1","signature":"a"},"k":{"url":"https://x/2","signature":"b"}}})",
       ""},
      {R"({"url":"https://x/p","signature":"s"})", "missing field `version`"},
      {R"({"version":1,"url":"https://x/p","signature":"s"})", "invalid type for `version`: number, expected a string"},
      {R"({"version":"V1.2.3","url":"https://x/p","signature":"s"})",
       "unexpected character 'V' while parsing major version number"},
      {R"({"version":"1.2.3","notes":"a","notes":"b","url":"https://x/p","signature":"s"})", "duplicate field `notes`"},
      {R"({"name":"1.2.3","name":"1.2.4","url":"https://x/p","signature":"s"})", "duplicate field `version`"},
      {R"({"version":"1.2.3","platforms":{"k":{"signature":"s"}}})", "missing field `url`"},
      {R"({"version":"1.2.3","platforms":{"k":{"url":"https://x/p"}}})", "missing field `signature`"},
      {R"({"version":"1.2.3","pub_date":"2024-05-01T12:00:00","url":"https://x/p","signature":"s"})",
       "invalid value for `pub_date`: input ends after the time; expected 'Z' or an offset"},
      {R"(["1.2.3"])", "invalid type: array, expected a release manifest object"},
  };
  for (const auto& c : cases) {
    auto document = parse_manifest_body(c.body);
    // Parsing must succeed for every row, even the array: refusing a wrong shape is the reader's
    // task, not the parser's.
    ASSERT_TRUE(document.ok()) << c.body;
    // The reader gets the raw text beside the parsed document, since a parsed object keeps one
    // value per name and no longer shows that `notes` came twice.
    auto manifest = read_release_manifest(c.body, *document);
    if (*c.error == '\0') {
      EXPECT_TRUE(manifest.ok()) << c.body << ": " << manifest.error();
    } else {
      ASSERT_FALSE(manifest.ok()) << c.body;
      EXPECT_EQ(manifest.error(), c.error) << c.body;
    }
  }
  auto document = parse_manifest_body(
      R"({"version":"1.2.3","platforms":{"k":{"url":"https://x/1","signature":"a"},"k":{"url":"https://x/2","signature":"b"}}})");
  auto manifest = read_release_manifest(document->dump(), *document);
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(manifest->platforms->at("k").url, "https://x/2");  // the last one wins
}

}  // namespace
}  // namespace quorvin
