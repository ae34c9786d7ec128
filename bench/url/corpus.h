// The benchmark corpus: the shared conformance inputs plus generated web
// addresses of the shapes a desktop shell sees (origins, app paths, query
// strings, fragments, a few international domain names and IP hosts).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvin::bench {

struct CorpusEntry {
  std::string input;
  std::optional<std::string> base;
};

// Any thread. Deterministic for a given count.
std::vector<CorpusEntry> build_corpus(const std::string& testdata_dir, std::size_t generated);

}  // namespace quorvin::bench
