// Throughput of the URL parser (parse + href) and of URL Pattern test() with
// the pattern the permission check compiles for the service origin. The
// baseline is Node.js's built-in URL (and URLPattern where Node has one),
// measured by node_baseline.mjs on the same entries; bench/url/run
// alternates the two programs and report.py prints medians and ratios.
//
//   url_bench --write-corpus FILE   the corpus entries this parser accepts
//   url_bench --corpus FILE [--seconds S]
//                                   measures once, prints one JSON object
//   url_bench --corpus FILE --hrefs OUT
//                                   writes each entry's href, one JSON string
//                                   a line, to compare with the baseline's
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/url/url.h"
#include "base/url/url_pattern.h"
#include "bridge/permission_authority.h"
#include "corpus.h"

using namespace quorvin;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `pass` (which handles `items` items) until at least `seconds` passed;
// returns items per second.
template <class F>
double rate(std::size_t items, double seconds, F&& pass) {
  std::size_t done = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    pass();
    done += items;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  return static_cast<double>(done) / elapsed;
}

volatile std::size_t g_sink = 0;

// The pages the pattern is tested against: the same list as in
// node_baseline.mjs.
const std::vector<std::string> kPages = {
    "https://localhost:8443/",
    "https://localhost:8443/app/inbox?folder=1#top",
    "https://localhost:8443/app/settings/profile",
    "https://LOCALHOST:8443/a/../b",
    "https://localhost:8444/",
    "https://evil.example/https://localhost:8443/",
    "http://localhost:8443/",
    "https://localhost:8443/very/long/path/with/many/segments/and?query=string&x=1",
};

int usage() {
  std::fprintf(stderr, "usage: url_bench --write-corpus FILE | --corpus FILE [--seconds S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus_out, corpus_in, hrefs_out;
  double seconds = 1.0;
  std::size_t generated = 10000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--write-corpus" && i + 1 < argc)
      corpus_out = argv[++i];
    else if (arg == "--corpus" && i + 1 < argc)
      corpus_in = argv[++i];
    else if (arg == "--hrefs" && i + 1 < argc)
      hrefs_out = argv[++i];
    else if (arg == "--seconds" && i + 1 < argc)
      seconds = std::stod(argv[++i]);
    else if (arg == "--generated" && i + 1 < argc)
      generated = std::stoul(argv[++i]);
    else
      return usage();
  }

  if (!corpus_out.empty()) {
    // Only entries that parse (with a base that parses) are written, so that
    // every timed entry is a parse rather than an early failure.
    std::ofstream out(corpus_out);
    std::size_t kept = 0, total = 0;
    for (const auto& entry : bench::build_corpus(QUORVIN_TESTDATA_DIR, generated)) {
      ++total;
      auto parsed = entry.base ? Url::parse_with_base(entry.input, *entry.base) : Url::parse(entry.input);
      if (!parsed) continue;
      ++kept;
      out << nlohmann::json{{"input", entry.input}, {"base", entry.base ? nlohmann::json(*entry.base) : nullptr}}.dump(
                 -1, ' ', false, nlohmann::json::error_handler_t::replace)
          << "\n";
    }
    std::fprintf(stderr, "corpus: %zu of %zu entries parse\n", kept, total);
    return 0;
  }
  if (corpus_in.empty()) return usage();

  std::vector<bench::CorpusEntry> corpus;
  std::ifstream in(corpus_in);
  for (std::string line; std::getline(in, line);) {
    const auto item = nlohmann::json::parse(line);
    corpus.push_back({item["input"].get<std::string>(),
                      item["base"].is_string() ? std::optional(item["base"].get<std::string>()) : std::nullopt});
  }
  // Bases are parsed once, as a caller holding a document URL would.
  std::vector<std::optional<Url>> bases;
  for (const auto& entry : corpus) {
    if (!entry.base) {
      bases.emplace_back();
      continue;
    }
    auto base = Url::parse(*entry.base);
    if (!base) {
      std::fprintf(stderr, "corpus base does not parse: %s\n", entry.base->c_str());
      return 1;
    }
    bases.emplace_back(std::move(*base));
  }
  if (!hrefs_out.empty()) {
    // The same text as the timed loop produces, so that a faster parser
    // is only accepted with the baseline's results.
    std::ofstream out(hrefs_out);
    for (std::size_t i = 0; i < corpus.size(); ++i) {
      auto url = Url::parse(corpus[i].input, bases[i] ? &*bases[i] : nullptr);
      out << nlohmann::json(url ? url->href() : std::string("(failed: ") + url.error() + ")")
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          << "\n";
    }
    return 0;
  }
  std::size_t failed = 0;
  const double parse_rate = rate(corpus.size(), seconds, [&] {
    for (std::size_t i = 0; i < corpus.size(); ++i) {
      auto url = Url::parse(corpus[i].input, bases[i] ? &*bases[i] : nullptr);
      if (url)
        g_sink = g_sink + url->href().size();
      else
        ++failed;
    }
  });
  if (failed) {
    std::fprintf(stderr, "%zu corpus entries failed to parse; the corpus must hold parsed entries only\n", failed);
    return 1;
  }

  // The permission check's own compiler, for the service origin.
  const auto pattern = compile_remote_pattern("https://localhost:8443");
  if (!pattern) {
    std::fprintf(stderr, "pattern: %s\n", pattern.error().c_str());
    return 1;
  }
  const double pattern_rate = rate(kPages.size(), seconds, [&] {
    for (const auto& page : kPages) g_sink = g_sink + pattern->test(page);
  });

  std::printf(
      "%s\n",
      nlohmann::json{{"entries", corpus.size()}, {"url_per_second", parse_rate}, {"pattern_per_second", pattern_rate}}
          .dump()
          .c_str());
  return 0;
}
