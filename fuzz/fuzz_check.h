// What every fuzz target shares: splitting an input into text fields, and a
// check that stops the run with a readable report when an invariant breaks
// (libFuzzer then saves the input that broke it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::fuzz {

// Inputs are text fields separated by newlines, so that seeds are readable
// and can be written by hand; a missing field is empty.
inline std::vector<std::string_view> fields(const std::uint8_t* data, std::size_t size, std::size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    auto newline = rest.find('\n');
    if (newline == std::string_view::npos) break;
    out.push_back(rest.substr(0, newline));
    rest.remove_prefix(newline + 1);
  }
  out.push_back(rest);
  out.resize(count);
  return out;
}

[[noreturn]] inline void broken(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n%s\n", file, line, what, detail.c_str());
  std::abort();
}

}  // namespace quorvin::fuzz

#define FUZZ_CHECK(condition, detail)                                                  \
  do {                                                                                 \
    if (!(condition)) ::quorvin::fuzz::broken(__FILE__, __LINE__, #condition, detail); \
  } while (0)
