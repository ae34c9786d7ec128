#include "update/update_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "config/compiled_context.h"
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

// Starts this executable as the update check's child, its standard output
// on a pipe. The child ends with this process, as the task's thread did: a
// second start must not find a first one's child still installing.
Result<pid_t> start_child(int& output) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(std::string("could not start the update check: ") + std::strerror(errno));
  const int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = getpid();
  // Everything the child uses is ready before the fork: between fork and
  // exec it only makes system calls.
  const char* const argv[] = {"quorvin", kUpdateCheckFlag.data(), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    if (null_input >= 0) dup2(null_input, STDIN_FILENO);
    dup2(pipe_ends[1], STDOUT_FILENO);
    execv("/proc/self/exe", const_cast<char* const*>(argv));
    _exit(127);
  }
  const int start_error = errno;
  if (null_input >= 0) close(null_input);
  close(pipe_ends[1]);
  if (child < 0) {
    close(pipe_ends[0]);
    return fail(std::string("could not start the update check: ") + std::strerror(start_error));
  }
  output = pipe_ends[0];
  return child;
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

int run_update_check_process() {
  auto context = build_context_on_large_stack(make_compiled_context);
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
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return report_failure("could not start the update check");
  // The child has written its own line for every failure it met.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return;
  if (auto relaunch = read_update_check_report(said)) restart_after_update(app, *relaunch);
}

}  // namespace quorvin
