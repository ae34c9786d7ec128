// Temporary until the matcher lands.
#include "base/url/url_pattern.h"

namespace quorvin {

struct UrlPattern::Impl {
  std::string empty;
};
Result<UrlPatternInit> UrlPatternInit::parse_constructor_string(std::string_view, std::optional<std::string_view>) {
  return fail("not implemented yet");
}
Result<UrlPattern> UrlPattern::create(const UrlPatternInit&, UrlPatternOptions) { return fail("not implemented yet"); }
Result<UrlPattern> UrlPattern::create(std::string_view, std::optional<std::string_view>, UrlPatternOptions) {
  return fail("not implemented yet");
}
bool UrlPattern::test(const Url&) const { return false; }
bool UrlPattern::test(std::string_view, std::optional<std::string_view>) const { return false; }
bool UrlPattern::test(const UrlPatternInit&) const { return false; }
std::optional<UrlPatternResult> UrlPattern::exec(const Url&) const { return {}; }
std::optional<UrlPatternResult> UrlPattern::exec(std::string_view, std::optional<std::string_view>) const { return {}; }
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit&) const { return {}; }
const std::string& UrlPattern::protocol() const { return impl_->empty; }
const std::string& UrlPattern::username() const { return impl_->empty; }
const std::string& UrlPattern::password() const { return impl_->empty; }
const std::string& UrlPattern::hostname() const { return impl_->empty; }
const std::string& UrlPattern::port() const { return impl_->empty; }
const std::string& UrlPattern::pathname() const { return impl_->empty; }
const std::string& UrlPattern::search() const { return impl_->empty; }
const std::string& UrlPattern::hash() const { return impl_->empty; }
bool UrlPattern::has_regexp_groups() const { return false; }
UrlPattern::UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::UrlPattern(const UrlPattern&) = default;
UrlPattern& UrlPattern::operator=(const UrlPattern&) = default;
UrlPattern::~UrlPattern() = default;

}  // namespace quorvin
