#include "update/install/restart.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "base/detached_process.h"
#include "shell/main_thread.h"
#include "shell/main_thread_wait.h"

namespace quorvin {
namespace {

// What the restart needs to share between the worker that asks for it and
// the main thread that carries it out.
struct LoopState {
  std::mutex mutex;
  bool loop_ended = false;
  std::optional<Relaunch> relaunch;
};

LoopState& loop_state() {
  // Leaked on purpose: a worker may still use it while the process exits.
  static auto* state = new LoopState;
  return *state;
}

// Replaces the XML character references a property-list string may hold.
std::string resolve_xml_references(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    auto end = text.find(';', i);
    if (end == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    auto name = text.substr(i + 1, end - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      unsigned long code = name[1] == 'x' ? std::strtoul(std::string(name.substr(2)).c_str(), nullptr, 16)
                                          : std::strtoul(std::string(name.substr(1)).c_str(), nullptr, 10);
      // Executable names are plain ASCII in practice; anything else is kept
      // as written rather than guessed at.
      if (code > 0 && code < 0x80)
        out += static_cast<char>(code);
      else
        out += text.substr(i, end - i + 1);
    } else {
      out += text.substr(i, end - i + 1);
    }
    i = end;
  }
  return out;
}

std::string_view skip_space(std::string_view text) {
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r')) {
    text.remove_prefix(1);
  }
  return text;
}

[[noreturn]] void block_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace

std::optional<std::string> read_bundle_executable(std::string_view info_plist) {
  constexpr std::string_view key = "<key>CFBundleExecutable</key>";
  auto at = info_plist.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = skip_space(info_plist.substr(at + key.size()));
  constexpr std::string_view open = "<string>";
  constexpr std::string_view close = "</string>";
  if (!rest.starts_with(open)) return std::nullopt;
  rest.remove_prefix(open.size());
  auto end = rest.find(close);
  if (end == std::string_view::npos) return std::nullopt;
  auto name = resolve_xml_references(rest.substr(0, end));
  if (name.empty()) return std::nullopt;
  return name;
}

Result<std::filesystem::path> relaunch_executable(const std::filesystem::path& install_root,
                                                  const std::filesystem::path& running_executable) {
  if (install_root.extension() == ".app") {
    auto plist_path = install_root / "Contents" / "Info.plist";
    std::ifstream in(plist_path, std::ios::binary);
    if (!in) return fail("Failed to read `" + plist_path.string() + "`");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto name = read_bundle_executable(text);
    // A name with a separator would leave the bundle's executable folder.
    if (!name || name->find('/') != std::string::npos || *name == "." || *name == "..") {
      return fail("`" + plist_path.string() + "` names no executable (CFBundleExecutable)");
    }
    return install_root / "Contents" / "MacOS" / *name;
  }
  if (!running_executable.has_filename()) return fail("Failed to determine the executable to restart");
  return install_root / running_executable.filename();
}

Result<void> start_relaunch(const Relaunch& relaunch) {
  return start_detached_process(relaunch.executable, {},
                                {std::string(kRelaunchedIntoVariable) + "=" + relaunch.installed_version});
}

void restart_application(Application& app, const Relaunch& relaunch) {
  auto& state = loop_state();
  bool marked = false;
  {
    std::lock_guard lock(state.mutex);
    if (!state.loop_ended) {
      state.relaunch = relaunch;
      marked = true;
    }
  }
  if (marked) {
    app.request_exit(kRestartExitCode);
    if (is_main_thread()) return;
    block_forever();
  }
  // The loop has gone, and with it the ordinary exit clean-up: only the
  // start of the new executable and the exit are left.
  auto started = start_relaunch(relaunch);
  if (!started) std::fprintf(stderr, "[updater] restart failed: %s\n", started.error().c_str());
  std::fflush(nullptr);
  _exit(started ? 0 : 1);
}

int finish_after_event_loop(int status) {
  assert_main_thread();
  auto& state = loop_state();
  std::optional<Relaunch> relaunch;
  {
    std::lock_guard lock(state.mutex);
    state.loop_ended = true;
    relaunch = state.relaunch;
  }
  end_main_thread_waits();
  if (!relaunch) return status;
  auto started = start_relaunch(*relaunch);
  if (!started) {
    std::fprintf(stderr, "[updater] restart failed: %s\n", started.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace quorvin
