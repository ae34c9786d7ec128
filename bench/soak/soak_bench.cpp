// The application as shipped plus a plugin `soak`, granted to the service's
// pages, that only the soak benchmark has:
// - `noop` answers null at once (the bulk of the page's calls);
// - `emit` emits `count` events named `event` from a worker thread, to
//   everyone, and answers once all are emitted;
// - `stream` sends `count` channel messages of mixed sizes and kinds from a
//   worker thread, then closes the channel and answers;
// - `sample` answers the sizes of the shell's tables and the resident,
//   proportional, private and anonymous memory of this (UI) process and of
//   its web and network processes.
// The page (pages/soak.html) drives the run and reports the samples.
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bridge/channel.h"
#include "bridge/channel_data.h"
#include "bridge/command_args.h"
#include "bridge/event_bus.h"
#include "bridge/page_state.h"
#include "bridge/resource_table.h"
#include "shell/async_runtime.h"

namespace quorvin {
namespace {

// Message sizes in bytes, in the order the stream cycles through them: JSON
// and raw, each on both sides of its limit for direct delivery, so that half
// of the messages go through the channel-data queue.
struct MessageShape {
  bool raw;
  std::size_t bytes;
};
constexpr MessageShape kShapes[] = {{false, 64},   {false, 20000}, {true, 300},   {true, 4096},
                                    {false, 1000}, {true, 65536},  {false, 9000}, {true, 1023}};

void stream(const Invocation& call) {
  auto channel = Channel::from_arg(call, "onData");
  if (!channel) return call.reject(channel.error());
  auto count = arg<std::uint32_t>(call, "count");
  if (!count) return call.reject(count.error());
  auto first = arg<std::uint32_t>(call, "first");
  if (!first) return call.reject(first.error());
  spawn_detached([call, channel = std::move(channel).value(), count = *count, first = *first] {
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto& shape = kShapes[(first + i) % std::size(kShapes)];
      if (shape.raw) {
        channel.send_raw(Bytes(shape.bytes, static_cast<std::uint8_t>(i)));
      } else {
        // A JSON string of `bytes` characters with its quotes.
        channel.send(std::string(shape.bytes - 2, static_cast<char>('a' + i % 26)));
      }
    }
    channel.close();
    call.resolve(nullptr);
  });
}

void emit(const Invocation& call) {
  auto event = arg<std::string>(call, "event");
  if (!event) return call.reject(event.error());
  auto count = arg<std::uint32_t>(call, "count");
  if (!count) return call.reject(count.error());
  auto bus = event_bus(*call.app);
  if (!bus) return call.reject("no event bus");
  spawn_detached([call, bus, event = *event, count = *count] {
    for (std::uint32_t i = 0; i < count; ++i) bus->emit(event, {{"n", i}, {"text", "soak"}});
    call.resolve(nullptr);
  });
}

struct Memory {
  long long rss_kib = 0;
  long long pss_kib = 0;
  long long private_kib = 0;    // Private_Clean + Private_Dirty: pages no other process shares
  long long anonymous_kib = 0;  // Anonymous + Swap: heap and stacks, resident or swapped out
  int processes = 0;
};

// Rss, Pss, private and anonymous memory of one process from its smaps_rollup, in KiB.
void add_memory(int pid, Memory& into) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  bool seen = false;
  for (std::string line; std::getline(rollup, line);) {
    long long value = 0;
    if (std::sscanf(line.c_str(), "Rss: %lld kB", &value) == 1) into.rss_kib += value, seen = true;
    if (std::sscanf(line.c_str(), "Pss: %lld kB", &value) == 1) into.pss_kib += value;
    if (std::sscanf(line.c_str(), "Private_Clean: %lld kB", &value) == 1) into.private_kib += value;
    if (std::sscanf(line.c_str(), "Private_Dirty: %lld kB", &value) == 1) into.private_kib += value;
    if (std::sscanf(line.c_str(), "Anonymous: %lld kB", &value) == 1) into.anonymous_kib += value;
    if (std::sscanf(line.c_str(), "Swap: %lld kB", &value) == 1) into.anonymous_kib += value;
  }
  into.processes += seen;
}

std::string read_first_line(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The processes below this one, by parent id (the web process sits under
// its sandbox's helper, not directly under this process).
std::vector<int> descendants() {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_first_line(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    children[parent].push_back(std::stoi(name));
  }
  std::vector<int> found;
  std::vector<int> open = {static_cast<int>(getpid())};
  while (!open.empty()) {
    const int pid = open.back();
    open.pop_back();
    for (int child : children[pid]) {
      found.push_back(child);
      open.push_back(child);
    }
  }
  return found;
}

nlohmann::json memory_json(const Memory& memory) {
  return {{"rssKiB", memory.rss_kib},
          {"pssKiB", memory.pss_kib},
          {"privateKiB", memory.private_kib},
          {"anonymousKiB", memory.anonymous_kib},
          {"processes", memory.processes}};
}

void sample(const Invocation& call) {
  auto bus = event_bus(*call.app);
  nlohmann::json tables = {
      {"resources", resource_count(*call.app)},
      {"pageListeners", bus ? bus->page_listener_count() : 0},
      {"nativeListeners", bus ? bus->native_listener_count() : 0},
      {"channelData", page_state(*call.app)->channel_data.size()},
      // Less this call, which is waiting for its own answer.
      {"pendingAnswers", Responder::pending() - 1},
  };
  spawn_detached([call, tables = std::move(tables)] {
    // Memory that the allocator holds free is not the application's: both
    // the baseline and every later sample are taken after giving it back.
    malloc_trim(0);
    Memory ui, web, network;
    add_memory(static_cast<int>(getpid()), ui);
    for (int pid : descendants()) {
      const std::string command = read_first_line("/proc/" + std::to_string(pid) + "/comm");
      if (command.starts_with("WebKitWebProces")) add_memory(pid, web);
      if (command.starts_with("WebKitNetworkPr")) add_memory(pid, network);
    }
    call.resolve({{"tables", tables},
                  {"memory", {{"ui", memory_json(ui)}, {"web", memory_json(web)}, {"network", memory_json(network)}}}});
  });
}

class SoakPlugin : public Plugin {
 public:
  std::string name() const override { return "soak"; }
  const CommandTable& commands() const override {
    static const CommandTable table = {
        {"noop", [](const Invocation& call) { call.resolve(nullptr); }},
        {"emit", emit},
        {"stream", stream},
        {"sample", sample},
    };
    return table;
  }
};

}  // namespace
}  // namespace quorvin

int main(int argc, char** argv) {
  using namespace quorvin;
  StartupOptions options;
  options.launch_arguments.assign(argv + 1, argv + argc);
  options.extra_plugins = {[] { return std::make_unique<SoakPlugin>(); }};
  options.make_context = []() -> Result<CompiledContext> {
    auto context = make_compiled_context();
    if (!context) return context;
    for (const char* command : {"plugin:soak|noop", "plugin:soak|emit", "plugin:soak|stream", "plugin:soak|sample"}) {
      context->permissions.grants[command] = {GrantSpec{std::nullopt, {"main"}, {}, std::nullopt}};
    }
    return context;
  };
  return run_application(std::move(options));
}
