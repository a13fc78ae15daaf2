/*
 * Checks how a reply's body becomes UTF-8 text: finding the charset in the content type,
 * converting the bytes by it, and doing both on a reply fetched from a local server. Bytes that
 * cannot be converted become the replacement character U+FFFD, which is EF BF BD in UTF-8.
 */
#include "zelvane/net/reply_text.h"

#include <gtest/gtest.h>

#include "zelvane/net_test_support/test_server.h"

namespace zelvane::net {
namespace {

TEST(DeclaredCharset, ReadsTheParameterOfTheMediaType) {
  struct Row {
    const char* content_type;
    std::optional<std::string> charset;
  };
  // The parameter's name matches in any case, and quotes and trailing spaces are dropped from its
  // value. An empty value counts as none, and "charsets" must not match as a longer form of the
  // name.
  const Row rows[] = {
      {"text/plain; charset=utf-8", "utf-8"},
      {"text/html;CHARSET=\"ISO-8859-1\"", "ISO-8859-1"},
      {"application/json; boundary=x; charset=windows-1252 ", "windows-1252"},
      {"application/json", std::nullopt},
      {"text/plain; charset=", std::nullopt},
      {"text/plain; charsets=utf-8", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.content_type);
    EXPECT_EQ(declared_charset(row.content_type), row.charset);
  }
}

TEST(DecodeText, ByTheDeclaredCharsetWithReplacementForBadBytes) {
  struct Row {
    const char* name;
    std::string_view body;
    const char* content_type;
    const char* text;
  };
  // A bad byte must not swallow its neighbours. In "a\xFF\xC3z", C3 opens a sequence that z does
  // not continue, so FF and C3 give one replacement each and z stays. A lone Shift_JIS lead byte
  // at the end, 82, also gives one.
  const Row rows[] = {
      {"no charset is UTF-8", "caf\xC3\xA9", "application/json", "caf\xC3\xA9"},
      {"bad UTF-8 bytes, one each", "a\xFF\xC3z", "text/plain; charset=UTF-8", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"Latin-1", "caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"windows-1252 quotes", "\x93hi\x94", "text/html; charset=windows-1252", "\xE2\x80\x9Chi\xE2\x80\x9D"},
      {"Shift_JIS, a bad byte inside", "\x82\xA0\xFF\x82\xA2", "text/plain; charset=Shift_JIS",
       "\xE3\x81\x82\xEF\xBF\xBD\xE3\x81\x84"},
      {"cut off at the end", "ok\x82", "text/plain; charset=Shift_JIS", "ok\xEF\xBF\xBD"},
      {"an unknown charset reads as UTF-8", "caf\xC3\xA9\xFF", "text/plain; charset=x-no-such",
       "caf\xC3\xA9\xEF\xBF\xBD"},
      {"empty", "", "text/plain; charset=ISO-8859-1", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_text(row.body, row.content_type), row.text);
  }
}

TEST(DecodeText, LongBodiesPassTheConversionBufferWhole) {
  // Each E9 byte becomes the two bytes C3 A9, so 100,000 bytes grow to 200,000. The last two are
  // checked as well, since a lost or split character at the end would show there.
  const std::string latin(100'000, '\xE9');
  const std::string text = decode_text(latin, "text/plain; charset=latin1");
  EXPECT_EQ(text.size(), 200'000u);
  EXPECT_EQ(text.substr(199'998), "\xC3\xA9");
}

TEST(ReplyText, UsesTheRepliesOwnContentType) {
  TestServer server;
  server.http().Get("/latin", [](const httplib::Request&, httplib::Response& res) {
    // The E9 bytes are not valid UTF-8 here, so the expected text comes out only if the charset in
    // the reply's header is used.
    res.set_content("\xE9t\xE9", "text/plain; charset=ISO-8859-1");
  });
  server.start();
  const auto reply = exchange({.url = server.url("/latin")});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply_text(*reply), "\xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace zelvane::net
