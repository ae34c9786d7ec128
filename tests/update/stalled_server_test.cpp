// Update servers that stop answering: one that takes the connection and
// never says a word, one that reads the request and never answers, one that
// stops halfway through a body. Each request ends with its own text instead
// of holding the update check for as long as the application runs. The
// timeouts under test are shortened to a second; the application's are
// longer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "check_test_support.h"
#include "install_test_support.h"
#include "raw_server_fixture.h"
#include "support/dispatch_driver.h"
#include "update/check/download.h"
#include "update/update_task.h"
#include "update/updater_plugin.h"
#include "update_server_fixture.h"

namespace quorvin::testing {
namespace {

// A bound on the whole request, far past the timeouts under test, so that a
// request they fail to end fails the test (with libcurl's timeout text)
// instead of hanging it.
constexpr std::chrono::minutes kSafetyNet{2};

// Holds a responder of the raw server until the test is over.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

enum class Stall {
  // The socket listens, so the system completes the TCP handshake, but
  // nothing ever reads or writes: the TLS handshake never ends.
  AtConnect,
  // TLS and the request go through; no response ever comes.
  BeforeTheAnswer,
  // The head announces 2000 bytes of body; 1000 come, then nothing.
  HalfwayThroughTheBody,
};

class StallingServer {
 public:
  explicit StallingServer(Stall stall) {
    if (stall == Stall::AtConnect) {
      listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      EXPECT_EQ(::bind(listening_, reinterpret_cast<sockaddr*>(&address), length), 0);
      EXPECT_EQ(::listen(listening_, 8), 0);
      EXPECT_EQ(::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length), 0);
      port_ = ntohs(address.sin_port);
      return;
    }
    raw_ = std::make_unique<RawServer>(true, [this, stall](const std::string&, const RawServer::Write& write) {
      if (stall == Stall::HalfwayThroughTheBody) {
        write(raw_head("HTTP/1.1 200 OK", "Content-Type: application/json\r\nContent-Length: 2000\r\n") +
              "{\"notes\":\"" + std::string(990, 'a'));
      }
      gate_.wait();
    });
  }

  ~StallingServer() {
    // Lets the responder go before the raw server waits for it.
    gate_.open();
    raw_.reset();
    if (listening_ >= 0) ::close(listening_);
  }

  std::string url(const std::string& path) const {
    return raw_ ? raw_->url(path) : "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  Gate gate_;
  std::unique_ptr<RawServer> raw_;
  int listening_ = -1;
  int port_ = 0;
};

std::string expected_text(Stall stall, const std::string& url) {
  switch (stall) {
    case Stall::AtConnect:
      return "error sending request for url (" + url + "): could not connect within 1 second";
    case Stall::BeforeTheAnswer:
      return "error sending request for url (" + url + "): the server sent no answer for 1 second";
    case Stall::HalfwayThroughTheBody:
      return "error reading response body: the server stopped sending for 1 second";
  }
  return {};
}

const Stall kStalls[] = {Stall::AtConnect, Stall::BeforeTheAnswer, Stall::HalfwayThroughTheBody};

// Only the timeout under test is short: a TLS handshake on a loaded machine
// (under the sanitizers, say) may take longer than a second.
TransferTimeouts timeouts_for(Stall stall) {
  if (stall == Stall::AtConnect) return {std::chrono::seconds(1), std::chrono::seconds(60)};
  return {std::chrono::seconds(60), std::chrono::seconds(1)};
}

TEST(StalledServer, TheManifestRequestEndsWithAClearText) {
  for (Stall stall : kStalls) {
    SCOPED_TRACE(expected_text(stall, "…"));
    StallingServer server(stall);
    UpdaterOptions options;
    options.timeouts = timeouts_for(stall);
    options.timeout = kSafetyNet;
    auto updater = make_test_updater({server.url("/latest.json")}, options);
    ASSERT_TRUE(updater) << updater.error();
    auto checked = updater->check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), expected_text(stall, server.url("/latest.json")));
  }
}

TEST(StalledServer, ThePackageRequestEndsWithAClearText) {
  for (Stall stall : kStalls) {
    SCOPED_TRACE(expected_text(stall, "…"));
    StallingServer server(stall);
    UpdateRecord record;
    record.download_url = server.url("/pkg");
    record.request.extra_ca_file = TestPki::get().ca_pem;
    record.request.timeouts = timeouts_for(stall);
    record.request.timeout = kSafetyNet;
    bool finished = false;
    auto package = download_package(record, {}, [&] { finished = true; });
    ASSERT_FALSE(package.ok());
    EXPECT_EQ(package.error(), expected_text(stall, server.url("/pkg")));
    EXPECT_FALSE(finished);
  }
}

// A timeout the caller sets for the whole request still ends it when it is
// the shorter one, and keeps its own text.
TEST(StalledServer, TheCallersTimeoutStillApplies) {
  StallingServer server(Stall::BeforeTheAnswer);
  UpdaterOptions options;
  options.timeouts = {std::chrono::seconds(30), std::chrono::seconds(30)};
  options.timeout = std::chrono::milliseconds(500);
  auto updater = make_test_updater({server.url("/latest.json")}, options);
  ASSERT_TRUE(updater) << updater.error();
  auto checked = updater->check();
  ASSERT_FALSE(checked);
  const std::string prefix = "error sending request for url (" + server.url("/latest.json") + "): Operation timed out";
  EXPECT_EQ(checked.error().substr(0, prefix.size()), prefix) << checked.error();
}

// The update check at start writes its one line and ends.
TEST(StalledServer, TheUpdateCheckAtStartWritesItsOneLine) {
  StallingServer server(Stall::AtConnect);
  ScratchDirectory scratch;
  const auto executable = scratch.path() / "bin" / "quorvin";
  std::filesystem::create_directories(executable.parent_path());
  DispatchDriver::Setup setup;
  UpdaterPluginOptions plugin_options;
  plugin_options.executable_path = [executable] { return Result<std::filesystem::path>(executable); };
  setup.plugins.push_back(make_updater_plugin(std::move(plugin_options)));
  const nlohmann::json section = {{"endpoints", {server.url("/latest.json")}}, {"pubkey", "unused"}};
  setup.edit_context = [section](CompiledContext& context) {
    context.config.plugin_sections["updater"] = section;
    context.package.version = "0.1.11";
  };
  DispatchDriver::run(std::move(setup), [&](DispatchDriver& driver) {
    std::vector<std::string> lines;
    UpdateTaskHooks hooks;
    hooks.executable_path = [executable] { return Result<std::filesystem::path>(executable); };
    hooks.timeouts = timeouts_for(Stall::AtConnect);
    hooks.report = [&](const std::string& line) { lines.push_back(line); };
    hooks.restart = [](const Relaunch&) { ADD_FAILURE() << "nothing was installed, yet a restart was asked for"; };
    run_update_task(driver.app(), hooks);
    EXPECT_EQ(lines, std::vector<std::string>{std::string(kUpdateFailurePrefix) +
                                              expected_text(Stall::AtConnect, server.url("/latest.json")) + "\n"});
  });
}

}  // namespace
}  // namespace quorvin::testing
