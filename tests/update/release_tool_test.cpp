#include <nlohmann/json.hpp>

#include <regex>

#include <gtest/gtest.h>

#include "install_test_support.h"
#include "update/install/install_root_marker.h"
#include "update/install/package_installation.h"
#include "update/signing/minisign_signature.h"
#include "update/signing/release_tag.h"
#include "update/signing/signature_verification.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

const fs::path kReleaseTool = fs::path(QUORVIN_SOURCE_DIR) / "tools" / "make-release";

std::string base64_of_file(const fs::path& path) {
  ScratchDirectory scratch;
  const auto out = scratch.path() / "b64";
  EXPECT_EQ(run_shell("base64 -w0 " + shell_quote(path.string()) + " > " + shell_quote(out.string())), 0);
  return read_file(out);
}

// The deployer's whole road: a key from minisign, a release made by the
// tool from an application directory, and the result checked the way the
// application will check it: manifest shape, signature, installation.
TEST(ReleaseTool, MakesAPackageTheUpdaterVerifiesAndInstalls) {
  ScratchDirectory scratch;
  const auto& dir = scratch.path();
  const fs::path app = dir / "stage";
  // The tool reads the version where a real build puts it: the tagged text
  // in the executable.
  const std::string program = "#!/bin/sh\n# quorvin-build-version=0.1.12\necho 0.1.12\n";
  write_file(app / "quorvin", program, fs::perms(0755));
  write_file(app / "resources/page.txt", "content");
  write_file(app / std::string(kInstallRootMarker), "");
  const auto staged = describe_tree(app);
  ASSERT_EQ(run_shell("minisign -G -W -p " + shell_quote((dir / "key.pub").string()) + " -s " +
                      shell_quote((dir / "key.sec").string()) + " >/dev/null"),
            0);

  const fs::path out = dir / "release";
  ASSERT_EQ(run_shell(shell_quote(kReleaseTool.string()) + " --app-dir " + shell_quote(app.string()) +
                      " --no-deb --version v0.1.12 --name Quorvin --arch x86_64 --secret-key " +
                      shell_quote((dir / "key.sec").string()) +
                      " --base-url https://127.0.0.1:8444/releases/ --notes 'Fixes \"quotes\"\nand lines' --out " +
                      shell_quote(out.string()) + " >/dev/null"),
            0);
  // The application directory itself is left as it was.
  EXPECT_EQ(describe_tree(app), staged);

  const auto manifest = nlohmann::json::parse(read_file(out / "latest.json"));
  EXPECT_EQ(manifest["version"], "0.1.12");
  EXPECT_EQ(manifest["notes"], "Fixes \"quotes\"\nand lines");
  EXPECT_TRUE(
      std::regex_match(manifest["pub_date"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  const std::string package_name = "Quorvin-0.1.12-linux-x86_64.tar.gz";
  const auto& platforms = manifest["platforms"];
  ASSERT_TRUE(platforms.contains("linux-x86_64-app"));
  EXPECT_EQ(platforms["linux-x86_64-app"], platforms["linux-x86_64"]);
  const auto& entry = platforms["linux-x86_64-app"];
  EXPECT_EQ(entry["url"], "https://127.0.0.1:8444/releases/" + package_name);

  const auto package = read_bytes(out / package_name);
  const std::string signature = entry["signature"];
  const std::string pubkey = base64_of_file(dir / "key.pub");
  auto parsed = MinisignSignature::from_base64_file(signature);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed->prehashed());
  // The signed comment names the package and its version, which ties the
  // package to the manifest that announces it.
  EXPECT_TRUE(
      std::regex_match(parsed->trusted_comment,
                       std::regex("timestamp:\\d+\tfile:" + std::regex_replace(package_name, std::regex("\\."), "\\.") +
                                  "\tversion:0\\.1\\.12")))
      << parsed->trusted_comment;
  EXPECT_TRUE(check_package_matches_release(parsed->trusted_comment, "0.1.12"));
  EXPECT_FALSE(check_package_matches_release(parsed->trusted_comment, "0.1.13"));
  auto verified = verify_package_signature(package, signature, pubkey);
  ASSERT_TRUE(verified) << verified.error();
  // The real tool agrees, and insists on the prehashed form.
  EXPECT_EQ(run_shell("minisign -V -H -q -p " + shell_quote((dir / "key.pub").string()) + " -m " +
                      shell_quote((out / package_name).string())),
            0);

  const fs::path root = dir / "installed" / "bin";
  write_file(root / std::string(kInstallRootMarker), "");
  write_file(root / "quorvin", "0.1.11", fs::perms(0755));
  auto installed = install_package(root, package);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(describe_tree(root),
            (std::vector<std::string>{".quorvin-install-root = quorvin\nresources/page.txt\n", "quorvin = " + program,
                                      "resources/", "resources/page.txt = content"}));
  EXPECT_EQ(fs::status(root / "quorvin").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

// A deployer's own trusted comment is kept, and the tool's fields follow it.
TEST(ReleaseTool, KeepsAGivenTrustedCommentAndAppendsTheVersion) {
  ScratchDirectory scratch;
  const auto& dir = scratch.path();
  // An application directory of that version: the marker, and the
  // executable naming its version.
  write_file(dir / "app" / "quorvin", "# quorvin-build-version=2.0.0-rc.1\n", fs::perms(0755));
  write_file(dir / "app" / std::string(kInstallRootMarker), "");
  ASSERT_EQ(run_shell("minisign -G -W -p " + shell_quote((dir / "key.pub").string()) + " -s " +
                      shell_quote((dir / "key.sec").string()) + " >/dev/null"),
            0);
  ASSERT_EQ(run_shell(shell_quote(kReleaseTool.string()) + " --app-dir " + shell_quote((dir / "app").string()) +
                      " --no-deb --version 2.0.0-rc.1 --name Q --arch x86_64 --secret-key " +
                      shell_quote((dir / "key.sec").string()) + " --trusted-comment 'built by ci' --base-url " +
                      "https://127.0.0.1/ --out " + shell_quote((dir / "out").string()) + " >/dev/null"),
            0);
  const auto manifest = nlohmann::json::parse(read_file(dir / "out" / "latest.json"));
  auto parsed =
      MinisignSignature::from_base64_file(manifest["platforms"]["linux-x86_64"]["signature"].get<std::string>());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->trusted_comment, "built by ci\tfile:Q-2.0.0-rc.1-linux-x86_64.tar.gz\tversion:2.0.0-rc.1");
}

}  // namespace
}  // namespace quorvin
