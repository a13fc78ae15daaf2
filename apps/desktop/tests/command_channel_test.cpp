/*
 * Pins the small helpers between a request and the command router: which content type means raw
 * bytes, which headers are passed on, how a body becomes a JSON payload, and which status and type
 * go with an answer kind. The tests call the helpers directly, without a router, so they share no
 * state and need no order.
 */
#include "zelvane/desktop/router/command_channel.h"

#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zelvane::desktop {
namespace {

TEST(CommandChannel, RawBodiesAreTheOctetStreamType) {
  struct Case {
    std::string_view type;
    bool raw;
  };
  // Case and parameters after the semicolon do not matter, but a leading blank or a shortened
  // subtype is no match.
  for (const Case c : {Case{"application/octet-stream", true}, Case{"Application/Octet-Stream", true},
                       Case{"application/octet-stream; charset=binary", true}, Case{"application/json", false},
                       Case{"application/octet", false}, Case{"", false}, Case{" application/octet-stream", false}}) {
    SCOPED_TRACE(std::string(c.type));
    EXPECT_EQ(is_raw_channel_body(c.type), c.raw);
  }
}

TEST(CommandChannel, OnlyTheChannelsHeadersTravelLowerCased) {
  std::map<std::string, std::string> headers;
  keep_channel_header(headers, "X-Zelvane-Project-Id", "p%201");
  keep_channel_header(headers, "x-zelvane-first-chunk", "1");
  keep_channel_header(headers, "Content-Type", "application/octet-stream");
  keep_channel_header(headers, "X-Other", "x");
  // The dash belongs to the prefix, so this name is dropped; values pass unchanged, as `p%201`
  // stays undecoded.
  keep_channel_header(headers, "x-zelvane", "no dash after the prefix");
  EXPECT_EQ(headers,
            (std::map<std::string, std::string>{{"x-zelvane-first-chunk", "1"}, {"x-zelvane-project-id", "p%201"}}));
}

TEST(CommandChannel, JsonBodiesAreReadOnceAndABadOneIsRefusedBeforeRouting) {
  // An empty body stands for an empty object, so a command can be sent without one.
  auto empty = channel_json_payload("editor_undo", "");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->text(), "{}");
  auto object = channel_json_payload("editor_undo", R"({"args":{"projectId":"p"}})");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->member("args"), R"({"projectId":"p"})");
  auto bad = channel_json_payload("editor_undo", "{");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, AnswerKind::rejected);
  // Only the part naming the command is fixed here, not the wording after it.
  EXPECT_TRUE(bad.error().text.starts_with("invalid JSON payload for command editor_undo: ")) << bad.error().text;
}

TEST(CommandChannel, EachAnswerKindHasItsStatusAndType) {
  EXPECT_EQ(channel_answer_form(AnswerKind::json).status, 200);
  EXPECT_EQ(channel_answer_form(AnswerKind::json).content_type, "application/json");
  EXPECT_EQ(channel_answer_form(AnswerKind::bytes).status, 200);
  EXPECT_EQ(channel_answer_form(AnswerKind::bytes).content_type, "application/octet-stream");
  EXPECT_EQ(channel_answer_form(AnswerKind::rejected).status, 400);
  EXPECT_EQ(channel_answer_form(AnswerKind::rejected).content_type, "application/json");
}

}  // namespace
}  // namespace zelvane::desktop
