// media-index.json: its written form and its reading rules.

#include "zelvane/media_store/media_index.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::media_store {
namespace {

// Pins the exact text written for media-index.json and the reader's verdict on well-formed, odd
// and broken input. The first test fills a manifest, compares its text character by character,
// then reads that text back to see what survives. The second runs a table of texts through
// media_manifest_from_json and looks for a fragment of each error, then checks a repeated asset id
// and the array form of a single entry. parse() only supplies the nested JSON value for the first
// test, from a literal known to be valid.
project_model::JsonValue parse(std::string_view text) { return project_model::parse_json_text(text).value(); }

TEST(MediaIndexFile, WrittenIndentedInFieldOrderWithOmissions) {
  MediaManifest manifest;
  // Differs from the default of 1, so the read-back check shows that the version really came from
  // the text.
  manifest.version = 7;
  MediaManifestEntry e;
  e.id = "a1";
  e.name = "Clip.mp4";
  e.type = "video";
  e.size = 12;
  // Too large for 32 bits, so a narrowing on either way would show.
  e.last_modified = 1700000000000;
  e.fps = 30.0;
  e.local_path = "/p/a1.mp4";
  e.quorval_asset_id = -5;
  // Set but empty, which is written as []; the optional fields left unset here do not appear in
  // the text at all.
  e.search_query = std::vector<std::string>{};
  // JSON has no NaN, so it is written as null, and null reads back as absent.
  e.duration = std::numeric_limits<double>::quiet_NaN();
  // Given with b before a; the expected text has a first, so member order inside the backup is not
  // kept.
  e.edit_backup = project_model::JsonBox(parse(R"({"b":1,"a":[true]})"));
  manifest.assets.emplace("a1", e);
  // Whole floats keep their fraction: fps is written as 30.0, not 30.
  EXPECT_EQ(media_manifest_text(manifest), R"({
  "version": 7,
  "assets": {
    "a1": {
      "id": "a1",
      "name": "Clip.mp4",
      "type": "video",
      "size": 12,
      "lastModified": 1700000000000,
      "duration": null,
      "fps": 30.0,
      "localPath": "/p/a1.mp4",
      "quorvalAssetId": -5,
      "searchQuery": [],
      "editBackup": {
        "a": [
          true
        ],
        "b": 1
      }
    }
  }
})");
  // Read back: the non-finite float is absent, the rest unchanged.
  auto back = media_manifest_from_json(media_manifest_text(manifest));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->version, 7u);
  const auto& r = back->assets.at("a1");
  EXPECT_FALSE(r.duration);
  EXPECT_EQ(r.quorval_asset_id, -5);
  ASSERT_TRUE(r.search_query);
  EXPECT_TRUE(r.search_query->empty());
  EXPECT_EQ(MediaManifest{}.version, 1u);
  MediaManifest empty;
  EXPECT_EQ(media_manifest_text(empty), "{\n  \"version\": 1,\n  \"assets\": {}\n}");
}

TEST(MediaIndexFile, ReadingRules) {
  // Enough fields for a valid entry, left without braces so that a row can append further members,
  // such as a duplicate or an out-of-range number.
  const std::string entry = R"("id":"a","name":"n","type":"video","size":1,"lastModified":2,"localPath":"/x")";
  struct Row {
    std::string text;
    std::string error;  // empty: reads
  };
  // Numbers sit just past their limits: width 4294967296 is 2^32, and quorvalAssetId
  // 9223372036854775808 is 2^63. The nesting rows count the three enclosing objects too: 125
  // brackets make depth 128, which is refused, while 124 make 127, which reads. An unknown member
  // is ignored, but a known one given twice is an error.
  const Row rows[] = {
      {"", "unexpected end of input"},
      {"   ", "unexpected end of input; expected '[', '{', or a literal at line 1 column 4"},
      {"\xEF\xBB\xBF{\"version\":1,\"assets\":{}}", "expected value at line 1 column 1"},
      {R"({"assets":{}})", "missing field `version`"},
      {R"({"version":1.0,"assets":{}})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"version":7,"assets":{}})", ""},
      {R"([1,{}])", ""},
      {R"([1])", "invalid length 1"},
      {R"({"version":1,"assets":null})", "invalid type: null"},
      {R"({"version":1,"assets":{},"other":[1,2]})", ""},
      {R"({"version":1,"version":1,"assets":{}})", "duplicate field `version`"},
      {R"({"version":1,"assets":{}} x)", "at line 1 column"},
      {"{\"version\":1,\"assets\":{\"a\":{" + entry + ",\"mimeType\":\"x\",\"mimeType\":\"x\"}}}",
       "duplicate field `mimeType`"},
      {R"({"version":1,"assets":{"a":{"id":"a","type":"video","lastModified":2,"localPath":"/x"}}})",
       "missing field `name`"},
      {R"({"version":1,"assets":{"a":{"Id":"a","name":"n","type":"t","size":1,"lastModified":2,"localPath":"/x"}}})",
       "missing field `id`"},
      {R"({"version":1,"assets":{"a":{"id":"a","name":"n","type":"t","size":1,"lastModified":12.0,"localPath":"/x"}}})",
       "invalid type"},
      {R"({"version":1,"assets":{"a":{"id":"a","name":"n","type":"t","size":-1,"lastModified":2,"localPath":"/x"}}})",
       "invalid value"},
      {"{\"version\":1,\"assets\":{\"a\":{" + entry + ",\"width\":4294967296}}}", "invalid value"},
      {"{\"version\":1,\"assets\":{\"a\":{" + entry + ",\"quorvalAssetId\":9223372036854775808}}}", "invalid value"},
      {"{\"version\":1,\"assets\":{\"a\":[\"a\",\"n\",\"t\",1,2]}}",
       "invalid length 5, expected struct MediaManifestEntry with 23 elements"},
      // The array form holds every field, optional ones as null: 22 is short.
      {R"({"version":1,"assets":{"a":["a","n","t",1,2,null,null,null,null,null,null,null,null,null,"/x",)"
       R"(null,null,null,null,null,null,null]}})",
       "invalid length 22, expected struct MediaManifestEntry with 23 elements"},
      {R"([1])", "invalid length 1, expected struct MediaManifest with 2 elements"},
      {std::string(R"({"version":1,"assets":{"a":{)") + entry + R"(,"editBackup":)" + std::string(125, '[') +
           std::string(125, ']') + "}}}",
       "recursion limit exceeded"},
      {std::string(R"({"version":1,"assets":{"a":{)") + entry + R"(,"editBackup":)" + std::string(124, '[') +
           std::string(124, ']') + "}}}",
       ""},
  };
  for (const Row& row : rows) {
    const auto read = media_manifest_from_json(row.text);
    if (row.error.empty()) {
      // GoogleTest evaluates the streamed message only when the check fails, so error() is not
      // called on a successful read.
      EXPECT_TRUE(read) << row.text << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << row.text;
      // Searches anywhere in the error, since a row may name only its middle or leave out the
      // position that follows.
      EXPECT_NE(read.error().find(row.error), std::string::npos) << row.text << " gave: " << read.error();
    }
  }
  // Two members with one asset id: the later entry.
  const auto twice = media_manifest_from_json("{\"version\":1,\"assets\":{\"a\":{" + entry + "},\"a\":{" + entry +
                                              ",\"hasAudio\":true}}}");
  ASSERT_TRUE(twice) << twice.error();
  // Only the second entry carries hasAudio, so true can come from nowhere else.
  EXPECT_EQ(twice->assets.at("a").has_audio, true);
  // The 23-element array form, and null as absent.
  const auto array = media_manifest_entry_from_json(
      R"(["a","n","t",1,2,null,null,null,12,null,null,null,null,null,"/x",null,null,null,null,null,null,null,null])");
  ASSERT_TRUE(array) << array.error();
  // The ninth element is the integer 12; it lands in duration as a double and is therefore written
  // below as 12.0.
  EXPECT_EQ(array->duration, 12.0);
  std::string compact;
  // The compact form has no whitespace and drops the fields that were null in the array.
  append_media_manifest_entry(compact, *array);
  EXPECT_EQ(compact, R"({"id":"a","name":"n","type":"t","size":1,"lastModified":2,"duration":12.0,"localPath":"/x"})");
}

}  // namespace
}  // namespace zelvane::media_store
