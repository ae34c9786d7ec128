// The updater's page commands as a page calls them: through the dispatcher,
// with a grant made for the test (the compiled-in table grants them to no
// page), against an HTTPS update server on loopback.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/resource_table.h"
#include "config/deployer.h"
#include "install_test_support.h"
#include "support/dispatch_driver.h"
#include "update/check/platform.h"
#include "update/check/update_record.h"
#include "update/install/install_root_marker.h"
#include "update/install/package_file.h"
#include "update/updater_plugin.h"
#include "update_server_fixture.h"

namespace quorvin {
namespace {

using namespace quorvin::testing;

constexpr const char* kCheck = "plugin:updater|check";
constexpr const char* kDownload = "plugin:updater|download";
constexpr const char* kInstall = "plugin:updater|install";
constexpr const char* kDownloadAndInstall = "plugin:updater|download_and_install";
constexpr std::uint32_t kEventChannel = 77;

const fs::path kDemoSecrets = fs::path(QUORVIN_BINARY_DIR) / "demo-secrets";

// The update server as the updater plugin trusts it: in a demo build the
// plugin adds the demo CA to the system store, so the server presents a
// certificate from that CA.
UpdateServer::Options demo_trusted_server() {
  UpdateServer::Options options;
  options.cert = kDemoSecrets / "server.pem";
  options.key = kDemoSecrets / "server.key";
  return options;
}

std::string platform_key() {
  const auto platform = PlatformValues::current();
  return platform.target + "-" + platform.arch + "-" + platform.package_kind;
}

std::string run_tool(const std::string& command) {
  EXPECT_EQ(run_shell(command), 0) << command;
  return {};
}

std::string base64_file(const fs::path& path) {
  const fs::path out = path.string() + ".b64";
  run_tool("base64 -w0 " + shell_quote(path.string()) + " > " + shell_quote(out.string()));
  return read_file(out);
}

// A release as the deployer makes it: a minisign key, an installed 0.1.11
// with its marker, a package of 0.1.12 (with enough incompressible bytes to
// arrive in several chunks) and its prehashed signature, served with the
// manifest by a loopback server the plugin trusts.
class Release {
 public:
  explicit Release(UpdateServer::Options server_options = demo_trusted_server()) : server_(server_options) {
    const auto& dir = scratch_.path();
    run_tool("minisign -G -W -p " + q(dir / "key.pub") + " -s " + q(dir / "key.sec") + " >/dev/null");
    pubkey_ = base64_file(dir / "key.pub");

    write_file(root() / std::string(kInstallRootMarker), "");
    write_file(root() / "quorvin", "0.1.11", fs::perms(0755));

    std::string payload(std::size_t{600} * 1024, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : payload) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<char>(state >> 24);
    }
    package_ = make_tar_gz({directory_entry("bin/"), file_entry("bin/" + std::string(kInstallRootMarker), ""),
                            file_entry("bin/quorvin", "0.1.12", 0755), file_entry("bin/payload", payload)});
    std::ofstream(dir / "pkg.tar.gz", std::ios::binary)
        .write(reinterpret_cast<const char*>(package_.data()), static_cast<std::streamsize>(package_.size()));
    signature_ = sign(dir / "pkg.tar.gz");
    serve_package({200, std::string(package_.begin(), package_.end()), "application/gzip"});
    announce("0.1.12", signature_);
  }

  // The manifest announces `version` with `signature` for this platform.
  void announce(const std::string& version, const std::string& signature) {
    // Not in name order: the page's rawJson keeps the order as served.
    nlohmann::ordered_json manifest = {
        {"version", "v" + version},
        {"notes", "Fixes"},
        {"pub_date", "2024-05-01T12:00:00+02:00"},
        {"platforms", {{platform_key(), {{"url", server_.url("/pkg.tar.gz")}, {"signature", signature}}}}}};
    server_.answer("/linux/latest.json", {200, manifest.dump()});
  }
  void serve_package(ScriptedAnswer answer) { server_.answer("/pkg.tar.gz", std::move(answer)); }

  // A prehashed signature by this release's key of the file at `path`,
  // with the trusted comment the release tool writes for 0.1.12 unless
  // another is given.
  std::string sign(const fs::path& path,
                   const std::string& trusted_comment = "timestamp:1\tfile:pkg.tar.gz\tversion:0.1.12") {
    run_tool("minisign -S -s " + q(scratch_.path() / "key.sec") + " -m " + q(path) + " -x " +
             q(path.string() + ".minisig") + " -t " + shell_quote(trusted_comment) + " >/dev/null");
    return base64_file(path.string() + ".minisig");
  }
  // A valid signature of this key over other bytes.
  std::string signature_of_other_bytes() {
    write_file(scratch_.path() / "other", "other bytes");
    return sign(scratch_.path() / "other");
  }

  // The driver set-up: the updater plugin reading this release's settings,
  // running as the installed 0.1.11, and the grant of `commands`.
  DispatchDriver::Setup setup(const std::vector<std::string>& commands, nlohmann::json extra_settings = {}) {
    nlohmann::json section = {{"endpoints", {server_.url("/{{target}}/latest.json")}}, {"pubkey", pubkey_}};
    if (extra_settings.is_object()) section.update(extra_settings);
    DispatchDriver::Setup setup;
    UpdaterPluginOptions options;
    options.executable_path = [root = root()] { return Result<fs::path>(root / "quorvin"); };
    setup.plugins.push_back(make_updater_plugin(std::move(options)));
    setup.edit_context = [section](CompiledContext& context) {
      context.config.plugin_sections["updater"] = section;
      context.package.version = "0.1.11";
    };
    setup.permissions = grant_to_main(commands);
    return setup;
  }

  fs::path root() const { return scratch_.path() / "installed" / "bin"; }
  const std::vector<std::uint8_t>& package() const { return package_; }
  UpdateServer& server() { return server_; }
  const fs::path& dir() const { return scratch_.path(); }

 private:
  static std::string q(const fs::path& path) { return shell_quote(path.string()); }

  ScratchDirectory scratch_;
  UpdateServer server_;
  std::string pubkey_;
  std::vector<std::uint8_t> package_;
  std::string signature_;
};

nlohmann::json answer_json(const InvokeResponse& response) { return nlohmann::json::parse(response.json_text); }

// The check's `rid`; fails the test when the check found no update.
std::uint32_t checked_rid(DispatchDriver& driver) {
  auto answer = driver.call(kCheck, nlohmann::json::object());
  EXPECT_EQ(answer.kind, InvokeResponse::Kind::JsonSuccess) << answer.json_text;
  auto value = nlohmann::json::parse(answer.json_text, nullptr, false);
  return value.is_object() ? value["rid"].get<std::uint32_t>() : 0;
}

// The download events the page received on the event channel, checked
// for shape and order; returns the event names and the bytes announced.
struct SeenEvents {
  std::vector<std::string> names;
  std::size_t chunk_bytes = 0;
  nlohmann::json content_length;
};

SeenEvents download_events(DispatchDriver& driver) {
  // The end record comes when the command lets go of the channel, which
  // may be just after its answer.
  EXPECT_TRUE(driver.wait_for_calls([](const std::vector<PageCall>& calls) {
    auto messages = channel_messages(calls, kEventChannel);
    return !messages.empty() && messages.back().contains("end");
  }));
  SeenEvents seen;
  auto messages = channel_messages(driver.calls(), kEventChannel);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto& entry = messages[i];
    if (entry.contains("end")) {
      EXPECT_EQ(entry["end"], i);
      EXPECT_EQ(i, messages.size() - 1);
      break;
    }
    EXPECT_EQ(entry["index"], i);
    const auto& event = entry["message"];
    const std::string name = event["event"];
    seen.names.push_back(name);
    if (name == "Started") {
      EXPECT_EQ(event["data"].size(), 1u) << event;
      seen.content_length = event["data"]["contentLength"];
    } else if (name == "Progress") {
      EXPECT_EQ(event["data"].size(), 1u) << event;
      seen.chunk_bytes += event["data"]["chunkLength"].get<std::size_t>();
    } else {
      EXPECT_EQ(event, nlohmann::json({{"event", "Finished"}}));
    }
  }
  return seen;
}

// Started, then Progress for every chunk (at least two here), then Finished.
void expect_event_order(const SeenEvents& seen) {
  ASSERT_GE(seen.names.size(), 4u);
  EXPECT_EQ(seen.names.front(), "Started");
  EXPECT_EQ(seen.names.back(), "Finished");
  for (std::size_t i = 1; i + 1 < seen.names.size(); ++i) EXPECT_EQ(seen.names[i], "Progress") << i;
}

TEST(UpdaterCheckCommand, AnswersTheUpdateInMemberOrderAndHoldsTheRecord) {
  if (!deployer::kDemoBuild) GTEST_SKIP() << "only a demo build trusts the demo CA";
  Release release;
  DispatchDriver::run(release.setup({kCheck}), [&](DispatchDriver& driver) {
    auto answer = driver.call(kCheck, nlohmann::json::parse(R"({"headers": [["X-Page", "yes"]], "timeout": 60000})"));
    ASSERT_EQ(answer.kind, InvokeResponse::Kind::JsonSuccess) << answer.json_text;
    const auto value = nlohmann::ordered_json::parse(answer.json_text);
    std::vector<std::string> members;
    for (const auto& item : value.items()) members.push_back(item.key());
    EXPECT_EQ(members, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
    EXPECT_EQ(value["currentVersion"], "0.1.11");
    EXPECT_EQ(value["version"], "0.1.12");
    EXPECT_EQ(value["date"], "2024-05-01T12:00:00+02:00");
    EXPECT_EQ(value["body"], "Fixes");
    EXPECT_EQ(value["rawJson"]["version"], "v0.1.12");
    std::vector<std::string> raw_members;
    for (const auto& item : value["rawJson"].items()) raw_members.push_back(item.key());
    EXPECT_EQ(raw_members, (std::vector<std::string>{"version", "notes", "pub_date", "platforms"}));

    // The record behind `rid` is what later page calls download.
    auto table = resource_table_of(*driver.app(), "main");
    ASSERT_TRUE(table);
    auto record = table->get<UpdateRecord>(value["rid"].get<std::uint32_t>());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->download_url, release.server().url("/pkg.tar.gz"));
    EXPECT_EQ(record->install_root, release.root());

    // The page's header went with the manifest request, to the endpoint
    // with its placeholder replaced.
    auto requests = release.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/linux/latest.json");
    EXPECT_EQ(requests[0].header_values("X-Page"), std::vector<std::string>{"yes"});
    EXPECT_EQ(requests[0].header_values("Accept"), std::vector<std::string>{"application/json"});
  });
}

TEST(UpdaterCheckCommand, NoUpdateIsNullAndDowngradesOnlyWhenAllowed) {
  if (!deployer::kDemoBuild) GTEST_SKIP() << "only a demo build trusts the demo CA";
  Release release;
  DispatchDriver::run(release.setup({kCheck}), [&](DispatchDriver& driver) {
    for (const char* version : {"0.1.11", "0.1.10"}) {
      SCOPED_TRACE(version);
      release.announce(version, "unused");
      auto same = driver.call(kCheck, nlohmann::json::object());
      EXPECT_EQ(same.kind, InvokeResponse::Kind::JsonSuccess);
      EXPECT_EQ(same.json_text, "null");
    }
    auto older = driver.call(kCheck, {{"allowDowngrades", true}});
    ASSERT_EQ(older.kind, InvokeResponse::Kind::JsonSuccess) << older.json_text;
    EXPECT_EQ(answer_json(older)["version"], "0.1.10");
  });
}

TEST(UpdaterCheckCommand, ArgumentErrorsAndRefusalsCarryTheirTexts) {
  Release release;
  DispatchDriver::run(release.setup({kCheck}), [&](DispatchDriver& driver) {
    struct Case {
      const char* body;
      std::string expected;
    };
    const Case cases[] = {
        {R"({"headers": [["X-Page"]]})",
         "invalid args `headers` for command `check`: invalid type: a sequence, expected a sequence of string pairs"},
        {R"({"headers": [["Bad Name", "x"]]})", "invalid HTTP header name"},
        {R"({"headers": [["X-Page", "line\nbreak"]]})", "failed to parse header value"},
        {R"({"timeout": "soon"})",
         "invalid args `timeout` for command `check`: invalid type: string \"soon\", expected u64"},
        {R"({"proxy": "not a url"})", "relative URL without a base"},
        {R"({"allowDowngrades": "yes"})",
         "invalid args `allowDowngrades` for command `check`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.body);
      EXPECT_EQ(failure_text(driver.call(kCheck, nlohmann::json::parse(c.body))), c.expected);
    }
    // Refused arguments end the call before any request is made.
    EXPECT_TRUE(release.server().requests().empty());
    // A command this test did not grant is refused before the plugin sees it.
    EXPECT_EQ(failure_text(driver.call(kDownload, nlohmann::json::object())),
              "Command plugin:updater|download not allowed by ACL");
  });
}

TEST(UpdaterCheckCommand, TheCompiledInTableGrantsItToNoPage) {
  Release release;
  auto setup = release.setup({});
  auto shipped = make_compiled_context();
  ASSERT_TRUE(shipped) << shipped.error();
  setup.permissions = shipped->permissions;
  DispatchDriver::run(std::move(setup), [&](DispatchDriver& driver) {
    for (const char* command : {kCheck, kDownload, kInstall, kDownloadAndInstall}) {
      EXPECT_EQ(failure_text(driver.call(command, nlohmann::json::object())),
                std::string("Command ") + command + " not allowed by ACL");
    }
  });
  EXPECT_TRUE(release.server().requests().empty());
}

// Which servers the page's check trusts: a CA of the test's own is not
// trusted unless the settings accept invalid certificates.
TEST(UpdaterCheckCommand, TrustFollowsTheSettings) {
  struct Case {
    const char* name;
    nlohmann::json settings;
    bool trusted;
  };
  const Case cases[] = {
      {"default settings", nlohmann::json::object(), false},
      {"dangerousAcceptInvalidCerts", {{"dangerousAcceptInvalidCerts", true}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Release release{UpdateServer::Options{}};  // the test CA's certificate
    DispatchDriver::run(release.setup({kCheck}, c.settings), [&](DispatchDriver& driver) {
      auto answer = driver.call(kCheck, nlohmann::json::object());
      if (c.trusted) {
        ASSERT_EQ(answer.kind, InvokeResponse::Kind::JsonSuccess) << answer.json_text;
        EXPECT_EQ(answer_json(answer)["version"], "0.1.12");
      } else {
        const std::string url = release.server().url("/linux/latest.json");
        EXPECT_TRUE(failure_text(answer).starts_with("error sending request for url (" + url + "): "))
            << answer.json_text;
      }
    });
  }
}

TEST(UpdaterDownloadCommands, DownloadSendsEventsThenInstallSwapsTheTreeIn) {
  if (!deployer::kDemoBuild) GTEST_SKIP() << "only a demo build trusts the demo CA";
  struct Case {
    const char* name;
    bool chunked;
  };
  for (const Case c : {Case{"with Content-Length", false}, Case{"chunked, without Content-Length", true}}) {
    SCOPED_TRACE(c.name);
    Release release;
    release.serve_package(
        {200, std::string(release.package().begin(), release.package().end()), "application/gzip", {}, c.chunked});
    DispatchDriver::run(release.setup({kCheck, kDownload, kInstall}), [&](DispatchDriver& driver) {
      const auto rid = checked_rid(driver);
      nlohmann::json body = {{"rid", rid}, {"onEvent", "__CHANNEL__:" + std::to_string(kEventChannel)}};
      body["headers"] = nlohmann::json::parse(R"([["X-Download", "1"]])");
      auto downloaded = driver.call(kDownload, body);
      ASSERT_EQ(downloaded.kind, InvokeResponse::Kind::JsonSuccess) << downloaded.json_text;
      const auto bytes_rid = answer_json(downloaded).get<std::uint32_t>();

      const auto seen = download_events(driver);
      expect_event_order(seen);
      EXPECT_EQ(seen.chunk_bytes, release.package().size());
      EXPECT_EQ(seen.content_length, c.chunked ? nlohmann::json(nullptr) : nlohmann::json(release.package().size()));
      // The verified package is held for the page, and nothing is installed yet.
      // It is held on disk, in a file without a name: nothing appears beside
      // the install root.
      auto held = resource_table_of(*driver.app(), "main")->get<PackageFile>(bytes_rid);
      ASSERT_TRUE(held);
      auto held_bytes = held->read_all();
      ASSERT_TRUE(held_bytes);
      EXPECT_EQ(*held_bytes, std::string(release.package().begin(), release.package().end()));
      EXPECT_EQ(entries_except(release.root().parent_path(), {"bin"}), std::vector<std::string>{});
      EXPECT_EQ(read_file(release.root() / "quorvin"), "0.1.11");
      const auto requests = release.server().requests();
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].header_values("X-Download"), std::vector<std::string>{"1"});
      EXPECT_EQ(requests[1].header_values("Accept"), std::vector<std::string>{"application/octet-stream"});

      auto installed = driver.call(kInstall, {{"updateRid", rid}, {"bytesRid", bytes_rid}});
      EXPECT_EQ(installed.kind, InvokeResponse::Kind::JsonSuccess) << installed.json_text;
      EXPECT_EQ(installed.json_text, "null");
      EXPECT_EQ(read_file(release.root() / "quorvin"), "0.1.12");
      EXPECT_TRUE(fs::exists(release.root() / std::string(kInstallRootMarker)));
      EXPECT_EQ(entries_except(release.root().parent_path(), {"bin"}), std::vector<std::string>{});
    });
  }
}

TEST(UpdaterDownloadCommands, DownloadAndInstallInOneCall) {
  if (!deployer::kDemoBuild) GTEST_SKIP() << "only a demo build trusts the demo CA";
  Release release;
  DispatchDriver::run(release.setup({kCheck, kDownloadAndInstall}), [&](DispatchDriver& driver) {
    const auto rid = checked_rid(driver);
    auto answer =
        driver.call(kDownloadAndInstall, {{"rid", rid}, {"onEvent", "__CHANNEL__:" + std::to_string(kEventChannel)}});
    EXPECT_EQ(answer.kind, InvokeResponse::Kind::JsonSuccess) << answer.json_text;
    EXPECT_EQ(answer.json_text, "null");
    expect_event_order(download_events(driver));
    EXPECT_EQ(read_file(release.root() / "quorvin"), "0.1.12");
    EXPECT_EQ(read_file(release.root() / "payload").size(), 600u * 1024);
    EXPECT_EQ(entries_except(release.root().parent_path(), {"bin"}), std::vector<std::string>{});
  });
}

// A package whose signature does not verify is refused after the whole
// body arrived (so the events are all sent) and leaves everything as it was.
TEST(UpdaterDownloadCommands, BadSignatureChangesNothing) {
  if (!deployer::kDemoBuild) GTEST_SKIP() << "only a demo build trusts the demo CA";
  Release release;
  release.announce("0.1.12", release.signature_of_other_bytes());
  const auto before = describe_tree(release.root());
  DispatchDriver::run(release.setup({kCheck, kDownload, kDownloadAndInstall}), [&](DispatchDriver& driver) {
    const auto rid = checked_rid(driver);
    const nlohmann::json body = {{"rid", rid}, {"onEvent", "__CHANNEL__:" + std::to_string(kEventChannel)}};
    EXPECT_EQ(failure_text(driver.call(kDownloadAndInstall, body)), "The signature verification failed");
    expect_event_order(download_events(driver));
    EXPECT_EQ(failure_text(driver.call(kDownload, body)), "The signature verification failed");
    // Only the check's record is held: no package was kept.
    EXPECT_EQ(resource_table_of(*driver.app(), "main")->size(), 1u);
  });
  EXPECT_EQ(describe_tree(release.root()), before);
  EXPECT_EQ(entries_except(release.root().parent_path(), {"bin"}), std::vector<std::string>{});
}

// The manifest is not signed, but the package's trusted comment is: a
// package signed as one version and announced as another (an old release
// under a newer number, to keep clients on it) is refused after the
// signature check and nothing is installed. A package whose comment names
// no version could be any release, and is refused the same way.
TEST(UpdaterDownloadCommands, ThePackagesSignedVersionMustBeTheAnnouncedOne) {
  if (!deployer::kDemoBuild) GTEST_SKIP() << "only a demo build trusts the demo CA";
  struct Case {
    std::string name;
    std::string trusted_comment;
    std::string announced;
    std::string failure;  // empty: installed
  };
  const Case cases[] = {
      {"old package under a newer version", "timestamp:1\tfile:pkg.tar.gz\tversion:0.1.12", "0.2.0",
       "The update package is version 0.1.12, but the release manifest announces 0.2.0; nothing was installed"},
      {"build metadata differs", "timestamp:1\tfile:pkg.tar.gz\tversion:0.1.12+1", "0.1.12+2",
       "The update package is version 0.1.12+1, but the release manifest announces 0.1.12+2; nothing was installed"},
      {"version that is not one", "version:latest", "0.1.12",
       "The update package is version latest, but the release manifest announces 0.1.12; nothing was installed"},
      {"tagged as announced", "timestamp:1\tfile:pkg.tar.gz\tversion:0.1.12", "0.1.12", ""},
      {"tagged with a leading v", "version:v0.1.12", "0.1.12", ""},
      {"untagged", "timestamp:1\tfile:pkg.tar.gz", "0.2.0",
       "The update package's signature names no version, so it could be any older release; nothing was installed"},
      {"untagged, announced as the version it is", "timestamp:1\tfile:pkg.tar.gz", "0.1.12",
       "The update package's signature names no version, so it could be any older release; nothing was installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Release release;
    release.announce(c.announced, release.sign(release.dir() / "pkg.tar.gz", c.trusted_comment));
    const auto before = describe_tree(release.root());
    DispatchDriver::run(release.setup({kCheck, kDownloadAndInstall}), [&](DispatchDriver& driver) {
      const auto rid = checked_rid(driver);
      auto answer =
          driver.call(kDownloadAndInstall, {{"rid", rid}, {"onEvent", "__CHANNEL__:" + std::to_string(kEventChannel)}});
      if (c.failure.empty()) {
        EXPECT_EQ(answer.kind, InvokeResponse::Kind::JsonSuccess) << answer.json_text;
      } else {
        EXPECT_EQ(failure_text(answer), c.failure);
      }
      download_events(driver);
    });
    if (c.failure.empty()) {
      EXPECT_EQ(read_file(release.root() / "quorvin"), "0.1.12");
    } else {
      EXPECT_EQ(describe_tree(release.root()), before);
    }
    EXPECT_EQ(entries_except(release.root().parent_path(), {"bin"}), std::vector<std::string>{});
  }
}

TEST(UpdaterDownloadCommands, HandlesThatNameNothingAreRefused) {
  Release release;
  DispatchDriver::run(release.setup({kDownload, kInstall}), [&](DispatchDriver& driver) {
    EXPECT_EQ(failure_text(driver.call(kDownload, {{"rid", 9}, {"onEvent", "__CHANNEL__:1"}})),
              "resource id 9 is invalid");
    EXPECT_EQ(failure_text(driver.call(kDownload, {{"rid", 9}, {"onEvent", "events"}})),
              "invalid channel value `events`, expected a string in the `__CHANNEL__:ID` format");
    EXPECT_EQ(failure_text(driver.call(kInstall, {{"updateRid", 3}, {"bytesRid", 4}})), "resource id 3 is invalid");
  });
  EXPECT_TRUE(release.server().requests().empty());
}

}  // namespace
}  // namespace quorvin
