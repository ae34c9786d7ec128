#include "update/install/privileged_step.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "update/install/privileged_step_outcome.h"

extern char** environ;

namespace quorvin {

namespace {

// Writes everything in `data` to the socket `fd`; false when the reader has
// gone (the step ended or refused early) or another error stops it.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL: a reader that has gone must not end this process.
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Sends the step's input: the signature line, then the package read with
// pread() from `package_fd`. Closes `fd` at the end, so the step sees the
// end of its input.
void send_step_input(int fd, int package_fd, std::string signature_line) {
  bool open = send_all(fd, signature_line.data(), signature_line.size());
  std::vector<char> buffer(std::size_t{256} * 1024);
  for (off_t offset = 0; open;) {
    const ssize_t count = ::pread(package_fd, buffer.data(), buffer.size(), offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    open = send_all(fd, buffer.data(), static_cast<std::size_t>(count));
    offset += count;
  }
  ::close(fd);
}

// Reads `fd` to its end, keeping at most `limit` bytes of it: pkexec's and
// the step's messages are a few lines, but a reader that stopped early
// could leave a writer blocked.
std::string read_to_end(int fd, std::size_t limit) {
  std::string kept;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    kept.append(buffer, std::min(static_cast<std::size_t>(count), limit - kept.size()));
  }
  return kept;
}

}  // namespace

Result<void> run_privileged_install_step(const std::filesystem::path& program, const std::filesystem::path& helper,
                                         int package_fd, const std::string& signature) {
  const auto refused = [] { return fail(std::string(kPrivilegedStepFailed)); };
  if (!program.is_absolute() || !helper.is_absolute()) return refused();
  if (signature.find_first_of("\r\n") != std::string::npos) return refused();
  // A descriptor of our own for the package, read with pread() from the
  // start by the sending thread, which may outlive the caller's interest
  // in `package_fd`'s offset.
  const int package = ::open(("/proc/self/fd/" + std::to_string(package_fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (package < 0) return refused();
  // A socket rather than a pipe, so that a step that ends without reading
  // everything fails a send (MSG_NOSIGNAL) instead of raising SIGPIPE here.
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    ::close(package);
    return refused();
  }
  ::shutdown(ends[0], SHUT_RD);
  ::shutdown(ends[1], SHUT_WR);
  // What pkexec and the step say on standard error tells the ways the step
  // can fail apart; it goes into the updater's one line, not to ours.
  int said[2] = {-1, -1};
  if (::pipe2(said, O_CLOEXEC) != 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(package);
    return refused();
  }

  std::vector<std::string> arguments = {program.string(), helper.string(), "--quorvin-privileged-install"};
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, said[1], STDERR_FILENO);
  pid_t child = 0;
  // posix_spawn, not posix_spawnp: the program is never looked up in PATH.
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  ::close(said[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    ::close(said[0]);
    ::close(package);
    return fail(std::string(kPrivilegedStepFailed) + ": `" + program.string() +
                "` could not be started: " + std::strerror(spawned));
  }
  // The step reads while the prompt is answered and the package copied;
  // the sender blocks until it does, or fails once it has gone.
  std::thread sender(send_step_input, ends[0], package, signature + "\n");
  constexpr std::size_t kKeptOutput = std::size_t{16} * 1024;
  const std::string output = read_to_end(said[0], kKeptOutput);
  ::close(said[0]);
  int status = 0;
  bool waited = true;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      waited = false;
      break;
    }
  }
  sender.join();
  ::close(package);
  if (!waited) return refused();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(privileged_step_failure(status, output));
  return success();
}

}  // namespace quorvin
