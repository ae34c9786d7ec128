#include "shell/page_call.h"

#include <nlohmann/json.hpp>

namespace quorvin {
namespace {

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

}  // namespace

std::string page_call_script(const PageCall& call) {
  std::string script = "window";
  // Property names are ours, but are quoted as JSON all the same, so that no
  // name can end the expression.
  for (const auto& name : call.path) script += "[" + nlohmann::json(name).dump() + "]";
  return script + "(" + joined(call.json_arguments) + ");";
}

std::string page_call_arguments(const PageCall& call) { return "[" + joined(call.json_arguments) + "]"; }

}  // namespace quorvin
