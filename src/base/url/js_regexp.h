// ECMAScript regular expressions (with the "u"/"v" flag semantics URL
// patterns ask for) on top of PCRE2. PCRE2 in UTF mode without UCP already
// matches code points and keeps \d, \w and \b ASCII-only as ECMAScript does;
// the few remaining differences (".", "\s", \u escapes for surrogate pairs)
// are rewritten before compiling.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvin::url_detail {

class JsRegExp {
 public:
  // Any thread. Fails with PCRE2's message when the source does not compile.
  static Result<JsRegExp> compile(std::string_view source, bool ignore_case);

  // Any thread (the compiled code is read-only; match data is per call).
  // On a match, fills `groups` (when given) with captures 1..n, nullopt for
  // groups that did not participate.
  bool match(std::string_view subject, std::vector<std::optional<std::string>>* groups) const;

 private:
  struct Code;
  std::shared_ptr<Code> code_;
};

// Any thread. The PCRE2 source equivalent of an ECMAScript source, or the
// reason it is not a valid ECMAScript ("v" flag) regular expression.
Result<std::string> translate_js_regexp(std::string_view source);

}  // namespace quorvin::url_detail
