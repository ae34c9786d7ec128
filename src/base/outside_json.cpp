#include "base/outside_json.h"

#include <vector>

namespace quorvin {
namespace {

using json = nlohmann::json;

// Builds the value as the library's own reader would, but counts the depth
// as it goes and stops the parse at the first level past the limit, so a
// deep value never exists in memory at all.
class BoundedBuilder : public nlohmann::json_sax<json> {
 public:
  BoundedBuilder(json& root, std::size_t max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t& value) override { return add(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& name) override {
    pending_key_ = &(*stack_.back())[std::move(name)];
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Places `value` where the reader is: the root, the next array element,
  // or the member whose key came last. Returns where it went.
  json* place(json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *pending_key_ = std::move(value);
    return pending_key_;
  }

  bool add(json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(json&& container) {
    if (stack_.size() >= max_depth_) {
      error_ = json_too_deep_text();
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }

  json& root_;
  std::size_t max_depth_;
  std::vector<json*> stack_;
  json* pending_key_ = nullptr;
  std::string error_;
};

}  // namespace

std::string json_too_deep_text() { return "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"; }

Result<nlohmann::json> parse_outside_json(std::string_view text, std::size_t max_depth) {
  json value;
  BoundedBuilder builder(value, max_depth);
  try {
    if (json::sax_parse(text, &builder)) return value;
  } catch (const json::exception& error) {
    // The reader reports its faults to the builder; this only guards
    // against one it raises on its own.
    return fail(error.what());
  }
  return fail(builder.error());
}

}  // namespace quorvin
