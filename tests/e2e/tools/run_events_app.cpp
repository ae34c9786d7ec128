// The application as shipped plus one plugin, registered last, that appends
// the name of every lifecycle event it sees to the file named by
// QUORVIN_TEST_RUN_EVENTS, one per line, flushed at once. The end-to-end
// tests of the ways a run can end read it afterwards. Never installed.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/startup.h"
#include "shell/plugin.h"

namespace {

class RunEventRecorder : public quorvin::Plugin {
 public:
  std::string name() const override { return "test-run-events"; }

  void on_event(const std::shared_ptr<quorvin::Application>&, const quorvin::RunEvent& event) override {
    const char* path = std::getenv("QUORVIN_TEST_RUN_EVENTS");
    if (!path) return;
    if (std::FILE* file = std::fopen(path, "a")) {
      std::fprintf(file, "%s %d\n", quorvin::to_string(event.kind), event.exit_code);
      std::fclose(file);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  quorvin::StartupOptions options;
  options.launch_arguments.assign(argv + 1, argv + argc);
  options.extra_plugins.push_back([] { return std::make_unique<RunEventRecorder>(); });
  return quorvin::run_application(std::move(options));
}
