// URL parsing with and without a base, the href round trip (what the parser
// writes, it reads back unchanged) and the setters.
// Input: input \n base \n setter index (one byte) \n setter value.
#include "base/url/url.h"
#include "fuzz_check.h"

using quorvin::Url;

namespace {

void check_round_trip(const Url& url, const std::string& context) {
  const std::string href = url.href();
  auto again = Url::parse(href);
  FUZZ_CHECK(again, context + "\nhref " + href + " does not parse: " + (again ? "" : again.error()));
  FUZZ_CHECK(again->href() == href, context + "\nhref " + href + " reparses as " + again->href());
  FUZZ_CHECK(url.protocol() == url.scheme() + ":", href);
  FUZZ_CHECK(url.search().empty() || url.search()[0] == '?', href);
  FUZZ_CHECK(url.hash().empty() || url.hash()[0] == '#', href);
  FUZZ_CHECK(href.starts_with(url.protocol()), href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto f = quorvin::fuzz::fields(data, size, 4);
  const std::string_view input = f[0];
  const std::string_view base_text = f[1];
  const std::string input_text(input);

  auto alone = Url::parse(input);
  FUZZ_CHECK(Url::can_parse(input) == static_cast<bool>(alone), input_text);
  if (alone) check_round_trip(*alone, "input " + input_text);

  auto base = Url::parse(base_text);
  if (!base) return 0;
  check_round_trip(*base, "base " + std::string(base_text));
  auto relative = Url::parse(input, &*base);
  FUZZ_CHECK(Url::can_parse(input, &*base) == static_cast<bool>(relative), input_text);
  // An absolute input means the same with or without a base, unless it
  // names the base's own scheme ("https:x" against an https base is relative).
  if (alone && relative && alone->scheme() != base->scheme()) {
    FUZZ_CHECK(alone->href() == relative->href(), input_text);
  }
  if (!relative) return 0;
  check_round_trip(*relative, "input " + input_text + " against " + std::string(base_text));

  Url changed = *relative;
  const std::string_view value = f[3];
  const int setter = f[2].empty() ? 0 : static_cast<unsigned char>(f[2][0]) % 10;
  switch (setter) {
    case 0:
      changed.set_protocol(value);
      break;
    case 1:
      changed.set_username(value);
      break;
    case 2:
      changed.set_password(value);
      break;
    case 3:
      changed.set_host(value);
      break;
    case 4:
      changed.set_hostname(value);
      break;
    case 5:
      changed.set_port(value);
      break;
    case 6:
      changed.set_pathname(value);
      break;
    case 7:
      changed.set_search(value);
      break;
    case 8:
      changed.set_hash(value);
      break;
    case 9: {
      auto set = changed.set_href(value);
      auto parsed = Url::parse(value);
      FUZZ_CHECK(static_cast<bool>(set) == static_cast<bool>(parsed), std::string(value));
      break;
    }
  }
  check_round_trip(
      changed, "after setter " + std::to_string(setter) + " with " + std::string(value) + " on " + relative->href());
  return 0;
}
