/*
 * Writes each request as one line to a stream that the log object holds for its lifetime.
 */
#include "request_log.h"

#include <cerrno>
#include <cstring>

namespace quorvin::demo {

Result<RequestLog> RequestLog::open(const std::string& path) {
  // The closer skips stdout, so destroying this log leaves it open for other output.
  if (path.empty()) return RequestLog(stdout);
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (!file) return fail("cannot open log file '" + path + "': " + std::strerror(errno));
  return RequestLog(file);
}

void RequestLog::record(const char* method, const char* path, const char* query) {
  std::string line = std::string(method) + " " + path;
  if (query) line += std::string("?") + query;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), file_.get());
  std::fflush(file_.get());
}

}  // namespace quorvin::demo
