#include "update/url_text.h"

#include <curl/curl.h>

#include <memory>

namespace quorvin {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

Result<std::string> parse_absolute_url(std::string_view text) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return fail("out of memory");
  std::string input(text);
  if (input.find('\0') != std::string::npos) return fail("invalid URL: embedded NUL");
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return fail(std::string("invalid URL: ") + curl_url_strerror(rc));
  char* raw = nullptr;
  rc = curl_url_get(url.get(), CURLUPART_URL, &raw, 0);
  std::unique_ptr<char, CurlStringDeleter> serialised(raw);
  if (rc != CURLUE_OK) return fail(std::string("invalid URL: ") + curl_url_strerror(rc));
  return std::string(serialised.get());
}

}  // namespace quorvin
