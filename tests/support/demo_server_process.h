// Runs the real demo hosted service (quorvin-demo) as a child process for
// tests: starts it on a free loopback port, waits for its "listening" line,
// reads back the requests it saw, and stops it when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace quorvin::testing {

struct DemoServerOptions {
  // 0 lets the server pick a free port; port() tells which one.
  int port = 0;
  // Empty: the server's compiled-in defaults (the build tree's demo PKI and
  // the source tree's pages).
  std::string cert_file;
  std::string key_file;
  std::string pages_dir;
  // Both or neither: serve static_dir's files below static_prefix.
  std::string static_dir;
  std::string static_prefix;
  // Appended to the command line as they are (for testing option handling).
  std::vector<std::string> extra_args;
  // How long to wait for the "listening" line before giving up. A guard
  // against a hung start, not a measurement.
  std::chrono::milliseconds start_timeout{20000};
};

class DemoServerProcess {
 public:
  // Starts the server and waits until it listens. Fails with a message that
  // includes the exit status and standard error when it stops before that.
  // Any thread.
  static Result<DemoServerProcess> start(const DemoServerOptions& options = {});

  DemoServerProcess(DemoServerProcess&& other) noexcept;
  DemoServerProcess& operator=(DemoServerProcess&& other) noexcept;
  DemoServerProcess(const DemoServerProcess&) = delete;
  DemoServerProcess& operator=(const DemoServerProcess&) = delete;
  // Stops the server (SIGTERM, then SIGKILL if it lingers) and removes its
  // temporary folder. Any thread.
  ~DemoServerProcess();

  // Any thread.
  int port() const { return port_; }
  // "https://localhost:PORT", no trailing slash. Any thread.
  std::string base_url() const;

  // Every request seen so far, one "METHOD PATH?QUERY" line each, in order.
  // Any thread.
  std::vector<std::string> requests_seen() const;

  // Waits until a request line equal to `line` has been seen; false when the
  // timeout passes first. Any thread.
  bool wait_for_request(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Sends SIGTERM and waits; returns the exit status, or fails when the
  // process ended by a signal. Any thread.
  Result<int> stop();

 private:
  DemoServerProcess() = default;
  void release();

  pid_t pid_ = -1;
  int port_ = 0;
  int stdout_fd_ = -1;
  std::string temp_dir_;
  std::string log_file_;
};

// The demo CA that signs the demo server's certificate, for clients in tests.
// Any thread.
std::string demo_ca_file();

}  // namespace quorvin::testing
