// Decoding a command's arguments into its struct in one call: the texts
// pages get for each kind of bad argument, what an optional field leaves
// alone, and which refusal wins when several arguments are wrong.
#include <gtest/gtest.h>

#include "bridge/command_args.h"

namespace quorvin {
namespace {

using nlohmann::json;

// Each member stands for one kind of binding. The starting values differ from what valid() sends
// (flag empty against true, scale 1.5 against 2), so a test can tell a field that was written from
// one that was left alone.
struct Sample {
  std::string name;
  std::uint32_t count = 0;
  std::optional<bool> flag;
  double scale = 1.5;  // optional, kept when absent or null
  json extra;          // required, any value
};

// The order here matters: decoding reports the first listed field that fails, so moving an entry
// changes the expected text wherever several arguments are wrong or missing. scale is a plain
// double yet bound as optional, so its value when absent comes from the struct's own initializer.
const ArgFields<Sample> kSampleFields = {
    required("name", &Sample::name),   required("count", &Sample::count), optional("flag", &Sample::flag),
    optional("scale", &Sample::scale), required("extra", &Sample::extra),
};

// Takes any InvokeBody, so a test can pass raw bytes as well as JSON. The two names differ on
// purpose: the expected texts quote `sample`, which shows that refusals use the short command and
// not full_command.
Invocation call_with(InvokeBody body) {
  Invocation call;
  call.command = "sample";
  call.full_command = "plugin:test|sample";
  call.body = std::move(body);
  return call;
}

// A body that decodes without error, from which the bad ones are made by a single change. scale is
// sent as the integer 2, so a whole number must also be accepted for a double.
json valid() { return {{"name", "n"}, {"count", 3}, {"flag", true}, {"scale", 2}, {"extra", {1}}}; }

// Replaces the value under the key, or adds the key if valid() lacks it. A null value stays
// present in the body, unlike with without().
json changed(const std::string& key, const json& value) {
  json body = valid();
  body[key] = value;
  return body;
}

json without(const std::string& key) {
  json body = valid();
  body.erase(key);
  return body;
}

TEST(DecodeArgs, ReadsEveryField) {
  auto args = decode_args(call_with(valid()), kSampleFields);
  // The streamed text is evaluated only when the assertion fails, so error() is not read from a
  // successful result.
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->name, "n");
  EXPECT_EQ(args->count, 3u);
  EXPECT_EQ(args->flag, true);
  EXPECT_EQ(args->scale, 2.0);
  EXPECT_EQ(args->extra, json::array({1}));
}

// The JSON object rows have one fault each, so the field named in the text is the one that was
// changed. A body that is an array or raw bytes has no keys at all, so the first required field
// listed, name, is reported as missing.
TEST(DecodeArgs, RefusesWithThePagesTexts) {
  struct Case {
    const char* what;
    InvokeBody body;
    const char* error;
  };
  const Case cases[] = {
      {"required absent", without("count"),
       "invalid args `count` for command `sample`: command sample missing required key count"},
      {"required of the wrong type", changed("name", 5),
       "invalid args `name` for command `sample`: invalid type: integer `5`, expected a string"},
      {"null for a required field", changed("name", nullptr),
       "invalid args `name` for command `sample`: invalid type: null, expected a string"},
      {"out of range", changed("count", -1),
       "invalid args `count` for command `sample`: invalid type: integer `-1`, expected u32"},
      {"optional of the wrong type", changed("flag", "yes"),
       "invalid args `flag` for command `sample`: invalid type: string \"yes\", expected a boolean"},
      {"optional with a default, wrong type", changed("scale", "big"),
       "invalid args `scale` for command `sample`: invalid type: string \"big\", expected f64"},
      {"any value, absent", without("extra"),
       "invalid args `extra` for command `sample`: command sample missing required key extra"},
      {"not an object", json::array({1}),
       "invalid args `name` for command `sample`: command sample missing required key name"},
      {"raw bytes", Bytes{1, 2}, "invalid args `name` for command `sample`: command sample missing required key name"},
  };
  for (const auto& c : cases) {
    auto args = decode_args(call_with(c.body), kSampleFields);
    // Stops the test at the first row that decodes, because error() on the next line needs a
    // failed result.
    ASSERT_FALSE(args) << c.what;
    EXPECT_EQ(args.error(), c.error) << c.what;
  }
}

// valid() carries flag true and scale 2, so an empty flag and a scale of 1.5 can only come from
// the struct's own defaults.
TEST(DecodeArgs, AbsentOrNullLeavesAnOptionalFieldAlone) {
  for (const json& body : {without("flag"), changed("flag", nullptr)}) {
    auto args = decode_args(call_with(body), kSampleFields);
    ASSERT_TRUE(args) << args.error();
    EXPECT_FALSE(args->flag.has_value()) << body.dump();
  }
  for (const json& body : {without("scale"), changed("scale", nullptr)}) {
    auto args = decode_args(call_with(body), kSampleFields);
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args->scale, 1.5) << body.dump();
  }
}

// For a field of type json only the presence of the key counts, so null is stored as the value.
// The same null for name is a type error, and leaving extra out is still refused.
TEST(DecodeArgs, NullIsAValueForARequiredAnyValueField) {
  auto args = decode_args(call_with(changed("extra", nullptr)), kSampleFields);
  ASSERT_TRUE(args) << args.error();
  EXPECT_TRUE(args->extra.is_null());
}

// Three arguments are wrong: count is a string, flag is a number and extra is missing. name
// passes, so count, second in kSampleFields, gives the answer before flag (third) and extra
// (fifth) matter. The order of the changes below plays no part.
TEST(DecodeArgs, TheFirstFieldListedThatFailsIsTheAnswer) {
  json body = valid();
  body.erase("extra");
  body["flag"] = 1;
  body["count"] = "many";
  auto args = decode_args(call_with(body), kSampleFields);
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error(), "invalid args `count` for command `sample`: invalid type: string \"many\", expected u32");
}

// A field read by the command's own reader: the reader's text is the
// answer, and an optional one is not asked about an absent or null value.
struct Named {
  std::string word;
  std::optional<std::string> other;
};

// Reads the argument as a string first, so a missing key or wrong type keeps the standard text,
// and only then applies its own rule. An empty string passes, because the loop has nothing to
// reject.
Result<std::string> lower_case_word(const Invocation& call, std::string_view name) {
  auto word = arg<std::string>(call, name);
  if (!word) return word;
  for (char c : *word) {
    // Stops at the first character outside a to z: "aBc" fails at B. Bytes of non-ASCII letters
    // fail as well, whether char is signed or not.
    if (c < 'a' || c > 'z') return fail("`" + std::string(name) + "` must be a lower-case word");
  }
  return word;
}

TEST(DecodeArgs, FieldsWithTheirOwnReader) {
  // The same reader serves both members: its string result goes straight into word and is wrapped
  // for the optional other.
  const ArgFields<Named> fields = {required("word", &Named::word, lower_case_word),
                                   optional("other", &Named::other, lower_case_word)};
  struct Case {
    json body;
    const char* error;  // null: decodes
  };
  // The row with a null other must decode even though lower_case_word would refuse null as not a
  // string, which shows that the reader was skipped.
  const Case cases[] = {
      {{{"word", "abc"}}, nullptr},
      {{{"word", "abc"}, {"other", nullptr}}, nullptr},
      {{{"word", "abc"}, {"other", "de"}}, nullptr},
      {json::object(), "invalid args `word` for command `sample`: command sample missing required key word"},
      {{{"word", "aBc"}}, "`word` must be a lower-case word"},
      {{{"word", "abc"}, {"other", "X"}}, "`other` must be a lower-case word"},
      {{{"word", "abc"}, {"other", 1}},
       "invalid args `other` for command `sample`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto args = decode_args(call_with(c.body), fields);
    if (!c.error) {
      EXPECT_TRUE(args) << c.body.dump() << ": " << args.error();
    } else {
      ASSERT_FALSE(args) << c.body.dump();
      EXPECT_EQ(args.error(), c.error) << c.body.dump();
    }
  }
  // The table checks only whether rows decode, so this call checks that the values read reach
  // their members.
  auto args = decode_args(call_with(json{{"word", "abc"}, {"other", "de"}}), fields);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->word, "abc");
  EXPECT_EQ(args->other, "de");
}

// Answers of a handler made by `with_args`.
class Recorder : public Responder {
 public:
  // Stays empty until a response is delivered, so a handler that never answers can be told from
  // one that does.
  std::optional<InvokeResponse> answer;

 protected:
  void deliver(InvokeResponse response) override { answer = std::move(response); }
};

TEST(WithArgs, RefusesBeforeTheCommandRunsAndHandsItTheDecodedStruct) {
  int runs = 0;
  // Only two of Sample's members are listed, so count, scale and extra are not asked for and keep
  // their initial values.
  CommandHandler handler = with_args({required("name", &Sample::name), optional("flag", &Sample::flag)},
                                     [&runs](const Invocation& call, const Sample& args) {
                                       ++runs;
                                       call.resolve(args.name + (args.flag.value_or(false) ? "!" : ""));
                                     });
  // The local shared pointer keeps the recorder alive beside the call, so the answer can be read
  // once the handler returns. This relies on the handler answering before it returns.
  auto answer = [&handler](json body) {
    Invocation call = call_with(std::move(body));
    auto recorder = std::make_shared<Recorder>();
    call.responder = recorder;
    handler(call);
    return recorder->answer.value_or(InvokeResponse::error("no answer"));
  };
  // The "no answer" fallback is a failure too, so the kind alone would not prove a refusal; the
  // text compared below does.
  auto refused = answer({{"flag", true}});
  EXPECT_EQ(refused.kind, InvokeResponse::Kind::Failure);
  EXPECT_EQ(json::parse(refused.json_text),
            "invalid args `name` for command `sample`: command sample missing required key name");
  EXPECT_EQ(runs, 0);
  // flag is true, so the command appends "!" to the decoded name and "n" becomes "n!". The count
  // of one run shows that the refused call before it never reached the command.
  auto resolved = answer({{"name", "n"}, {"flag", true}});
  EXPECT_EQ(resolved.kind, InvokeResponse::Kind::JsonSuccess);
  EXPECT_EQ(json::parse(resolved.json_text), "n!");
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace quorvin
