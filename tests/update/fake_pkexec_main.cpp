// A stand-in for pkexec: installed setuid root by the test, it becomes root
// as pkexec does after the user agreed, and runs the program given by
// absolute path with its arguments. With QUORVIN_TEST_PKEXEC_PAUSE naming a
// directory, it first creates "paused" there and waits for "go": the time
// the password prompt would be open, during which the user's other
// processes may change whatever they can reach.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (::geteuid() == 0 && (::setgid(0) != 0 || ::setuid(0) != 0)) return 127;
  if (const char* pause = std::getenv("QUORVIN_TEST_PKEXEC_PAUSE")) {
    const std::string paused = std::string(pause) + "/paused";
    const std::string go = std::string(pause) + "/go";
    if (FILE* file = std::fopen(paused.c_str(), "w")) std::fclose(file);
    struct stat status {};
    // Bounded, so that a test that never says "go" still ends.
    for (int i = 0; i < 6000 && ::stat(go.c_str(), &status) != 0; ++i) ::usleep(10000);
  }
  if (argc < 2 || argv[1][0] != '/') return 127;
  ::execv(argv[1], argv + 1);
  return 127;
}
