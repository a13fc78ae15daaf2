// The servers' replies read as records: the forms, the refusals and the place
// each message names; the timed-list readers; the health record.
#include "zelvane/net/reply_reading.h"

#include <gtest/gtest.h>

#include "zelvane/desktop/local_clients/embeddings.h"
#include "zelvane/desktop/local_clients/narration_segments.h"
#include "zelvane/desktop/local_clients/server_health.h"
#include "zelvane/desktop/local_clients/transcription.h"

namespace zelvane::desktop::local_clients {
namespace {

// One row of a table-driven case: a reply body and the exact error text it must give. The same
// shape serves both the timed-list and the embedding readers, and an empty message marks a row
// that must be accepted.
struct ReaderRow {
  const char* text;
  const char* message;  // empty: reads
};

// The column in each message depends on the kind of refusal. A value of the wrong type is placed
// at its first character, a missing field at the closing brace, a duplicate at the closing quote
// of the second key. In the row with two "start" keys the second one spans columns 25 to 31, hence
// 31. Too many elements are placed at the end of the last one that was wanted: in ["Hi",0,1,2]
// that is the 1 at column 10.
TEST(TimedLists, SegmentsOfNarrationInBothFormsAndEveryRefusal) {
  // The second accepted row shows that keys may come in any order and that unknown ones are
  // skipped whatever their value, while the "Text" row shows that key names are case-sensitive.
  const ReaderRow rows[] = {
      {R"([{"text":"Hi","start":0,"end":1.5},["Yo",1.5,2]])", ""},
      {R"( [ {"end":1,"start":0,"text":"x","confidence":0.9,"end_ms":[1,1]} ] )", ""},
      {R"({"text":"Hi"})", "invalid type: map, expected a sequence at line 1 column 1"},
      {R"([{"text":"Hi","start":0}])", "missing field `end` at line 1 column 24"},
      {R"([{"text":"Hi","start":0,"start":1,"end":2}])", "duplicate field `start` at line 1 column 31"},
      {"[{\"text\":\"Hi\",\n \"start\":\"0\",\"end\":1}]",
       "invalid type: string \"0\", expected f64 at line 2 column 10"},
      {R"([["Hi",0]])", "invalid length 2, expected struct TtsSegment with 3 elements at line 1 column 9"},
      {R"([["Hi",0,1,2]])", "trailing characters at line 1 column 10"},
      {R"([null])", "invalid type: null, expected struct TtsSegment at line 1 column 2"},
      {R"([{"Text":"Hi","start":0,"end":1}])", "missing field `text` at line 1 column 32"},
      {R"([] x)",
       "syntax error while parsing value - invalid literal; last read: '[] x'; expected end of input at line 1 column 4"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto read = read_tts_segment_timings(row.text);
    if (*row.message == '\0') {
      ASSERT_TRUE(read.has_value()) << read.error();
    } else {
      // Asserted rather than expected, because error() may only be asked of a result that holds no
      // value.
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), row.message);
    }
  }
  // The table checks only that this text reads, so it is read once more for its values. The second
  // segment comes from the array form, where position alone decides: text, start, end.
  const auto read = read_tts_segment_timings(R"([{"text":"Hi","start":0,"end":1.5},["Yo",1.5,2]])").value();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].text, "Yo");
  EXPECT_EQ(read[1].start, 1.5);
  // Written as the integer 2 in the reply, so whole numbers are accepted where a floating-point
  // time is wanted.
  EXPECT_EQ(read[1].end, 2.0);
}

// Words are optional in both forms: an array may stop after three elements and an object may leave
// the key out. Inside one list the two forms can be mixed, for segments and for their words alike.
TEST(TimedLists, TranscriptSegmentsTakeTheirWordsOrNone) {
  const auto segments = read_transcribe_segments(
      R"([["Hello",0,1.5],{"text":"a b","start":2,"end":3,"words":[["a",2,2.5],{"text":"b","start":2.5,"end":3}]}])");
  ASSERT_TRUE(segments.has_value()) << segments.error();
  ASSERT_EQ(segments->size(), 2u);
  EXPECT_TRUE((*segments)[0].words.empty());
  ASSERT_EQ((*segments)[1].words.size(), 2u);
  EXPECT_EQ((*segments)[1].words[1].text, "b");

  // The message speaks of 4 elements although three are enough, since the struct has four fields
  // and only the last may be absent.
  EXPECT_EQ(read_transcribe_segments(R"([["Hello",0]])").error(),
            "invalid length 2, expected struct TranscribeSegmentJson with 4 elements at line 1 column 12");
  // The fourth element, the empty word list, closes at column 16, and that is the place named for
  // the surplus 5.
  EXPECT_EQ(read_transcribe_segments(R"([["Hello",0,1,[],5]])").error(), "trailing characters at line 1 column 16");
  // A word's key is "text": one written "word" lacks it.
  EXPECT_EQ(read_transcribe_words(R"([{"word":"a","start":0,"end":1}])").error(),
            "missing field `text` at line 1 column 31");
  EXPECT_EQ(read_transcribe_segments(R"([{"text":"a","start":0,"end":1,"words":{}}])").error(),
            "invalid type: map, expected a sequence at line 1 column 40");
}

// Numbers are not converted between kinds for "dim": 1.0 and 1e2 are refused although both are
// whole, and the latter is reported in its parsed form, 100.0. The vectors are more lenient and
// take integers such as -1 as f32. A null inside a vector is placed at column 15, the bracket
// opening the outer list, not at the null itself.
TEST(EmbedReply, KindsKeptApart) {
  const ReaderRow rows[] = {
      {R"({"embeddings":[[0.5,-1,2]],"dim":3,"model":"x"})", ""},
      {R"([[[1]],1])", ""},
      {R"({"embeddings":[[0.5,null]],"dim":2})", "invalid type: null, expected f32 at line 1 column 15"},
      {R"({"embeddings":[],"dim":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 24"},
      {R"({"embeddings":[],"dim":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 24"},
      {R"({"embeddings":[],"dim":1e2})", "invalid type: floating point `100.0`, expected u64 at line 1 column 24"},
      {R"({"embeddings":[]})", "missing field `dim` at line 1 column 17"},
      {R"({"embeddings":[],"dim":1,"dim":2})", "duplicate field `dim` at line 1 column 30"},
      {R"({"embeddings":[],"dim":1} {})",
       "syntax error while parsing value - unexpected '{'; expected end of input at line 1 column 27"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto read = read_embed_result(row.text);
    if (*row.message == '\0') {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), row.message);
    }
  }
  // Past the f32 range: infinite, answered as null; the rest in its shortest f32 text.
  const auto wide = read_embed_result(R"({"embeddings":[[0.1,1e39,-0.0,3,16777217]],"dim":5})").value();
  // Each value shows one effect of narrowing to f32. 1e39 exceeds the largest finite f32, about
  // 3.4e38. 16777217 is 2^24 + 1, which f32 cannot hold, so it becomes 16777216. The sign of -0.0
  // survives, and 3 gains a decimal point.
  std::string out;
  append_embed_result_json(out, wide);
  EXPECT_EQ(out, R"({"embeddings":[[0.1,null,-0.0,3.0,16777216.0]],"dim":5})");
}

TEST(HealthReply, FiveFieldsAndTheArrayOfFourOrFive) {
  // Wraps a body in a complete 200 reply, so that the cases below differ in the body alone.
  const auto read = [](std::string body) {
    net::Response reply;
    reply.status = 200;
    reply.body = std::move(body);
    reply.message_url = "http://127.0.0.1:1/health";
    return health_status_from_response(std::move(reply));
  };
  const HealthStatus loaded{"ok", true, false, std::nullopt, false};
  EXPECT_EQ(read(R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":false})").value(), loaded);
  // An unknown key is skipped, and an explicit null for model_dir equals leaving it out.
  EXPECT_EQ(read(R"({"gpu":"x","status":"ok","text_model_loaded":true,"vision_model_loaded":false,"model_dir":null})")
                .value(),
            loaded);
  // With four elements the fifth field, text_model_ever_loaded, falls back to false.
  EXPECT_EQ(read(R"(["ok",true,false,null])").value(), loaded);
  EXPECT_EQ(read(R"(["ok",true,false,"/m",true])").value(), (HealthStatus{"ok", true, false, "/m", true}));
  // In turn: an array one short, a required key missing, a number for a boolean, a duplicate key,
  // an array one too long, and text that is no JSON. The message is the same for each and names no
  // place, unlike the list readers.
  for (const char* bad : {R"(["ok",true,false])", R"({"status":"ok","text_model_loaded":true})",
                          R"({"status":"ok","text_model_loaded":1,"vision_model_loaded":false})",
                          R"({"status":"ok","status":"ok","text_model_loaded":true,"vision_model_loaded":false})",
                          R"(["ok",true,false,null,false,1])", "not json"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(read(bad).error(), "error decoding response body");
  }
  // A body that ended early is reported as a reading error with the address, and not as a decoding
  // error, even though the status is 200.
  net::Response cut;
  cut.status = 200;
  cut.body_end = net::BodyEnd::cut_short;
  cut.message_url = "http://127.0.0.1:1/health";
  EXPECT_EQ(health_status_from_response(std::move(cut)).error(),
            "error reading response body for url (http://127.0.0.1:1/health)");

  // The writer puts out all five fields, with null for an absent model_dir, even when the reply it
  // was read from had only three.
  std::string out;
  append_health_status_json(out, loaded);
  EXPECT_EQ(out, R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":false,"model_dir":null,)"
                 R"("text_model_ever_loaded":false})");
}

// Writing back normalises the reply: keys take a fixed order, segments given as arrays become
// objects, whole numbers gain ".0" and the unknown "x" is dropped. The audio text passes through
// unchanged.
TEST(SegmentsReply, TheWholeResultReadAndWrittenBack) {
  const std::string body =
      R"({"engine":"kokoro","segments":[["a",0,1.25]],"duration_seconds":2,"content_type":"audio/wav","data":"UklGRg==","x":[1]})";
  const auto read = read_tts_segments_result(body);
  ASSERT_TRUE(read.has_value()) << read.error();
  std::string out;
  append_tts_segments_result_json(out, *read);
  EXPECT_EQ(out, R"({"data":"UklGRg==","content_type":"audio/wav","duration_seconds":2.0,)"
                 R"("segments":[{"text":"a","start":0.0,"end":1.25}],"engine":"kokoro"})");
  // The line count runs over the newlines of the body: the closing brace, where the missing field
  // is noticed, stands alone on the sixth line.
  EXPECT_EQ(read_tts_segments_result("{\n  \"data\": \"x\",\n  \"content_type\": \"a\",\n  \"duration_seconds\": 1,\n"
                                     "  \"segments\": []\n}")
                .error(),
            "missing field `engine` at line 6 column 1");
}

}  // namespace
}  // namespace zelvane::desktop::local_clients
