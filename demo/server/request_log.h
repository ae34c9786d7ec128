// One line per request, flushed at once, so that a test watching the file
// sees a request as soon as its response has left.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/result.h"

namespace quorvin::demo {

class RequestLog {
 public:
  // An empty path writes to standard output; otherwise the file is appended to.
  // Main thread only.
  static Result<RequestLog> open(const std::string& path);

  // Writes "METHOD PATH" plus "?QUERY" when the request had a query (even an
  // empty one). query may be null. Main thread only.
  void record(const char* method, const char* path, const char* query);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const {
      if (file && file != stdout) std::fclose(file);
    }
  };
  explicit RequestLog(std::FILE* file) : file_(file) {}
  std::unique_ptr<std::FILE, FileCloser> file_;
};

}  // namespace quorvin::demo
