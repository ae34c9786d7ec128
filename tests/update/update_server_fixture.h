// Test fixtures for the updater: a certificate authority made for the test
// run, an HTTPS server on loopback that answers from a script and records
// what it was asked, and a CONNECT proxy on loopback.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvin::testing {

// A CA and two server certificates signed by it, generated once per test
// process with the openssl tool: one for localhost and 127.0.0.1, and one
// for a name that 127.0.0.1 is not.
struct TestPki {
  std::filesystem::path ca_pem;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
  std::filesystem::path wrong_host_cert;
  std::filesystem::path wrong_host_key;

  static const TestPki& get();
};

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Send the body in chunked encoding, without a Content-Length.
  bool chunked = false;
};

struct SeenRequest {
  std::string method;
  std::string path;   // as sent, still percent-encoded
  std::string query;  // as sent, without "?"
  std::vector<std::pair<std::string, std::string>> headers;

  // Every value of the header (any case), in the order received.
  std::vector<std::string> header_values(const std::string& name) const;
};

class UpdateServer {
 public:
  struct Options {
    std::filesystem::path cert = TestPki::get().server_cert;
    std::filesystem::path key = TestPki::get().server_key;
  };

  UpdateServer() : UpdateServer(Options{}) {}
  explicit UpdateServer(Options options);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // Answers requests for `path`; a path without an answer gets 404.
  void answer(const std::string& path, ScriptedAnswer answer);
  // Answers every request; takes precedence over `answer`.
  void answer_with(std::function<ScriptedAnswer(const SeenRequest&)> script);

  // "https://127.0.0.1:<port>" + path_and_query.
  std::string url(const std::string& path_and_query) const;
  int port() const { return port_; }
  std::vector<SeenRequest> requests() const;
  std::vector<std::string> paths_seen() const;

 private:
  struct State;
  void run(Options options);

  std::shared_ptr<State> state_;
  std::thread thread_;
  int port_ = 0;
};

// A port on 127.0.0.1 on which nothing listens.
int closed_loopback_port();

// A minimal forward proxy for tunnels: answers CONNECT to a loopback
// address by relaying bytes both ways; refuses anything else.
class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The CONNECT targets asked for ("127.0.0.1:4431").
  std::vector<std::string> targets() const;

 private:
  void accept_loop();
  void serve(int client);

  int listener_ = -1;
  int port_ = 0;
  int wake_pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> tunnels_;
  std::vector<std::string> targets_;
};

}  // namespace quorvin::testing
