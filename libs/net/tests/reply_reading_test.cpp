// A reply read as a record: both forms, every refusal and the place each
// message names, on two small records of the test's own.
#include "zelvane/net/reply_reading.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvane::net {
namespace {
struct Span {
  std::string text{};
  double start = 0;
  double end = 0;
};
// The last member keeps its default when the reply leaves it out.
struct Status {
  std::string status{};
  std::optional<std::string> dir{};
  bool loaded = false;
};
}  // namespace
}  // namespace zelvane::net

namespace zelvane::project_model {
namespace {
using net::Span;
using net::Status;
// The order matters: the array form has no names, so ["Yo",1.5,2] fills text, start and end by
// position, and writing uses the same order. With each field Required, a missing one is refused.
constexpr Field<Span> kSpanFields[] = {
    field<&Span::text>("text", Presence::Required),
    field<&Span::start>("start", Presence::Required),
    field<&Span::end>("end", Presence::Required),
};
constexpr RecordDesc<Span> kSpanDesc{"Span", kSpanFields};
// `dir` may be null and `loaded` may be left out, in which case it stays false. `loaded` stands
// last because an array can drop fields from its end alone.
constexpr Field<Status> kStatusFields[] = {
    field<&Status::status>("status", Presence::Required),
    field<&Status::dir>("dir", Presence::OptionalWrittenNull),
    field<&Status::loaded>("loaded", Presence::Defaulted),
};
constexpr RecordDesc<Status> kStatusDesc{"Status", kStatusFields};
}  // namespace
// Gives both records the codecs that reading and writing go through. The 2 for Status is the
// fewest elements its array form may have: ["ok",null] reads and ["ok"] is refused. Span gives no
// number and needs all three.
ZELVANE_REPLY_CODEC(Span, kSpanDesc)
ZELVANE_REPLY_CODEC(Status, kStatusDesc, 2)
}  // namespace zelvane::project_model

namespace zelvane::net {
namespace {

struct ReplyCase {
  const char* text;
  const char* message;  // empty: reads
};

TEST(ReadReply, BothFormsEveryRefusalAndItsPlace) {
  // Columns count from 1, and the place depends on the refusal. A missing field points at the
  // closing brace (column 24 in the row without `end`), a duplicate at the end of the second key
  // (31), a wrong type at the start of the value, and a surplus element at the last one accepted
  // (10, the 1 before the extra 2). Unknown keys such as "other" are skipped, and names are
  // matched by case, so "Text" leaves `text` missing.
  const ReplyCase rows[] = {
      {R"([{"text":"Hi","start":0,"end":1.5},["Yo",1.5,2]])", ""},
      {R"( [ {"end":1,"start":0,"text":"x","other":{"a":[1]}} ] )", ""},
      {R"([])", ""},
      {R"({"text":"Hi"})", "invalid type: map, expected a sequence at line 1 column 1"},
      {R"([{"text":"Hi","start":0}])", "missing field `end` at line 1 column 24"},
      {R"([{"text":"Hi","start":0,"start":1,"end":2}])", "duplicate field `start` at line 1 column 31"},
      {"[{\"text\":\"Hi\",\n \"start\":\"0\",\"end\":1}]",
       "invalid type: string \"0\", expected f64 at line 2 column 10"},
      {R"([["Hi",0]])", "invalid length 2, expected struct Span with 3 elements at line 1 column 9"},
      {R"([["Hi",0,1,2]])", "trailing characters at line 1 column 10"},
      {R"([["Hi",0,"1"]])", "invalid type: string \"1\", expected f64 at line 1 column 10"},
      {R"([null])", "invalid type: null, expected struct Span at line 1 column 2"},
      {R"([{"Text":"Hi","start":0,"end":1}])", "missing field `text` at line 1 column 32"},
      {R"([] x)",
       "syntax error while parsing value - invalid literal; last read: '[] x'; expected end of input at line 1 column 4"},
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto read = read_reply<std::vector<Span>>(row.text);
    // The row's text is expected to read, so a failure prints the error it gave.
    if (*row.message == '\0') {
      ASSERT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), row.message);
    }
  }
  // The table checks just that good replies read. This reads its first row again to check the
  // values from the object form and the array form side by side.
  const auto read = read_reply<std::vector<Span>>(R"([{"text":"Hi","start":0,"end":1.5},["Yo",1.5,2]])").value();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].text, "Hi");
  EXPECT_EQ(read[0].end, 1.5);
  EXPECT_EQ(read[1].text, "Yo");
  EXPECT_EQ(read[1].start, 1.5);
  EXPECT_EQ(read[1].end, 2.0);
}

TEST(ReadReply, AShorterArrayKeepsTheDefaultsOfItsLastFields) {
  const auto two = read_reply<Status>(R"(["ok",null])");
  ASSERT_TRUE(two.has_value()) << two.error();
  EXPECT_EQ(two->status, "ok");
  EXPECT_FALSE(two->dir.has_value());
  EXPECT_FALSE(two->loaded);
  const auto three = read_reply<Status>(R"(["ok","/m",true])").value();
  EXPECT_EQ(three.dir, "/m");
  EXPECT_TRUE(three.loaded);
  // The object form keeps the default too when the key is absent.
  EXPECT_FALSE(read_reply<Status>(R"({"status":"ok","dir":null})").value().loaded);
  // The length named is all the fields, though two would do.
  EXPECT_EQ(read_reply<Status>(R"(["ok"])").error(),
            "invalid length 1, expected struct Status with 3 elements at line 1 column 6");
  // Column 15 is the last letter of `true`, the third and last element that Status takes.
  EXPECT_EQ(read_reply<Status>(R"(["ok",null,true,1])").error(), "trailing characters at line 1 column 15");
}

TEST(ReadReply, WritesBackInDeclarationOrder) {
  std::string out;
  project_model::Codec<Span>::write_text(Span{"a", 0, 1.25}, out);
  // A whole number in a double field is written with a fraction, so 0 becomes 0.0.
  EXPECT_EQ(out, R"({"text":"a","start":0.0,"end":1.25})");
}

}  // namespace
}  // namespace zelvane::net
