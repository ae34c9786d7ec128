// Which document of a web view is the current one. Every commit of a new
// document (a reload, a navigation) moves its web view to a new epoch, so
// anything made for a page can tell, from any thread, that its page is gone.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace quorvin {

class DocumentEpochs {
 public:
  // Any thread. The epoch of the document now shown in web view `label`.
  std::uint64_t current(std::string_view label) const;

  // Main thread (the page bridge, at each commit). A new document replaced
  // the one before in web view `label`.
  void advance(std::string_view label);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::uint64_t, std::less<>> epochs_;
};

}  // namespace quorvin
