#include "update/update_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "update/update_task.h"
#include "update/updater_settings.h"

namespace quorvin {
namespace {

void report_failure(const std::string& why) {
  const std::string line = kUpdateFailurePrefix + why + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// The child's standard output, read to its end.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return text;
    }
  }
}

// The variable through which the child learns which process started it.
constexpr const char* kParentVariable = "QUORVIN_UPDATE_CHECK_PARENT";

// Starts this executable as the update check's child, its standard output
// on a pipe. posix_spawn rather than fork: a fork copies this process's page
// tables, and while it does the window's thread waits.
Result<pid_t> start_child(int& output) {
  const auto cannot = [](int error) {
    return fail(std::string("could not start the update check: ") + std::strerror(error));
  };
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return cannot(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  const std::string parent_entry = std::string(kParentVariable) + "=";
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (!std::string_view(*entry).starts_with(parent_entry)) environment.emplace_back(*entry);
  }
  environment.push_back(parent_entry + std::to_string(getpid()));
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string flag(kUpdateCheckFlag);
  char program_name[] = "quorvin";
  char* const argv[] = {program_name, flag.data(), nullptr};
  pid_t child = -1;
  const int error = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (error != 0) {
    close(pipe_ends[0]);
    return cannot(error);
  }
  output = pipe_ends[0];
  return child;
}

// In the child: ends it with the thread that started it, as the task's
// thread ended with the application: a second start must not meet a first
// one's check still installing. False when that thread has already gone.
bool end_with_parent() {
  const char* parent = std::getenv(kParentVariable);
  if (!parent) return true;  // started by hand
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  return std::to_string(getppid()) == parent;
}

}  // namespace

std::string update_check_report_line(const Relaunch& relaunch) {
  return nlohmann::json{{"relaunch", relaunch.executable.string()}, {"version", relaunch.installed_version}}.dump() +
         "\n";
}

std::optional<Relaunch> read_update_check_report(std::string_view line) {
  const auto report = nlohmann::json::parse(line, nullptr, false);
  if (!report.is_object()) return std::nullopt;
  const auto executable = report.find("relaunch");
  const auto version = report.find("version");
  if (executable == report.end() || version == report.end() || !executable->is_string() || !version->is_string()) {
    return std::nullopt;
  }
  return Relaunch{executable->get<std::string>(), version->get<std::string>()};
}

int run_update_check_process(const std::function<Result<CompiledContext>()>& make_context) {
  if (!end_with_parent()) return 1;
  auto context = build_context_on_large_stack(make_context);
  if (!context) {
    report_failure(context.error());
    return 1;
  }
  auto settings = decode_updater_settings(context->plugin_section("updater"));
  if (!settings) {
    report_failure(settings.error());
    return 1;
  }
  auto outcome = update_application(UpdateInputs{std::move(settings).value(), context->package.version, {}});
  if (!outcome) {
    report_failure(outcome.error());
    return 0;
  }
  if (!outcome->notice.empty()) {
    std::fputs(outcome->notice.c_str(), stderr);
    std::fflush(stderr);
  }
  if (outcome->relaunch) {
    std::fputs(update_check_report_line(*outcome->relaunch).c_str(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

void run_update_in_child_process(const AppHandle& app) {
  int output = -1;
  auto child = start_child(output);
  if (!child) return report_failure(child.error());
  const std::string said = read_all(output);
  close(output);
  int status = 0;
  while (waitpid(*child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    return report_failure("the update check stopped with signal " + std::to_string(WTERMSIG(status)));
  }
  // posix_spawn's child ends with 127 when the exec fails.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return report_failure("could not start the update check");
  // The child has written its own line for every failure it met.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return;
  if (auto relaunch = read_update_check_report(said)) restart_after_update(app, *relaunch);
}

}  // namespace quorvin
