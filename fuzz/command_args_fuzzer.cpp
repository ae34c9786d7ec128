// Decoding of command arguments from whatever JSON a page sends: every
// argument type, required and optional, and the error texts they give.
// Input: argument name \n JSON body.
#include "bridge/command_args.h"
#include "fuzz_check.h"

namespace {

template <class T>
void decode(const quorvin::Invocation& call, std::string_view name) {
  auto required = quorvin::arg<T>(call, name);
  auto optional = quorvin::optional_arg<T>(call, name);
  const nlohmann::json* given = quorvin::find_arg(call, name);
  FUZZ_CHECK(static_cast<bool>(required) == (given && quorvin::detail::ArgType<T>::accepts(*given)), std::string(name));
  // Absent or null is fine for an optional argument; anything else decodes
  // the same way as the required one.
  if (!given || given->is_null()) {
    FUZZ_CHECK(optional && !optional->has_value(), std::string(name));
  } else {
    FUZZ_CHECK(static_cast<bool>(optional) == static_cast<bool>(required), std::string(name));
  }
  // Refusals reach the page as JSON text.
  if (!required) (void)nlohmann::json(required.error()).dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto f = quorvin::fuzz::fields(data, size, 2);
  auto body = nlohmann::json::parse(f[1].begin(), f[1].end(), nullptr, false);
  if (body.is_discarded()) return 0;
  quorvin::Invocation call;
  call.command = "fuzz";
  call.full_command = "plugin:fuzz|fuzz";
  call.body = body;
  // Commands name their arguments with ASCII literals.
  const std::string_view name = f[0];
  for (unsigned char c : name) {
    if (c > 0x7F) return 0;
  }
  decode<bool>(call, name);
  decode<std::string>(call, name);
  decode<std::uint32_t>(call, name);
  decode<std::uint64_t>(call, name);
  decode<std::int64_t>(call, name);
  decode<double>(call, name);
  decode<nlohmann::json>(call, name);
  decode<std::vector<std::string>>(call, name);
  decode<std::vector<std::uint8_t>>(call, name);
  decode<std::map<std::string, std::string>>(call, name);
  return 0;
}
