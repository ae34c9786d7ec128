// Quorvin: a desktop window around one hosted web service.
#include "app/startup.h"

int main(int argc, char** argv) {
  quorvin::StartupOptions options;
  options.launch_arguments.assign(argv + 1, argv + argc);
  return quorvin::run_application(std::move(options));
}
