// Temporary: lets code against the public headers link while the parser and
// matcher land.
#include "base/url/percent_encoding.h"
#include "base/url/url.h"
#include "base/url/url_pattern.h"

namespace quorvin {

// Fails instead of handing back an empty Url, so a caller takes its error branch and can't mistake
// a blank record for a parsed address.
Result<Url> Url::parse(std::string_view, const Url*) { return fail("not implemented yet"); }
Result<Url> Url::parse_with_base(std::string_view, std::string_view) { return fail("not implemented yet"); }
// Agrees with parse(), which fails for every input here.
bool Url::can_parse(std::string_view, const Url*) { return false; }
std::string Url::href() const { return {}; }
std::string Url::protocol() const { return {}; }
std::string Url::host() const { return {}; }
std::string Url::hostname() const { return {}; }
std::string Url::port() const { return {}; }
std::string Url::pathname() const { return {}; }
std::string Url::search() const { return {}; }
std::string Url::hash() const { return {}; }
std::string Url::origin() const { return {}; }
bool Url::is_special() const { return false; }
// An empty optional means "no default port", and that is the answer even for "http".
std::optional<std::uint16_t> Url::default_port(std::string_view) { return {}; }
// Reports the failure to the caller and leaves the object as it was. The void setters below drop
// their value without a sign.
Result<void> Url::set_href(std::string_view) { return fail("not implemented yet"); }
void Url::set_protocol(std::string_view) {}
void Url::set_username(std::string_view) {}
void Url::set_password(std::string_view) {}
void Url::set_host(std::string_view) {}
void Url::set_hostname(std::string_view) {}
void Url::set_port(std::string_view) {}
void Url::set_pathname(std::string_view) {}
void Url::set_search(std::string_view) {}
void Url::set_hash(std::string_view) {}
bool Url::equals_ignoring_fragment(const Url&) const { return false; }
Result<std::string> parse_host(std::string_view, bool) { return fail("not implemented yet"); }
Result<std::string> domain_to_ascii(std::string_view, bool) { return fail("not implemented yet"); }
bool in_percent_encode_set(unsigned char, PercentEncodeSet) { return true; }
std::string percent_encode(std::string_view, PercentEncodeSet, bool) { return {}; }
// Leaves the output string as it was, so text that a caller appended before and after this call
// ends up adjacent.
void percent_encode_append(std::string&, std::string_view, PercentEncodeSet, bool) {}
std::string percent_decode(std::string_view) { return {}; }

// The string getters below return references, so they need an object that outlives the call. This
// one empty string serves all eight of them.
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
// The three test() overloads say "no match", in line with the exec() overloads, which return an
// empty optional for the same arguments.
bool UrlPattern::test(const Url&) const { return false; }
bool UrlPattern::test(std::string_view, std::optional<std::string_view>) const { return false; }
bool UrlPattern::test(const UrlPatternInit&) const { return false; }
std::optional<UrlPatternResult> UrlPattern::exec(const Url&) const { return {}; }
std::optional<UrlPatternResult> UrlPattern::exec(std::string_view, std::optional<std::string_view>) const { return {}; }
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit&) const { return {}; }
// The reference points into the shared Impl and stays valid while some pattern still holds it.
// impl_ must not be null here, which rules out calling a getter on a moved-from pattern.
const std::string& UrlPattern::protocol() const { return impl_->empty; }
const std::string& UrlPattern::username() const { return impl_->empty; }
const std::string& UrlPattern::password() const { return impl_->empty; }
const std::string& UrlPattern::hostname() const { return impl_->empty; }
const std::string& UrlPattern::port() const { return impl_->empty; }
const std::string& UrlPattern::pathname() const { return impl_->empty; }
const std::string& UrlPattern::search() const { return impl_->empty; }
const std::string& UrlPattern::hash() const { return impl_->empty; }
bool UrlPattern::has_regexp_groups() const { return false; }
// Takes the pointer by value and moves it on, so handing over a temporary costs no extra reference
// count.
UrlPattern::UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
// A copy shares the Impl rather than duplicating it. Impl is const behind the pointer, so no copy
// can change what another one reads.
UrlPattern::UrlPattern(const UrlPattern&) = default;
UrlPattern& UrlPattern::operator=(const UrlPattern&) = default;
UrlPattern::~UrlPattern() = default;

}  // namespace quorvin
