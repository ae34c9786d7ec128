/*
 * Builds the benchmark's list of URL inputs in two stages: entries read from a JSON test file come
 * first, then synthetic addresses are appended. Each synthetic address is assembled left to right
 * by drawing from one shared generator, whose state carries over from address to address. Adding,
 * removing or reordering a draw therefore changes everything generated after it.
 */
#include "corpus.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace quorvin::bench {
namespace {

// A small fixed-seed generator so every run measures the same corpus.
class Random {
 public:
  std::uint32_t next() {
    // Xorshift step: the state must start non-zero, because zero would map to itself forever.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_);
  }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[next() % N];
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

constexpr std::array<const char*, 12> kWords = {"app",  "api",   "docs", "mail", "static", "cdn",
                                                "user", "login", "shop", "news", "media",  "search"};
constexpr std::array<const char*, 8> kDomains = {"example.com",    "example.org", "service.example", "localhost",
                                                 "bücher.example", "例え.テスト", "127.0.0.1",       "[::1]"};
// The repeated https gives it two of the four slots, so about half the addresses use it.
constexpr std::array<const char*, 4> kSchemes = {"https", "https", "http", "wss"};

std::string generated_url(Random& random) {
  std::string url = std::string(random.pick(kSchemes)) + "://";
  if (random.next() % 4 == 0) url += std::string(random.pick(kWords)) + ".";
  url += random.pick(kDomains);
  // Ports run from 1024 to 61023, which stays below the 65535 limit.
  if (random.next() % 5 == 0) url += ":" + std::to_string(1024 + random.next() % 60000);
  const std::uint32_t segments = random.next() % 5;
  for (std::uint32_t i = 0; i < segments; ++i) {
    url += "/";
    url += random.pick(kWords);
    if (random.next() % 3 == 0) url += std::to_string(random.next() % 10000);
  }
  // Gives the parser a dot segment to resolve: /docs/../mail becomes /mail.
  if (random.next() % 7 == 0) url += "/../" + std::string(random.pick(kWords));
  if (random.next() % 2 == 0) url += "/";
  if (random.next() % 3 == 0) {
    url += "?q=" + std::string(random.pick(kWords)) + "&page=" + std::to_string(random.next() % 100);
    // Mixes existing percent escapes with raw spaces, which a parser must treat differently.
    if (random.next() % 4 == 0) url += "&text=caf%C3%A9 au lait";
  }
  if (random.next() % 5 == 0) url += "#" + std::string(random.pick(kWords));
  return url;
}

}  // namespace

std::vector<CorpusEntry> build_corpus(const std::string& testdata_dir, std::size_t generated) {
  std::vector<CorpusEntry> corpus;
  std::ifstream file(testdata_dir + "/wpt-url/urltestdata.json", std::ios::binary);
  // If the file can't be opened, the corpus silently holds generated entries only.
  if (file) {
    std::stringstream contents;
    contents << file.rdbuf();
    for (const auto& c : nlohmann::json::parse(contents.str())) {
      // Array elements that aren't objects carry no test case.
      if (!c.is_object()) continue;
      CorpusEntry entry{c["input"].get<std::string>(), std::nullopt};
      // A null base leaves the entry without one.
      if (c["base"].is_string()) entry.base = c["base"].get<std::string>();
      corpus.push_back(std::move(entry));
    }
  }
  // A fresh generator per call makes a smaller count yield a prefix of a larger one.
  Random random;
  for (std::size_t i = 0; i < generated; ++i) corpus.push_back({generated_url(random), std::nullopt});
  return corpus;
}

}  // namespace quorvin::bench
