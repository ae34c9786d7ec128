#include "base/detached_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace quorvin {
namespace {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// RAII for the spawn attribute objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<void> start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail(os_error_text(EINVAL));
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& item : argv) args.push_back(const_cast<char*>(item.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  // A session of its own: the opened program outlives us and receives none
  // of our terminal's signals. Signal dispositions and mask go back to the
  // defaults a fresh program expects.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);

  pid_t child = 0;
  int error = posix_spawnp(&child, args[0], &setup.actions, &setup.attributes, args.data(), environ);
  if (error != 0) return fail(os_error_text(error));
  // Nobody waits for the program; a detached thread collects its exit status
  // so it does not stay behind as a zombie. Waiting on this pid alone leaves
  // other children to whoever owns them.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return success();
}

Result<void> start_detached_process(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment) {
  std::vector<std::string> argv_text{executable.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text(environment);
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    auto name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const auto& added : environment) replaced = replaced || added.starts_with(name);
    if (!replaced) env_text.emplace_back(text);
  }
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int error = posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (error != 0) return fail("Failed to start `" + executable.string() + "`: " + std::strerror(error));
  // Not waited for: the new process outlives this one, and its parent
  // becomes the session's reaper.
  return success();
}

}  // namespace quorvin
