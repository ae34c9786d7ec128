/*
 * Checks the rules that decide which event names are accepted and which listeners hear an
 * emission. Names go through one yes-or-no test, while targets are parsed from tagged JSON,
 * written back, and matched as listener against emission. The cases are tables of independent rows
 * with no shared state, so rows can be added or reordered freely.
 */
#include <gtest/gtest.h>

#include "bridge/event_name.h"
#include "bridge/event_target.h"

namespace quorvin {
namespace {

// The rule works on characters, not bytes: letters and digits of any script pass, as do - / : and
// _, while spaces, other punctuation, control characters, emoji and ill-formed UTF-8 fail. The
// empty name is valid.
TEST(EventName, FollowsTheNamingRule) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"deep-link://new-url", true},
      {"quorvin-shell://resize", true},
      {"a/b:c_d-e", true},
      {"événement", true},     // accented letters
      {"наименование", true},  // other scripts
      {"名前", true},
      {"x٣", true},  // Arabic-Indic digit
      {"Ⅻ", true},   // letter number
      {"a b", false},
      {"a.b", false},
      {"a'b", false},
      {"a\"b", false},
      {"a\\b", false},
      {"a\nb", false},
      {"a<b", false},
      {"a)b", false},
      {"emoji😀", false},
      {"\xff\xfe", false},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
}

// Equality covers the label too, so the App row shows that a label sent with a kind that has none
// is dropped and not stored.
TEST(EventTarget, ParsesTheTaggedForms) {
  using Kind = EventTarget::Kind;
  EXPECT_EQ(*parse_event_target({{"kind", "Any"}}), (EventTarget{Kind::Any, ""}));
  EXPECT_EQ(*parse_event_target({{"kind", "App"}, {"label", "ignored"}}), (EventTarget{Kind::App, ""}));
  EXPECT_EQ(*parse_event_target({{"kind", "WebviewWindow"}, {"label", "main"}}),
            (EventTarget{Kind::WebviewWindow, "main"}));
  // A label is demanded for a kind that uses one, and its absence has a text of its own, distinct
  // from a missing or unknown kind.
  EXPECT_EQ(parse_event_target({{"kind", "Window"}}).error(), "missing field `label`");
  EXPECT_EQ(parse_event_target({{"label", "main"}}).error(), "missing field `kind`");
  EXPECT_EQ(parse_event_target({{"kind", "Everyone"}}).error(),
            "unknown variant `Everyone`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
            "`WebviewWindow`");
  EXPECT_EQ(parse_event_target("main").error(),
            "invalid type: string \"main\", expected internally tagged enum EventTarget");
  // Writing is the reverse of parsing: the label appears for Window and is left out for Any, not
  // written as an empty string.
  EXPECT_EQ(to_json(EventTarget::window("main")), (nlohmann::json{{"kind", "Window"}, {"label", "main"}}));
  EXPECT_EQ(to_json(EventTarget::any()), (nlohmann::json{{"kind", "Any"}}));
}

TEST(EventTarget, MatchesListenersByTheTargetRule) {
  using Kind = EventTarget::Kind;
  // An empty optional means everyone, which is not the same as an emission addressed to Any: an
  // App listener hears the first and not the second.
  const std::optional<EventTarget> everyone;
  // The label defaults to empty so that two targets of a kind without labels compare equal.
  auto t = [](Kind kind, const char* label = "") { return EventTarget{kind, label}; };
  struct Case {
    EventTarget listener;
    std::optional<EventTarget> emission;
    bool heard;
  };
  const Case cases[] = {
      // A listener for Any hears everything.
      {t(Kind::Any), everyone, true},
      {t(Kind::Any), t(Kind::Webview, "other"), true},
      {t(Kind::Any), t(Kind::App), true},
      // An emission to everyone reaches every listener.
      {t(Kind::App), everyone, true},
      {t(Kind::Window, "main"), everyone, true},
      // AnyLabel reaches window, web-view and pair listeners of that label.
      {t(Kind::Window, "main"), t(Kind::AnyLabel, "main"), true},
      {t(Kind::Webview, "main"), t(Kind::AnyLabel, "main"), true},
      {t(Kind::WebviewWindow, "main"), t(Kind::AnyLabel, "main"), true},
      {t(Kind::Window, "other"), t(Kind::AnyLabel, "main"), false},
      {t(Kind::App), t(Kind::AnyLabel, "main"), false},
      {t(Kind::AnyLabel, "main"), t(Kind::AnyLabel, "main"), false},
      // Any other address needs an equal target.
      {t(Kind::Window, "main"), t(Kind::Window, "main"), true},
      {t(Kind::Window, "main"), t(Kind::Webview, "main"), false},
      {t(Kind::Window, "main"), t(Kind::Window, "other"), false},
      {t(Kind::App), t(Kind::App), true},
      {t(Kind::App), t(Kind::Any), false},
      {t(Kind::AnyLabel, "main"), t(Kind::Window, "main"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listener_matches(c.listener, c.emission), c.heard)
        << to_json(c.listener) << " <- " << (c.emission ? to_json(*c.emission).dump() : "everyone");
  }
}

}  // namespace
}  // namespace quorvin
