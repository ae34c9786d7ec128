// Answers that the JSON writer refuses (text that is not valid UTF-8) reach
// the page as a rejection carrying the writer's message, over either
// transport, instead of throwing out of the command.
#include <gtest/gtest.h>

#include "bridge/ipc_scheme.h"
#include "shell/invocation.h"

namespace quorvin {
namespace {

std::string header(const SchemeResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

struct AnswerCase {
  const char* what;
  InvokeResponse (*make)(const nlohmann::json&);
  nlohmann::json value;
  InvokeResponse::Kind kind;
  std::string json_text;
};

TEST(AnswerWriting, TextThatIsNotUtf8BecomesTheWritersRejection) {
  const AnswerCase cases[] = {
      {"a Latin-1 home folder as a success", InvokeResponse::ok, "/home/caf\xe9", InvokeResponse::Kind::Failure,
       R"("[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xE9")"},
      {"deep inside an object",
       InvokeResponse::ok,
       {{"paths", {"ok", "bad\xff"}}},
       InvokeResponse::Kind::Failure,
       R"("[json.exception.type_error.316] invalid UTF-8 byte at index 3: 0xFF")"},
      {"a rejection whose own text is not UTF-8", InvokeResponse::error, "no such file: caf\xe9s",
       InvokeResponse::Kind::Failure, R"("[json.exception.type_error.316] invalid UTF-8 byte at index 18: 0x73")"},
      {"valid UTF-8 passes unchanged", InvokeResponse::ok, "/home/caf\xc3\xa9", InvokeResponse::Kind::JsonSuccess,
       "\"/home/caf\xc3\xa9\""},
      {"a valid rejection stays a rejection", InvokeResponse::error, "nope", InvokeResponse::Kind::Failure,
       R"("nope")"},
  };
  for (const auto& c : cases) {
    InvokeResponse answer = c.make(c.value);
    EXPECT_EQ(answer.kind, c.kind) << c.what;
    EXPECT_EQ(answer.json_text, c.json_text) << c.what;

    // Over the scheme: status 200, the failure header and the text as body.
    SchemeResponse response = ipc_response(answer);
    EXPECT_EQ(response.status, 200) << c.what;
    EXPECT_EQ(header(response, "Quorvin-Response"), c.kind == InvokeResponse::Kind::Failure ? "error" : "ok") << c.what;
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.json_text) << c.what;
  }
}

}  // namespace
}  // namespace quorvin
