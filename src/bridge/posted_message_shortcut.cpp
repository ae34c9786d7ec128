#include "bridge/posted_message_shortcut.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/outside_json.h"
#include "bridge/bridge_names.h"
#include "bridge/delivery_key.h"

namespace quorvin {
namespace {

// The four bytes JSON counts as whitespace, as the general reader does.
constexpr bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the envelope's tokens left to right. Every reader gives nullopt (or
// false) for anything outside the narrow forms it knows, which sends the
// whole text to the general reader.
class EnvelopeCursor {
 public:
  explicit EnvelopeCursor(std::string_view text) : text_(text) {}

  bool take(char expected) {
    skip_whitespace();
    if (at_ == text_.size() || text_[at_] != expected) return false;
    ++at_;
    return true;
  }

  bool at_end() {
    skip_whitespace();
    return at_ == text_.size();
  }

  // A string of printable ASCII without escapes, read without its quotes.
  std::optional<std::string_view> plain_string() {
    if (!take('"')) return std::nullopt;
    const std::size_t start = at_;
    for (; at_ < text_.size(); ++at_) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') return text_.substr(start, at_++ - start);
      if (c == '\\' || c < 0x20 || c >= 0x80) return std::nullopt;
    }
    return std::nullopt;
  }

  // A decimal of at most ten digits without a leading zero, up to
  // 4294967295: the only way JSON.stringify writes a 32-bit id.
  std::optional<std::uint32_t> plain_u32() {
    skip_whitespace();
    const std::size_t start = at_;
    std::uint64_t value = 0;
    while (at_ < text_.size() && is_ascii_digit(text_[at_]) && at_ - start < 11) {
      value = value * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
      ++at_;
    }
    const std::size_t digits = at_ - start;
    if (digits == 0 || digits > 10 || (digits > 1 && text_[start] == '0') || value > 0xFFFFFFFFull) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
  }

  std::optional<bool> boolean() {
    skip_whitespace();
    for (const bool value : {true, false}) {
      const std::string_view word = value ? "true" : "false";
      if (text_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return value;
      }
    }
    return std::nullopt;
  }

  // The text of the next value, found by its brackets and quotes only: the
  // general reader then reads exactly that text, so whether it is JSON at
  // all is still its decision.
  std::optional<std::string_view> value_text() {
    skip_whitespace();
    const std::size_t start = at_;
    if (at_ == text_.size()) return std::nullopt;
    const char first = text_[at_];
    if (first == '"') {
      ++at_;
      if (!skip_string_rest()) return std::nullopt;
    } else if (first == '{' || first == '[') {
      if (!skip_nested()) return std::nullopt;
    } else {
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && !is_json_whitespace(text_[at_])) ++at_;
    }
    if (at_ == start) return std::nullopt;
    return text_.substr(start, at_ - start);
  }

 private:
  void skip_whitespace() {
    while (at_ < text_.size() && is_json_whitespace(text_[at_])) ++at_;
  }

  // After an opening quote: up to and past the closing one.
  bool skip_string_rest() {
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (at_ == text_.size()) return false;
        ++at_;
      }
    }
    return false;
  }

  // From an opening bracket to past the bracket that closes it.
  bool skip_nested() {
    std::size_t depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') {
        if (!skip_string_rest()) return false;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

enum Field : unsigned {
  CmdField = 1u << 0,
  CallbackField = 1u << 1,
  ErrorField = 1u << 2,
  PayloadField = 1u << 3,
  InvokeKeyField = 1u << 4,
  OptionsField = 1u << 5,
  DeliveryKeyField = 1u << 6,
};
constexpr unsigned kRequiredFields = CmdField | CallbackField | ErrorField | PayloadField | InvokeKeyField;

std::optional<Field> field_named(std::string_view name) {
  if (name == "cmd") return CmdField;
  if (name == "callback") return CallbackField;
  if (name == "error") return ErrorField;
  if (name == "payload") return PayloadField;
  if (name == bridge_names::kInvokeKeyField) return InvokeKeyField;
  if (name == "options") return OptionsField;
  if (name == kDeliveryKeyField) return DeliveryKeyField;
  return std::nullopt;
}

// `{}` or `{"customProtocolIpcBlocked": <boolean>}`, the options the bridge
// script sends for a call without headers. The flag itself changes nothing
// on this side.
bool read_flag_only_options(EnvelopeCursor& in) {
  if (!in.take('{')) return false;
  if (in.take('}')) return true;
  auto name = in.plain_string();
  return name == "customProtocolIpcBlocked" && in.take(':') && in.boolean() && in.take('}');
}

bool read_plain_string(EnvelopeCursor& in, std::string& into) {
  auto text = in.plain_string();
  if (text) into = *text;
  return text.has_value();
}

bool read_plain_u32(EnvelopeCursor& in, std::uint32_t& into) {
  auto id = in.plain_u32();
  if (id) into = *id;
  return id.has_value();
}

bool read_member(EnvelopeCursor& in, unsigned& seen, InvokeRequest& call) {
  auto name = in.plain_string();
  if (!name || !in.take(':')) return false;
  auto field = field_named(*name);
  // A repeated member is left to the general reader, whose rule (the last
  // one counts) this reader has no need to copy.
  if (!field || (seen & *field) != 0) return false;
  seen |= *field;
  switch (*field) {
    case CmdField:
      return read_plain_string(in, call.cmd);
    case InvokeKeyField:
      return read_plain_string(in, call.invoke_key);
    case DeliveryKeyField:
      if (!read_plain_string(in, call.delivery_key)) return false;
      call.delivery_key = delivery_key_or_none(call.delivery_key);
      return true;
    case CallbackField:
      return read_plain_u32(in, call.callback);
    case ErrorField:
      return read_plain_u32(in, call.error);
    case OptionsField:
      return read_flag_only_options(in);
    case PayloadField: {
      auto text = in.value_text();
      if (!text) return false;
      // The payload sits one level inside the envelope, so it gets one
      // level less than a whole message.
      auto payload = parse_outside_json(*text, kMaxJsonDepth - 1);
      if (!payload) return false;
      call.body = std::move(payload).value();
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<InvokeRequest> read_posted_message_shortcut(std::string_view text) {
  EnvelopeCursor in(text);
  if (!in.take('{')) return std::nullopt;
  InvokeRequest call;
  unsigned seen = 0;
  do {
    if (!read_member(in, seen, call)) return std::nullopt;
  } while (in.take(','));
  if (!in.take('}') || !in.at_end() || (seen & kRequiredFields) != kRequiredFields) return std::nullopt;
  return call;
}

}  // namespace quorvin
