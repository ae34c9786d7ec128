// A main for the fuzz targets in the ordinary build (any compiler, no
// libFuzzer): runs a target over every file of its seed folder, then over a
// fixed number of inputs mutated from the seeds by a seeded generator, so
// the same run repeats exactly. It has no coverage to steer by; it is the
// smoke test that the ordinary test suite can afford, and it replays a crash
// file saved by a real fuzzing run when given one.
//
//   <target>_replay SEED_DIR_OR_FILE... [--mutations N] [--seed N]
//
// A broken invariant aborts (the targets' own FUZZ_CHECK); the input that
// was running is then written to ./replay-crash-input, to be kept and
// replayed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// xorshift64*: small, fast and the same on every machine.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : state_(seed ? seed : 0x9e3779b97f4a7c15ULL) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545f4914f6cdd1dULL;
  }
  std::size_t below(std::size_t bound) { return bound ? static_cast<std::size_t>(next() % bound) : 0; }

 private:
  std::uint64_t state_;
};

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The input under test, for the abort handler.
const Bytes* g_running = nullptr;

void save_running_input(int signal_number) {
  // Only async-signal-safe calls here.
  if (g_running) {
    const int file = open("replay-crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file >= 0) {
      (void)!write(file, g_running->data(), g_running->size());
      close(file);
    }
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void run(const Bytes& input) {
  g_running = &input;
  LLVMFuzzerTestOneInput(input.data(), input.size());
  g_running = nullptr;
}

// Bytes that parsers of text and archives treat specially.
constexpr std::uint8_t kInteresting[] = {0, '\n', '"', '\\', '/', ':', '%', '.', '[', ']', '{', '}', 0x7f, 0x80, 0xff};

Bytes mutate(const std::vector<Bytes>& seeds, Generator& random) {
  Bytes out = seeds[random.below(seeds.size())];
  const std::size_t steps = 1 + random.below(4);
  for (std::size_t step = 0; step < steps; ++step) {
    switch (random.below(6)) {
      case 0:  // flip a bit
        if (!out.empty()) out[random.below(out.size())] ^= static_cast<std::uint8_t>(1u << random.below(8));
        break;
      case 1:  // put in a byte that matters to parsers
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(random.below(out.size() + 1)),
                   kInteresting[random.below(std::size(kInteresting))]);
        break;
      case 2:  // cut a run of bytes
        if (!out.empty()) {
          const std::size_t at = random.below(out.size());
          const std::size_t length = 1 + random.below(std::min<std::size_t>(16, out.size() - at));
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                    out.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        break;
      case 3:  // repeat a run of bytes
        if (!out.empty() && out.size() < 1 << 16) {
          const std::size_t at = random.below(out.size());
          const std::size_t length = 1 + random.below(std::min<std::size_t>(32, out.size() - at));
          const Bytes run_of(out.begin() + static_cast<std::ptrdiff_t>(at),
                             out.begin() + static_cast<std::ptrdiff_t>(at + length));
          out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), run_of.begin(), run_of.end());
        }
        break;
      case 4: {  // splice the tail of another seed
        const Bytes& other = seeds[random.below(seeds.size())];
        out.resize(random.below(out.size() + 1));
        const std::size_t from = random.below(other.size() + 1);
        out.insert(out.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
      }
      default:  // overwrite a byte with any value
        if (!out.empty()) out[random.below(out.size())] = static_cast<std::uint8_t>(random.next());
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> sources;
  std::size_t mutations = 0;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--mutations" && i + 1 < argc) {
      mutations = std::strtoull(argv[++i], nullptr, 10);
    } else if (argument == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      sources.emplace_back(argument);
    }
  }

  std::vector<Bytes> seeds;
  for (const auto& source : sources) {
    std::error_code error;
    if (std::filesystem::is_directory(source, error)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(source)) files.push_back(entry.path());
      std::sort(files.begin(), files.end());  // the same order on every machine
      for (const auto& file : files) seeds.push_back(read_file(file));
    } else if (std::filesystem::is_regular_file(source, error)) {
      seeds.push_back(read_file(source));
    } else {
      std::fprintf(stderr, "no such seed file or folder: %s\n", source.c_str());
      return 2;
    }
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds to run\n");
    return 2;
  }

  std::signal(SIGABRT, save_running_input);
  std::signal(SIGSEGV, save_running_input);
  for (const auto& input : seeds) run(input);
  Generator random(seed);
  for (std::size_t i = 0; i < mutations; ++i) {
    run(mutate(seeds, random));
  }
  std::printf("%zu seeds and %zu mutated inputs: no invariant broken\n", seeds.size(), mutations);
  return 0;
}
