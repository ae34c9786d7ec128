// Throughput of the URL parser (parse + href) and of URL Pattern test() for
// the permission check's pattern, each printed with a ratio against a
// baseline measured in the same run:
//   - parse: a plain copy of every input string (the floor any parser must
//     pay) and, when the run script supplies it, Node.js's built-in URL;
//   - pattern: std::regex (ECMAScript grammar) matching the same origin on
//     the raw text, and urlpattern-polyfill in Node.js when installed.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/url/url.h"
#include "base/url/url_pattern.h"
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

void print_row(const char* what, double value, double baseline, const char* baseline_name) {
  std::printf("%-44s %12.0f /s   ratio %.2fx vs %s\n", what, value, value / baseline, baseline_name);
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus_out, node_results;
  double seconds = 1.0;
  std::size_t generated = 10000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--write-corpus" && i + 1 < argc) corpus_out = argv[++i];
    else if (arg == "--node-results" && i + 1 < argc) node_results = argv[++i];
    else if (arg == "--seconds" && i + 1 < argc) seconds = std::stod(argv[++i]);
    else if (arg == "--generated" && i + 1 < argc) generated = std::stoul(argv[++i]);
    else {
      std::fprintf(stderr, "usage: url_bench [--write-corpus FILE] [--node-results FILE] [--seconds S]\n");
      return 2;
    }
  }
  const auto corpus = bench::build_corpus(QUORVIN_TESTDATA_DIR, generated);
  if (!corpus_out.empty()) {
    std::ofstream out(corpus_out);
    for (const auto& entry : corpus)
      out << nlohmann::json{{"input", entry.input}, {"base", entry.base ? nlohmann::json(*entry.base) : nullptr}}
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          << "\n";
    std::printf("wrote %zu corpus entries to %s\n", corpus.size(), corpus_out.c_str());
    return 0;
  }

  // Bases are parsed once, as a caller holding a document URL would.
  std::vector<std::optional<Url>> bases;
  for (const auto& entry : corpus) {
    if (entry.base) {
      auto base = Url::parse(*entry.base);
      bases.push_back(base ? std::optional<Url>(std::move(*base)) : std::nullopt);
    } else {
      bases.push_back(std::nullopt);
    }
  }
  std::printf("corpus: %zu URLs (%zu generated), %.1f s per figure\n\n", corpus.size(), generated, seconds);

  const double copy_rate = rate(corpus.size(), seconds, [&] {
    for (const auto& entry : corpus) {
      std::string copy = entry.input;
      g_sink = g_sink + copy.size();
    }
  });
  const double parse_rate = rate(corpus.size(), seconds, [&] {
    for (std::size_t i = 0; i < corpus.size(); ++i) {
      auto url = Url::parse(corpus[i].input, bases[i] ? &*bases[i] : nullptr);
      if (url) g_sink = g_sink + url->href().size();
    }
  });

  // The permission check's pattern for the service origin.
  auto init = UrlPatternInit::parse_constructor_string("https://localhost:8443");
  init->pathname = "*";
  init->search = "*";
  init->hash = "*";
  const auto pattern = UrlPattern::create(*init);
  if (!pattern) {
    std::fprintf(stderr, "pattern: %s\n", pattern.error().c_str());
    return 1;
  }
  const std::vector<std::string> pages = {
      "https://localhost:8443/",
      "https://localhost:8443/app/inbox?folder=1#top",
      "https://localhost:8443/app/settings/profile",
      "https://LOCALHOST:8443/a/../b",
      "https://localhost:8444/",
      "https://evil.example/https://localhost:8443/",
      "http://localhost:8443/",
      "https://localhost:8443/very/long/path/with/many/segments/and?query=string&x=1",
  };
  std::vector<Url> parsed_pages;
  for (const auto& page : pages) parsed_pages.push_back(*Url::parse(page));
  const std::regex naive("^https://localhost:8443(?:[/?#].*)?$", std::regex::ECMAScript | std::regex::icase);

  const double regex_rate = rate(pages.size(), seconds, [&] {
    for (const auto& page : pages) g_sink = g_sink + std::regex_match(page, naive);
  });
  const double test_text_rate = rate(pages.size(), seconds, [&] {
    for (const auto& page : pages) g_sink = g_sink + pattern->test(page);
  });
  const double test_url_rate = rate(parsed_pages.size(), seconds, [&] {
    for (const auto& page : parsed_pages) g_sink = g_sink + pattern->test(page);
  });

  print_row("parse+href (URLs)", parse_rate, copy_rate, "string copy");
  print_row("string copy baseline", copy_rate, copy_rate, "string copy");
  print_row("pattern test(text) incl. parse", test_text_rate, regex_rate, "std::regex on raw text");
  print_row("pattern test(Url) pre-parsed", test_url_rate, regex_rate, "std::regex on raw text");
  print_row("std::regex baseline", regex_rate, regex_rate, "std::regex on raw text");

  if (!node_results.empty()) {
    std::ifstream file(node_results);
    std::stringstream contents;
    contents << file.rdbuf();
    const auto node = nlohmann::json::parse(contents.str(), nullptr, false);
    if (!node.is_discarded()) {
      std::printf("\nNode.js %s, same corpus, same run:\n", node.value("version", "?").c_str());
      if (node.contains("url_per_second")) {
        const double value = node["url_per_second"];
        print_row("Node.js URL parse+href", value, value, "Node.js URL");
        print_row("ours parse+href", parse_rate, value, "Node.js URL");
      }
      if (node.contains("pattern_per_second")) {
        const double value = node["pattern_per_second"];
        const std::string name = node.value("pattern_impl", "URLPattern");
        print_row(("Node.js " + name + " test(text)").c_str(), value, value, name.c_str());
        print_row("ours test(text)", test_text_rate, value, name.c_str());
      }
    }
  }
  return 0;
}
