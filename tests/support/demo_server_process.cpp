/*
 * Runs the demo server as a child process, with a temporary directory for its request log and
 * stderr. start spawns it and reads its stdout until the line that names the port, and only then
 * hands the object back; after that, tests learn from the log file which requests arrived. The
 * object owns the child, the read end of the pipe and the directory, and a move passes all three
 * on. The child is ended with SIGTERM, then with SIGKILL if it lingers.
 */
#include "demo_server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/file_contents.h"

extern char** environ;

namespace quorvin::testing {

namespace {

constexpr std::string_view kListeningPrefix = "listening on https://localhost:";

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// Waits for the child to end by itself for a while, then forces it.
int reap(pid_t pid, std::chrono::milliseconds grace) {
  // Holds the raw wait status, which callers take apart with the WIF macros or describe_status.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    // waitpid gives 0 while the child still runs; the loop then sleeps 10 ms and asks again.
    if (done == pid || (done < 0 && errno != EINTR)) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be ignored, so this wait may block; it collects the child so that no zombie
  // stays behind.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::string demo_ca_file() { return QUORVIN_DEMO_CA_FILE; }

Result<DemoServerProcess> DemoServerProcess::start(const DemoServerOptions& options) {
  // Filled in step by step: on an early return its destructor ends the child, closes the pipe and
  // removes the directory, as far as each exists by then.
  DemoServerProcess process;
  char temp_template[] = "/tmp/quorvin-demo-test-XXXXXX";
  if (!mkdtemp(temp_template)) return fail(std::string("mkdtemp failed: ") + std::strerror(errno));
  process.temp_dir_ = temp_template;
  process.log_file_ = process.temp_dir_ + "/requests.log";
  const std::string stderr_file = process.temp_dir_ + "/stderr.txt";

  std::vector<std::string> args{QUORVIN_DEMO_SERVER_EXECUTABLE, "--port", std::to_string(options.port), "--log",
                                process.log_file_};
  auto add = [&args](const char* name, const std::string& value) {
    // An empty option is left out together with its flag, so the server never gets a flag without
    // a value.
    if (!value.empty()) {
      args.emplace_back(name);
      args.push_back(value);
    }
  };
  add("--cert", options.cert_file);
  add("--key", options.key_file);
  add("--pages", options.pages_dir);
  add("--static", options.static_dir);
  add("--static-prefix", options.static_prefix);
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  // These pointers lead into the strings of args, so args must not change from here until the
  // spawn. The null entry ends the list.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  // Close-on-exec keeps both pipe ends out of the child, apart from the copy that dup2 makes as
  // its stdout, which does not inherit the flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return fail(std::string("pipe failed: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawn_error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end left open, read would never report the end of the stream when the
  // child dies.
  close(out_pipe[1]);
  process.stdout_fd_ = out_pipe[0];
  if (spawn_error != 0) {
    return fail(std::string("cannot start ") + argv[0] + ": " + std::strerror(spawn_error));
  }
  process.pid_ = pid;

  // Read stdout until the announcement line, the end of the stream or the
  // deadline, whichever comes first.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + options.start_timeout;
  while (true) {
    // Worked out anew each round, so output that trickles in cannot stretch the start timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return fail("demo server did not announce itself in time; stderr: " + read_file(stderr_file));
    }
    pollfd poll_fd{process.stdout_fd_, POLLIN, 0};
    int ready = poll(&poll_fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char c = 0;
    // One byte at a time, so that nothing after the announcement line is taken from the pipe.
    ssize_t n = read(process.stdout_fd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int status = reap(process.pid_, std::chrono::seconds(5));
      // The child is already collected and its pid may be reused, so release must not signal it.
      process.pid_ = -1;
      return fail("demo server stopped before listening (" + describe_status(status) +
                  "); stderr: " + read_file(stderr_file));
    }
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.starts_with(kListeningPrefix)) {
      process.port_ = std::atoi(line.c_str() + kListeningPrefix.size());
      if (process.port_ <= 0) return fail("demo server announced a bad port: " + line);
      return process;
    }
    line.clear();
  }
}

// The source loses its pid, descriptor and directory name, so its destructor has nothing to stop,
// close or delete.
DemoServerProcess::DemoServerProcess(DemoServerProcess&& other) noexcept
    : pid_(other.pid_),
      port_(other.port_),
      stdout_fd_(other.stdout_fd_),
      temp_dir_(std::move(other.temp_dir_)),
      log_file_(std::move(other.log_file_)) {
  other.pid_ = -1;
  other.stdout_fd_ = -1;
  other.temp_dir_.clear();
}

DemoServerProcess& DemoServerProcess::operator=(DemoServerProcess&& other) noexcept {
  if (this != &other) {
    // The server held so far is stopped and its directory removed before the fields are
    // overwritten.
    release();
    pid_ = other.pid_;
    port_ = other.port_;
    stdout_fd_ = other.stdout_fd_;
    temp_dir_ = std::move(other.temp_dir_);
    log_file_ = std::move(other.log_file_);
    other.pid_ = -1;
    other.stdout_fd_ = -1;
    other.temp_dir_.clear();
  }
  return *this;
}

DemoServerProcess::~DemoServerProcess() { release(); }

// Ends the child before deleting the directory it writes to, which can take five seconds or more
// if it ignores SIGTERM. Each field is reset once handled, so a second call does nothing.
void DemoServerProcess::release() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    reap(pid_, std::chrono::seconds(5));
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
  if (!temp_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(temp_dir_, ignored);
    temp_dir_.clear();
  }
}

// Gives the exit status of a server that ends by itself within ten seconds of SIGTERM; one that a
// signal ended, SIGKILL included, is a failure. The directory stays until destruction, so
// requests_seen still works afterwards.
Result<int> DemoServerProcess::stop() {
  if (pid_ <= 0) return fail("demo server is not running");
  kill(pid_, SIGTERM);
  const int status = reap(pid_, std::chrono::seconds(10));
  pid_ = -1;
  if (!WIFEXITED(status)) return fail("demo server ended by " + describe_status(status));
  return WEXITSTATUS(status);
}

std::string DemoServerProcess::base_url() const { return "https://localhost:" + std::to_string(port_); }

std::vector<std::string> DemoServerProcess::requests_seen() const {
  std::vector<std::string> lines;
  std::ifstream in(log_file_);
  std::string line;
  // A line without its newline is still being written; leave it for later.
  while (std::getline(in, line)) {
    if (in.eof()) break;
    lines.push_back(line);
  }
  return lines;
}

// Matches whole lines, including ones logged before the call. The log is read before the clock is
// checked, so even a zero timeout looks once.
bool DemoServerProcess::wait_for_request(const std::string& line, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (const auto& seen : requests_seen()) {
      if (seen == line) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quorvin::testing
