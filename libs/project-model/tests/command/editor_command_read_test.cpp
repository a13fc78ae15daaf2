/*
 * Checks the reading of editor commands by feeding JSON to the reader and comparing either the
 * command written back or the exact error message. Most cases are table rows that pass through
 * outcome, and payload rows are run twice, once in an object envelope and once in an array
 * envelope. The two envelopes take different roads, because an object's payload is read as
 * buffered data and an array's payload as a parsed value, and the tables record where the results
 * differ. The closing tests call the payload and list readers directly, with buffered copies that
 * can hold repeated keys.
 */
#include "zelvane/project_model/editor_command_read.h"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelvane/project_model/editor_command_write.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model {
namespace {

// "ok " + the command written back, or "err " + the reader's message.
std::string outcome(const std::string& text) {
  auto value = parse_json_text(text);
  // A row whose own text is malformed gets a prefix that is neither "ok " nor "err ", so a typing
  // mistake in a table cannot pass for a refusal by the reader.
  if (!value) return "bad test JSON: " + value.error();
  // The parsed value is moved into the reader and is not used again in this function.
  auto command = editor_command_from_value(std::move(*value));
  if (!command) return "err " + command.error();
  // Writing the command back shows more than success: the text has the writer's field order,
  // includes defaults that the input left out, and drops unknown keys, so one string comparison
  // covers the whole record.
  return "ok " + editor_command_to_json_text(*command);
}

// The payload alone, written back: strips {"type":"<tag>","payload": and }.
std::string payload_outcome(const std::string& text) {
  std::string o = outcome(text);
  // Errors, including the one for malformed test text, go back unchanged, since they have no
  // envelope to strip.
  if (o.rfind("ok ", 0) != 0) return o;
  // The first match is the envelope's own key: the writer puts the type first, and a nested batch
  // has its payload keys further in.
  const auto start = o.find("\"payload\":");
  // The key with its quotes and colon is 10 characters, and the 11th one dropped is the closing
  // brace of the envelope. For ok {"type":"addBookmark","payload":{"time":0}} the size is 46 and
  // start is 25, so 10 characters are taken from position 35, which is {"time":0}.
  return "ok " + o.substr(start + 10, o.size() - start - 11);
}

// One payload with its expected result on each road. The row holds bare pointers and owns no text,
// so strings built at run time must outlive the call to run_payload_rows.
struct PayloadRow {
  const char* tag;
  const char* payload;
  const char* buffered;  // "ok <payload written back>" or "err <message>"
  // A non-null value marks a place where the roads part. In these tables that is an array with too
  // many elements, which has a message of its own on each road, or an empty map given as the unit
  // value of a variant, which buffered reading accepts and value reading refuses.
  const char* value;     // the same for the array form; nullptr when equal to `buffered`
};

// Wraps each payload in both envelopes and compares the two results. The payload text is pasted in
// as it stands, so it has to be valid JSON by itself. Failures are non-fatal, so one wrong row
// does not hide the rows after it.
void run_payload_rows(const std::vector<PayloadRow>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.tag) + " " + row.payload);
    // For the row addBookmark with [0] this builds {"type":"addBookmark","payload":[0]}, and the
    // next line builds ["addBookmark",[0]].
    const std::string object_form = std::string(R"({"type":")") + row.tag + R"(","payload":)" + row.payload + "}";
    const std::string array_form = std::string(R"([")") + row.tag + R"(",)" + row.payload + "]";
    EXPECT_EQ(payload_outcome(object_form), row.buffered) << "object form (buffered payload)";
    // With no separate value result, the array form must match the buffered one character for
    // character, error messages included.
    EXPECT_EQ(payload_outcome(array_form), row.value ? row.value : row.buffered) << "array form (payload value)";
  }
}

// The tail of the unknown-command message, shared by the rows with a bad tag. The names stand in
// index order counted from 0: moveElements is 5, batch 14, addBookmark 15 and
// updateProjectSettings 37, which are the numbers used by the tests below. A new command changes
// this text, and if put in the middle it also shifts the indices after it.
constexpr const char* kAllTags =
    "expected one of `insertElement`, `addText`, `splitElements`, `deleteElements`, `duplicateElements`, "
    "`moveElements`, `trimElement`, `fadeElement`, `changeSpeed`, `reverseClip`, `slipClip`, `rollEdit`, "
    "`setSpeedCurve`, `updateElements`, `batch`, `addBookmark`, `removeBookmark`, `renameBookmark`, "
    "`moveBookmark`, `applyEffect`, `removeEffect`, `addKeyframe`, `removeKeyframe`, `setElementMuted`, "
    "`setElementLoop`, `freezeFrame`, `detachAudio`, `closeGap`, `soloTrack`, `lockTrack`, `groupElements`, "
    "`ungroupElements`, `alignElements`, `addScene`, `deleteScene`, `renameScene`, `setActiveScene`, "
    "`updateProjectSettings`";

// Covers the wrapper around the payload: key order, unknown keys, the forms a tag may take, and
// which of several faults is reported. A bad tag comes before a missing payload, as
// {"type":"nope"} shows. In ["slipClip",null,0] the payload's own error comes before the surplus
// element, while in [null] the tag's error comes before the short length.
TEST(EditorCommandRead, Envelope) {
  // The comment and a keys of one input, and the {"batch":null} form of the tag in another, leave
  // no trace in the output, so these rows share one expected text.
  const std::string empty_batch = R"(ok {"type":"batch","payload":{"commands":[]}})";
  // Three inputs lead to this text: the fields in written order, the same fields reversed with the
  // type last, and the array form.
  const std::string trim =
      R"(ok {"type":"trimElement","payload":{"trackId":"t","elementId":"e","trimStart":0,"trimEnd":5}})";
  // The texts are owned strings here because several expected messages are joined from a prefix
  // and kAllTags. Whole commands are given instead of payloads, since the envelope itself is under
  // test.
  struct Row {
    std::string text;
    std::string expected;
  };
  // A tag is either a string or a map with one key whose value is null. Hence {} and a map of two
  // keys fail on the number of keys, {"batch":1} fails on the value, and an integer or a list
  // fails as neither string nor map. In a top-level array even 14, the index of batch, is refused.
  // Names match by exact case and spacing, so "Batch" and " batch" are unknown.
  const std::vector<Row> rows = {
      {R"({"type":"trimElement","payload":{"trackId":"t","elementId":"e","trimStart":0,"trimEnd":5}})", trim},
      {R"({"payload":{"trimEnd":5,"trimStart":0,"elementId":"e","trackId":"t"},"type":"trimElement"})", trim},
      {R"(["trimElement",{"trackId":"t","elementId":"e","trimStart":0,"trimEnd":5}])", trim},
      {R"({"type":"batch","payload":{"commands":[]},"comment":"x","a":1})", empty_batch},
      {R"({"type":{"batch":null},"payload":{"commands":[]}})", empty_batch},
      {R"({"type":{"batch":1},"payload":{"commands":[]}})", "err invalid type: integer `1`, expected unit"},
      {R"({"type":{"batch":{}},"payload":{"commands":[]}})", "err invalid type: map, expected unit"},
      {R"({"type":{},"payload":{"commands":[]}})", "err invalid value: map, expected map with a single key"},
      {R"({"type":{"batch":null,"x":null},"payload":{}})", "err invalid value: map, expected map with a single key"},
      {R"({"type":5,"payload":{}})", "err invalid type: integer `5`, expected string or map"},
      {R"({"type":["batch"],"payload":{}})", "err invalid type: sequence, expected string or map"},
      {R"({"type":"Batch","payload":{"commands":[]}})", std::string("err unknown variant `Batch`, ") + kAllTags},
      {R"({"type":"InsertElement","payload":{}})", std::string("err unknown variant `InsertElement`, ") + kAllTags},
      {R"({"type":" batch","payload":{}})", std::string("err unknown variant ` batch`, ") + kAllTags},
      {R"({"type":"updateProjectSettings"})", "err missing field `payload`"},
      {R"({"type":"updateProjectSettings","payload":{}})", R"(ok {"type":"updateProjectSettings","payload":{}})"},
      {R"({"payload":{}})", "err missing field `type`"},
      {R"({})", "err missing field `type`"},
      {R"({"type":"nope"})", std::string("err unknown variant `nope`, ") + kAllTags},
      {R"([])", "err invalid length 0, expected adjacently tagged enum EditorCommand"},
      {R"(["batch"])", "err invalid length 1, expected adjacently tagged enum EditorCommand"},
      {R"(["batch",{"commands":[]},0])", "err invalid length 3, expected fewer elements in array"},
      {R"([14,{"commands":[]}])", "err invalid type: integer `14`, expected variant identifier"},
      {R"([null])", "err invalid type: null, expected variant identifier"},
      {R"(["nope",{}])", std::string("err unknown variant `nope`, ") + kAllTags},
      {R"(["batch",{"commands":[]},0,1])", "err invalid length 4, expected fewer elements in array"},
      {R"(["slipClip",null,0])", "err invalid type: null, expected struct SlipClipParams"},
      {"null", "err invalid type: null, expected adjacently tagged enum EditorCommand"},
      {"true", "err invalid type: boolean `true`, expected adjacently tagged enum EditorCommand"},
      {"1.5", "err invalid type: floating point `1.5`, expected adjacently tagged enum EditorCommand"},
      {R"("batch")", "err invalid type: string \"batch\", expected adjacently tagged enum EditorCommand"},
      {R"({"type":"slipClip","payload":null})", "err invalid type: null, expected struct SlipClipParams"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(outcome(row.text), row.expected);
  }
}

// Covers how the outer form decides the way the items are read. Under an object envelope the items
// are buffered data, so [5,{"moves":[]}] is a moveElements command. Under an array envelope each
// item starts afresh with the command reader, which refuses the same 5.
TEST(EditorCommandRead, Batches) {
  struct Row {
    std::string text;
    std::string expected;
  };
  // The road is chosen anew at each object. In
  // ["batch",{"commands":[{"type":"deleteScene","payload":["s","x"]}]}] the outer batch is read by
  // value, but the item is an object, so its payload is buffered and the surplus element gets the
  // buffered wording, "expected 1 element in sequence". The index 38 is one past the last command
  // and counts as a bad value, while -1 is not taken as an identifier at all.
  const std::vector<Row> rows = {
      // Items of a buffered batch are read as buffered data: an index may stand for the tag.
      {R"({"type":"batch","payload":{"commands":[[14,{"commands":[]}]]}})",
       R"(ok {"type":"batch","payload":{"commands":[{"type":"batch","payload":{"commands":[]}}]}})"},
      {R"({"type":"batch","payload":{"commands":[[5,{"moves":[]}]]}})",
       R"(ok {"type":"batch","payload":{"commands":[{"type":"moveElements","payload":{"moves":[],"createTracks":[]}}]}})"},
      {R"({"type":"batch","payload":{"commands":[[38,{}]]}})",
       "err invalid value: integer `38`, expected variant index 0 <= i < 38"},
      {R"({"type":"batch","payload":{"commands":[[-1,{}]]}})",
       "err invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":"batch","payload":{"commands":[["addBookmark",{"time":1},0]]}})",
       "err invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"batch","payload":{"commands":[[]]}})",
       "err invalid length 0, expected adjacently tagged enum EditorCommand"},
      {R"({"type":"batch","payload":{"commands":[["batch"]]}})",
       "err invalid length 1, expected adjacently tagged enum EditorCommand"},
      {R"({"type":"batch","payload":{"commands":[5]}})",
       "err invalid type: integer `5`, expected adjacently tagged enum EditorCommand"},
      {R"({"type":"batch","payload":{"commands":[{"type":{"addBookmark":{}},"payload":{"time":1}}]}})",
       R"(ok {"type":"batch","payload":{"commands":[{"type":"addBookmark","payload":{"time":1}}]}})"},
      {R"({"type":"batch","payload":{"commands":[{"payload":{"time":1}}]}})", "err missing field `type`"},
      {R"({"type":"batch","payload":{"commands":[{"type":"addBookmark"}]}})", "err missing field `payload`"},
      // A buffered batch reads an array-form item's payload as buffered data too.
      {R"({"type":"batch","payload":{"commands":[["deleteScene",["s","x"]]]}})",
       "err invalid length 2, expected 1 element in sequence"},
      // In a batch given as a top-level array, items go back to the command reader.
      {R"(["batch",{"commands":[[5,{"moves":[]}]]}])", "err invalid type: integer `5`, expected variant identifier"},
      {R"(["batch",{"commands":[["addBookmark",{"time":1}],{"type":"removeBookmark","payload":{"time":2}}]}])",
       R"(ok {"type":"batch","payload":{"commands":[{"type":"addBookmark","payload":{"time":1}},{"type":"removeBookmark","payload":{"time":2}}]}})"},
      {R"(["batch",{"commands":[["addBookmark",{"time":1},0]]}])",
       "err invalid length 3, expected fewer elements in array"},
      {R"(["batch",{"commands":[{"type":"deleteScene","payload":["s","x"]}]}])",
       "err invalid length 2, expected 1 element in sequence"},
      {R"(["batch",{"commands":[{"type":{"addBookmark":{}},"payload":{"time":1}}]}])",
       "err invalid type: map, expected unit"},
      // The first bad item ends the read with its own message.
      {R"({"type":"batch","payload":{"commands":[{"type":"addBookmark","payload":{"time":1}},{"type":"addBookmark","payload":{"time":1.5}}]}})",
       "err invalid type: floating point `1.5`, expected i64"},
      {R"({"type":"batch","payload":{"commands":[{"type":"batch","payload":{"commands":[{"type":"batch","payload":{"commands":[["addBookmark",{"time":1}],["addBookmark",{"time":2}]]}}]}}]}})",
       R"(ok {"type":"batch","payload":{"commands":[{"type":"batch","payload":{"commands":[{"type":"batch","payload":{"commands":[{"type":"addBookmark","payload":{"time":1}},{"type":"addBookmark","payload":{"time":2}}]}}]}}]}})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // For nested batches the comparison also covers the normal form: items given as arrays or by
    // index come back as objects with a named type.
    EXPECT_EQ(outcome(row.text), row.expected);
  }
}

TEST(EditorCommandRead, BatchPayloadForms) {
  // A payload may itself be an array of the record's fields in order, so [[]] is a record whose
  // single field is an empty list, while [] lacks that field. In the last row the list is read
  // before the elements are counted, so the bad time inside it is reported and the surplus 1 is
  // not, on both roads alike.
  run_payload_rows({
      {"batch", "{}", "err missing field `commands`", nullptr},
      {"batch", "[]", "err invalid length 0, expected struct BatchParams with 1 element", nullptr},
      {"batch", "[[]]", R"(ok {"commands":[]})", nullptr},
      {"batch", R"("x")", "err invalid type: string \"x\", expected struct BatchParams", nullptr},
      {"batch", R"({"commands":{}})", "err invalid type: map, expected a sequence", nullptr},
      {"batch", R"({"commands":null})", "err invalid type: null, expected a sequence", nullptr},
      {"batch", R"({"commands":[],"note":[1,{}]})", R"(ok {"commands":[]})", nullptr},
      {"batch", "[[],1]", "err invalid length 2, expected 1 element in sequence",
       "err invalid length 2, expected fewer elements in array"},
      {"batch", R"([[{"type":"addBookmark","payload":{"time":"x"}}],1])",
       "err invalid type: string \"x\", expected i64", nullptr},
  });
}

// Pins the limit from both sides: 64 batches around a command are accepted and 65 are refused. The
// limit guards a reader that has to go one level down for each batch, so a change to either road
// must keep the count.
TEST(EditorCommandRead, NestingDeeperThan64BatchesIsRefused) {
  // Wraps one bookmark command in the given number of batches, so depth counts batches and not the
  // command at the core. The commands are built as values and not as text, so no text parser and
  // no nesting limit of its own take part. Each batch adds three JSON levels, its object, its
  // payload and its list, which makes 194 levels for 64 batches with the two of the bookmark.
  const auto nested = [](int depth) {
    JsonValue command = {{"type", "addBookmark"}, {"payload", {{"time", 1}}}};
    for (int i = 0; i < depth; ++i) {
      // JsonValue::array makes the one-item list explicit, where the plain braces around it build
      // objects from pairs of key and value. The previous command goes inside the new one, so the
      // bookmark stays innermost.
      command = JsonValue{{"type", "batch"}, {"payload", {{"commands", JsonValue::array({command})}}}};
    }
    return command;
  };
  auto ok = editor_command_from_value(nested(64));
  EXPECT_TRUE(ok.has_value()) << ok.error();
  // One batch more than the accepted case above, so a limit that is off by one in either direction
  // fails one of the two checks.
  auto deep = editor_command_from_value(nested(65));
  // The result has to be a failure before error() may be read, so this check ends the test when it
  // does not hold.
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "batches nested deeper than 64 levels");

  // The same through array-form commands (the payload value road).
  JsonValue command = JsonValue::array({"addBookmark", {{"time", 1}}});
  // 65 array-form batches around an array-form bookmark. No object envelope occurs on the way
  // down, so the payloads are never switched to buffered reading and the depth has to be counted
  // on the value road itself.
  for (int i = 0; i < 65; ++i) command = JsonValue::array({"batch", {{"commands", JsonValue::array({command})}}});
  auto deep_array = editor_command_from_value(std::move(command));
  ASSERT_FALSE(deep_array.has_value());
  EXPECT_EQ(deep_array.error(), "batches nested deeper than 64 levels");
}

// Covers inserting an element with its placement, and adding text. The placement is tagged by mode
// and counts its array elements without that tag, whereas the element counts its type as one of
// its five fields. So ["preferIndex",1] has length 1 and ["audio"] also has length 1.
TEST(EditorCommandRead, InsertPayloads) {
  // This text has the "err " prefix and the bad name already in it, while the next two are bare
  // tails that rows join to the name they refuse.
  const char* unknown_track =
      "err unknown variant `Video`, expected one of `video`, `text`, `audio`, `graphic`, `effect`";
  const char* unknown_element =
      "expected one of `video`, `image`, `audio`, `text`, `sticker`, `graphic`, `htmlcss`, `effect`";
  const char* unknown_mode = "expected one of `explicit`, `auto`, `firstAvailable`, `preferIndex`";
  // One object member without outer braces, so that it can be joined with a placement or closed
  // without one to test the missing field.
  const std::string e = R"("element":{"type":"video","startTime":0})";
  // Builds a payload with a good element and the given placement, so an error in the row comes
  // from the placement.
  const auto with_placement = [&](const char* placement) {
    // Rows keep bare pointers, so the built texts need an owner that outlives the lambda. A deque
    // leaves its elements in place when one is added at the end. A vector could move them, and the
    // characters of short strings would move with them, leaving earlier rows with dangling
    // pointers.
    static std::deque<std::string> keep;
    keep.push_back("{" + e + R"(,"placement":)" + placement + "}");
    return keep.back().c_str();
  };
  // The counterpart for elements, with a fixed valid placement. Its static deque is separate from
  // the one above.
  const auto with_element = [](const char* element) {
    static std::deque<std::string> keep;
    keep.push_back(std::string(R"({"placement":{"mode":"auto"},"element":)") + element + "}");
    return keep.back().c_str();
  };
  // Array forms report the position of the first required field that is absent, not the number of
  // elements. addText starts with an optional trackId, so [] gives length 1, [null,0] length 2 and
  // [null,0,5000000] length 3. In an object a field of the wrong type is reported ahead of missing
  // ones, so {"content":5} complains of the 5. Leaving a field out and giving null can differ:
  // create_new_track_only defaults to false when absent but refuses null. An empty style is not
  // written back, but an empty trackId is.
  run_payload_rows({
      {"insertElement", R"({"placement":{"mode":"auto"},"element":{"startTime":0,"type":"video"}})",
       R"(ok {"element":{"type":"video","startTime":0},"placement":{"mode":"auto"}})", nullptr},
      {"insertElement", R"([{"type":"video","startTime":0},["firstAvailable"]])",
       R"(ok {"element":{"type":"video","startTime":0},"placement":{"mode":"firstAvailable"}})", nullptr},
      {"insertElement", "[]", "err invalid length 0, expected struct InsertElementParams with 2 elements", nullptr},
      {"insertElement", R"([{"type":"video","startTime":0}])",
       "err invalid length 1, expected struct InsertElementParams with 2 elements", nullptr},
      {"insertElement", ("{" + e + "}").c_str(), "err missing field `placement`", nullptr},
      {"insertElement", with_placement("null"),
       "err invalid type: null, expected internally tagged enum InsertPlacement", nullptr},
      {"insertElement", with_placement(R"({"track_type":"video"})"), "err missing field `mode`", nullptr},
      {"insertElement", with_placement("[]"), "err missing field `mode`", nullptr},
      {"insertElement", with_placement(R"({"mode":"Auto"})"),
       (std::string("err unknown variant `Auto`, ") + unknown_mode).c_str(), nullptr},
      {"insertElement", with_placement(R"({"mode":1})"), "err invalid type: integer `1`, expected variant identifier",
       nullptr},
      {"insertElement", with_placement(R"([0,"t"])"), "err invalid type: integer `0`, expected variant identifier",
       nullptr},
      {"insertElement", with_placement(R"({"mode":"explicit"})"), "err missing field `track_id`", nullptr},
      {"insertElement", with_placement(R"({"track_index":3,"track_id":"t1","mode":"explicit"})"),
       R"(ok {"element":{"type":"video","startTime":0},"placement":{"mode":"explicit","track_id":"t1"}})", nullptr},
      {"insertElement", with_placement(R"({"mode":"preferIndex"})"), "err missing field `track_index`", nullptr},
      {"insertElement", with_placement(R"({"mode":"preferIndex","track_index":0})"),
       "err missing field `hover_direction`", nullptr},
      {"insertElement", with_placement(R"({"mode":"preferIndex","track_index":2,"hover_direction":"middle"})"),
       R"(ok {"element":{"type":"video","startTime":0},"placement":{"mode":"preferIndex","track_index":2,"hover_direction":"middle","vertical_drag_direction":null,"create_new_track_only":false}})",
       nullptr},
      {"insertElement",
       with_placement(R"({"mode":"preferIndex","track_index":2,"hover_direction":"a","create_new_track_only":null})"),
       "err invalid type: null, expected a boolean", nullptr},
      {"insertElement", with_placement(R"({"mode":"preferIndex","track_index":-1,"hover_direction":"a"})"),
       "err invalid value: integer `-1`, expected usize", nullptr},
      {"insertElement", with_placement(R"({"mode":"preferIndex","track_index":2.0,"hover_direction":"a"})"),
       "err invalid type: floating point `2.0`, expected usize", nullptr},
      {"insertElement",
       with_placement(
           R"({"mode":"preferIndex","track_index":18446744073709551615,"hover_direction":"a","vertical_drag_direction":null})"),
       R"(ok {"element":{"type":"video","startTime":0},"placement":{"mode":"preferIndex","track_index":18446744073709551615,"hover_direction":"a","vertical_drag_direction":null,"create_new_track_only":false}})",
       nullptr},
      {"insertElement",
       with_placement(R"({"mode":"preferIndex","track_index":1,"hover_direction":"a","vertical_drag_direction":5})"),
       "err invalid type: integer `5`, expected a string", nullptr},
      {"insertElement", with_placement(R"({"mode":"firstAvailable","track_type":"Video"})"), unknown_track, nullptr},
      // A placement's fields are always read from buffered data, so {} is taken as the unit value.
      {"insertElement", with_placement(R"({"mode":"firstAvailable","track_type":{"audio":{}}})"),
       R"(ok {"element":{"type":"video","startTime":0},"placement":{"mode":"firstAvailable","track_type":"audio"}})",
       nullptr},
      {"insertElement", with_placement(R"({"mode":"auto","track_type":null,"insert_index":3})"),
       R"(ok {"element":{"type":"video","startTime":0},"placement":{"mode":"auto","insert_index":3}})", nullptr},
      {"insertElement", with_placement(R"(["preferIndex",1,"below"])"),
       R"(ok {"element":{"type":"video","startTime":0},"placement":{"mode":"preferIndex","track_index":1,"hover_direction":"below","vertical_drag_direction":null,"create_new_track_only":false}})",
       nullptr},
      {"insertElement", with_placement(R"(["explicit"])"),
       "err invalid length 0, expected struct variant InsertPlacement::Explicit with 1 element", nullptr},
      {"insertElement", with_placement(R"(["preferIndex",1])"),
       "err invalid length 1, expected struct variant InsertPlacement::PreferIndex with 5 elements", nullptr},
      {"insertElement", with_placement(R"(["explicit","a","b"])"),
       "err invalid length 2, expected 1 element in sequence", nullptr},
      {"insertElement", with_placement(R"(["auto",null,null,1])"),
       "err invalid length 3, expected 2 elements in sequence", nullptr},
      {"insertElement", with_element(R"({"startTime":0})"), "err missing field `type`", nullptr},
      {"insertElement", with_element("{}"), "err missing field `type`", nullptr},
      {"insertElement", with_element(R"({"type":"video"})"), "err missing field `startTime`", nullptr},
      {"insertElement", with_element(R"({"type":"VIDEO","startTime":0})"),
       (std::string("err unknown variant `VIDEO`, ") + unknown_element).c_str(), nullptr},
      {"insertElement", with_element(R"({"type":"html-css","startTime":0})"),
       (std::string("err unknown variant `html-css`, ") + unknown_element).c_str(), nullptr},
      {"insertElement", with_element(R"({"type":{"audio":null},"startTime":0})"),
       R"(ok {"element":{"type":"audio","startTime":0},"placement":{"mode":"auto"}})", nullptr},
      {"insertElement", with_element(R"({"type":{"audio":{}},"startTime":0})"),
       R"(ok {"element":{"type":"audio","startTime":0},"placement":{"mode":"auto"}})",
       "err invalid type: map, expected unit"},
      {"insertElement", with_element(R"({"type":"video","startTime":1e6})"),
       "err invalid type: floating point `1000000.0`, expected i64", nullptr},
      {"insertElement", with_element(R"({"type":"video","startTime":9223372036854775808})"),
       "err invalid value: integer `9223372036854775808`, expected i64", nullptr},
      {"insertElement", with_element(R"({"type":"video","startTime":-5,"mediaId":42})"),
       "err invalid type: integer `42`, expected a string", nullptr},
      {"insertElement", with_element(R"(["audio",1000000])"),
       R"(ok {"element":{"type":"audio","startTime":1000000},"placement":{"mode":"auto"}})", nullptr},
      {"insertElement", with_element(R"(["audio"])"),
       "err invalid length 1, expected struct CreateTimelineElement with 5 elements", nullptr},
      {"insertElement", with_element(R"(["audio",0,null,null,null,1])"),
       "err invalid length 6, expected 5 elements in sequence",
       "err invalid length 6, expected fewer elements in array"},
      {"insertElement", with_element("5"), "err invalid type: integer `5`, expected struct CreateTimelineElement",
       nullptr},
      {"addText", R"(["t1",0,5000000,"Welcome"])",
       R"(ok {"trackId":"t1","startTime":0,"duration":5000000,"content":"Welcome"})", nullptr},
      {"addText", R"([null,0,5000000,"Welcome"])", R"(ok {"startTime":0,"duration":5000000,"content":"Welcome"})",
       nullptr},
      {"addText", R"([null,0,5000000])", "err invalid length 3, expected struct AddTextParams with 5 elements",
       nullptr},
      {"addText", "[]", "err invalid length 1, expected struct AddTextParams with 5 elements", nullptr},
      {"addText", "[null,0]", "err invalid length 2, expected struct AddTextParams with 5 elements", nullptr},
      {"addText", R"([null,0,1,"T",{"color":"#ffffff"}])",
       R"(ok {"startTime":0,"duration":1,"content":"T","style":{"color":"#ffffff"}})", nullptr},
      {"addText", R"([null,0,1,"T",{},0])", "err invalid length 6, expected 5 elements in sequence",
       "err invalid length 6, expected fewer elements in array"},
      {"addText", "{}", "err missing field `startTime`", nullptr},
      {"addText", R"({"startTime":0})", "err missing field `duration`", nullptr},
      {"addText", R"({"startTime":0,"duration":1})", "err missing field `content`", nullptr},
      {"addText", R"({"content":5})", "err invalid type: integer `5`, expected a string", nullptr},
      {"addText", R"({"startTime":0,"duration":1,"content":"","style":null})", "err invalid type: null, expected a map",
       nullptr},
      {"addText", R"({"startTime":0,"duration":1,"content":"","style":{},"fontSize":3,"trackId":""})",
       R"(ok {"trackId":"","startTime":0,"duration":1,"content":""})", nullptr},
      {"addText", R"({"startTime":1.5})", "err invalid type: floating point `1.5`, expected i64", nullptr},
      {"addText", R"({"startTime":0,"duration":1,"content":"","style":{"fontSize":[{"a":1.0}]}})",
       R"(ok {"startTime":0,"duration":1,"content":"","style":{"fontSize":[{"a":1.0}]}})", nullptr},
  });
}

// Covers payloads built on lists, where the records inside follow the same rules as the payload:
// fields by name or by position, unknown keys skipped, missing fields named. The road carries
// through to them, so ["a","b","c"] as an element reference gets a different message in each
// envelope.
TEST(EditorCommandRead, ElementListPayloads) {
  // Just the tail of the message; the rows put the refused name before it. The joined strings are
  // temporaries that live until the call to run_payload_rows has returned, which is long enough
  // for the pointers in the rows.
  const char* sides = "expected one of `both`, `left`, `right`";
  // An absent retainSide becomes "both" and an absent createTracks becomes an empty list, and both
  // are written back, yet null is refused for either. In updateElements a null startTime or
  // duration means absent and is left out. The alignment is a free string to the reader, so
  // "diagonal" passes, while retainSide and a track's type must be known names. Times must be
  // integers in form as well as in value: 5e6 is refused as 5000000.0. A negative newStartTime is
  // accepted, but a negative index is not.
  run_payload_rows({
      {"splitElements", R"({"elements":[],"splitTime":0})", R"(ok {"elements":[],"splitTime":0,"retainSide":"both"})",
       nullptr},
      {"splitElements", "[[],0]", R"(ok {"elements":[],"splitTime":0,"retainSide":"both"})", nullptr},
      {"splitElements", R"([[],0,"left"])", R"(ok {"elements":[],"splitTime":0,"retainSide":"left"})", nullptr},
      {"splitElements", R"({"elements":[["t1","e1"],{"elementId":"e2","trackId":"t1","x":0}],"splitTime":500000})",
       R"(ok {"elements":[{"trackId":"t1","elementId":"e1"},{"trackId":"t1","elementId":"e2"}],"splitTime":500000,"retainSide":"both"})",
       nullptr},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":"Left"})",
       (std::string("err unknown variant `Left`, ") + sides).c_str(), nullptr},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":{"right":null}})",
       R"(ok {"elements":[],"splitTime":0,"retainSide":"right"})", nullptr},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":{"right":{}}})",
       R"(ok {"elements":[],"splitTime":0,"retainSide":"right"})", "err invalid type: map, expected unit"},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":{"left":1}})",
       "err invalid type: integer `1`, expected unit", nullptr},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":{"up":null}})",
       (std::string("err unknown variant `up`, ") + sides).c_str(), nullptr},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":{}})",
       "err invalid value: map, expected map with a single key", nullptr},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":3})",
       "err invalid type: integer `3`, expected string or map", nullptr},
      {"splitElements", R"({"elements":[],"splitTime":0,"retainSide":null})",
       "err invalid type: null, expected string or map", nullptr},
      {"splitElements", R"({"retainSide":"up","splitTime":1.5})",
       (std::string("err unknown variant `up`, ") + sides).c_str(), nullptr},
      {"splitElements", R"({"splitTime":0})", "err missing field `elements`", nullptr},
      {"splitElements", R"({"elements":[]})", "err missing field `splitTime`", nullptr},
      {"splitElements", "[]", "err invalid length 0, expected struct SplitElementsParams with 3 elements", nullptr},
      {"splitElements", "[[]]", "err invalid length 1, expected struct SplitElementsParams with 3 elements", nullptr},
      {"splitElements", R"({"elements":[],"splitTime":2.5})", "err invalid type: floating point `2.5`, expected i64",
       nullptr},
      {"splitElements", R"({"elements":[],"splitTime":5e6})",
       "err invalid type: floating point `5000000.0`, expected i64", nullptr},
      {"splitElements", R"({"elements":[["t1"]],"splitTime":0})",
       "err invalid length 1, expected struct ElementRef with 2 elements", nullptr},
      {"splitElements", R"({"elements":[[]],"splitTime":0})",
       "err invalid length 0, expected struct ElementRef with 2 elements", nullptr},
      {"splitElements", R"({"elements":[["a","b","c"]],"splitTime":0})",
       "err invalid length 3, expected 2 elements in sequence",
       "err invalid length 3, expected fewer elements in array"},
      {"splitElements", R"({"elements":[{"elementId":"e"}],"splitTime":0})", "err missing field `trackId`", nullptr},
      {"splitElements", R"({"elements":[{"trackId":5,"elementId":"e"}],"splitTime":0})",
       "err invalid type: integer `5`, expected a string", nullptr},
      {"deleteElements", R"({"elements":[5]})", "err invalid type: integer `5`, expected struct ElementRef", nullptr},
      {"deleteElements", R"({"elements":null})", "err invalid type: null, expected a sequence", nullptr},
      {"deleteElements", "[[],[]]", "err invalid length 2, expected 1 element in sequence",
       "err invalid length 2, expected fewer elements in array"},
      {"duplicateElements", R"([[["t","e"]]])", R"(ok {"elements":[{"trackId":"t","elementId":"e"}]})", nullptr},
      {"groupElements", R"({"elements":[{"trackId":"t1"}]})", "err missing field `elementId`", nullptr},
      {"moveElements", R"({"moves":[]})", R"(ok {"moves":[],"createTracks":[]})", nullptr},
      {"moveElements", "[[]]", R"(ok {"moves":[],"createTracks":[]})", nullptr},
      {"moveElements", R"({"createTracks":[]})", "err missing field `moves`", nullptr},
      {"moveElements", R"({"moves":[],"createTracks":null})", "err invalid type: null, expected a sequence", nullptr},
      {"moveElements", R"({"moves":null})", "err invalid type: null, expected a sequence", nullptr},
      {"moveElements", R"({"moves":[["t1","t2","e1",2000000]],"createTracks":[["n","audio",0]]})",
       R"(ok {"moves":[{"sourceTrackId":"t1","targetTrackId":"t2","elementId":"e1","newStartTime":2000000}],"createTracks":[{"id":"n","type":"audio","index":0}]})",
       nullptr},
      {"moveElements", R"({"moves":[["t1","t2","e1"]]})",
       "err invalid length 3, expected struct PlannedElementMove with 4 elements", nullptr},
      {"moveElements", R"({"moves":[["t1","t2","e1",0,0]]})", "err invalid length 5, expected 4 elements in sequence",
       "err invalid length 5, expected fewer elements in array"},
      {"moveElements", R"({"moves":[{"sourceTrackid":"a","targetTrackId":"b","elementId":"e","newStartTime":0}]})",
       "err missing field `sourceTrackId`", nullptr},
      {"moveElements", R"({"moves":[{"sourceTrackId":1}]})", "err invalid type: integer `1`, expected a string",
       nullptr},
      {"moveElements",
       R"({"moves":[{"note":[1],"sourceTrackId":"a","targetTrackId":"b","elementId":"e","newStartTime":-5}]})",
       R"(ok {"moves":[{"sourceTrackId":"a","targetTrackId":"b","elementId":"e","newStartTime":-5}],"createTracks":[]})",
       nullptr},
      {"moveElements", R"({"moves":[["a","b","e",1.0]]})", "err invalid type: floating point `1.0`, expected i64",
       nullptr},
      {"moveElements", R"({"moves":[["a","b","e",9223372036854775808]]})",
       "err invalid value: integer `9223372036854775808`, expected i64", nullptr},
      {"moveElements", R"({"moves":[],"createTracks":[{"id":"n","type":"audio","index":-1}]})",
       "err invalid value: integer `-1`, expected usize", nullptr},
      {"moveElements", R"({"moves":[],"createTracks":[["n","audio",18446744073709551615]]})",
       R"(ok {"moves":[],"createTracks":[{"id":"n","type":"audio","index":18446744073709551615}]})", nullptr},
      {"moveElements", R"({"moves":[],"createTracks":[["n",{"audio":{}},0]]})",
       R"(ok {"moves":[],"createTracks":[{"id":"n","type":"audio","index":0}]})",
       "err invalid type: map, expected unit"},
      {"moveElements", R"({"moves":[],"createTracks":[["n","Audio",0]]})",
       "err unknown variant `Audio`, expected one of `video`, `text`, `audio`, `graphic`, `effect`", nullptr},
      {"moveElements", R"({"moves":[],"createTracks":[["n",null,0]]})",
       "err invalid type: null, expected string or map", nullptr},
      {"moveElements", R"({"moves":[],"createTracks":[["n","audio"]]})",
       "err invalid length 2, expected struct PlannedTrackCreation with 3 elements", nullptr},
      {"moveElements", R"({"moves":[],"createTracks":[5]})",
       "err invalid type: integer `5`, expected struct PlannedTrackCreation", nullptr},
      {"updateElements",
       R"({"updates":[["t","e"],["t","e",null,2000000],{"trackId":"t","elementId":"e","startTime":null}]})",
       R"(ok {"updates":[{"trackId":"t","elementId":"e"},{"trackId":"t","elementId":"e","duration":2000000},{"trackId":"t","elementId":"e"}]})",
       nullptr},
      {"updateElements", R"({"updates":[["t"]]})",
       "err invalid length 1, expected struct ElementUpdatePatch with 4 elements", nullptr},
      {"updateElements", R"({"updates":[["t","e",1,2,3]]})", "err invalid length 5, expected 4 elements in sequence",
       "err invalid length 5, expected fewer elements in array"},
      {"updateElements", R"({"updates":["x"]})", "err invalid type: string \"x\", expected struct ElementUpdatePatch",
       nullptr},
      {"ungroupElements", R"(["g1",null])", R"(ok {"elementId":"g1"})", nullptr},
      {"ungroupElements", R"({"elementId":"g1","trackId":"t"})", R"(ok {"elementId":"g1","trackId":"t"})", nullptr},
      {"ungroupElements", R"({"trackId":"t1"})", "err missing field `elementId`", nullptr},
      {"ungroupElements", R"({"elementId":7})", "err invalid type: integer `7`, expected a string", nullptr},
      {"alignElements", R"({"elements":[],"alignment":"diagonal"})", R"(ok {"elements":[],"alignment":"diagonal"})",
       nullptr},
      {"alignElements", R"({"elements":[]})", "err missing field `alignment`", nullptr},
      {"alignElements", "[[]]", "err invalid length 1, expected struct AlignElementsParams with 2 elements", nullptr},
      {"alignElements", R"({"alignment":3,"elements":4})", "err invalid type: integer `3`, expected a string", nullptr},
  });
}

// Covers numbers and optional fields in trims, fades and speed changes. The reader checks types
// and not ranges, so a speed of -1 is accepted, and a whole number given for a float field is
// written back with a fraction, 2 becoming 2.0. Strings are not converted, so "2" is refused.
TEST(EditorCommandRead, TrimFadeAndSpeedPayloads) {
  // Key names are matched by case, and a near miss counts as unknown and is skipped. TrackId
  // therefore shows up as a missing trackId, and speed_curve leaves no trace in the output. An
  // optional field that is present is kept even if empty or false: speedRamp [] and maintainPitch
  // false are written back, while a null rate is dropped. A ramp point may leave out its ease, so
  // [0,1] is complete and [0] is not. An ease that is given needs exactly four numbers: three fail
  // alike on both roads, and five fail with a different message on each.
  run_payload_rows({
      {"trimElement", R"({"trackId":"t","elementId":"e","trimStart":0,"trimEnd":500,"startTime":null})",
       R"(ok {"trackId":"t","elementId":"e","trimStart":0,"trimEnd":500})", nullptr},
      {"trimElement", R"(["t","e",0,500])", R"(ok {"trackId":"t","elementId":"e","trimStart":0,"trimEnd":500})",
       nullptr},
      {"trimElement", R"(["t","e",0])", "err invalid length 3, expected struct TrimElementParams with 6 elements",
       nullptr},
      {"trimElement", R"(["t","e",0,5,6])",
       R"(ok {"trackId":"t","elementId":"e","trimStart":0,"trimEnd":5,"startTime":6})", nullptr},
      {"trimElement", R"({"trackId":5,"elementId":"e","trimEnd":1})",
       "err invalid type: integer `5`, expected a string", nullptr},
      {"trimElement", R"({"trimEnd":1,"trimStart":0})", "err missing field `trackId`", nullptr},
      {"trimElement", R"({"trackId":"t","elementId":"e","trimStart":1.0,"trimEnd":1})",
       "err invalid type: floating point `1.0`, expected i64", nullptr},
      {"trimElement", R"({"TrackId":"t","elementId":"e","trimStart":1,"trimEnd":1})", "err missing field `trackId`",
       nullptr},
      {"fadeElement", R"(["t","e",500,"out"])",
       R"(ok {"trackId":"t","elementId":"e","duration":500,"direction":"out"})", nullptr},
      {"fadeElement", R"(["t","e",500])", "err invalid length 3, expected struct FadeElementParams with 4 elements",
       nullptr},
      {"fadeElement", R"(["t","e",500,"In"])", "err unknown variant `In`, expected `in` or `out`", nullptr},
      {"fadeElement", R"(["t","e",500,null])", "err invalid type: null, expected string or map", nullptr},
      {"fadeElement", R"(["t","e",500,{"in":null}])",
       R"(ok {"trackId":"t","elementId":"e","duration":500,"direction":"in"})", nullptr},
      {"fadeElement", R"(["t","e",500,{"out":{}}])",
       R"(ok {"trackId":"t","elementId":"e","duration":500,"direction":"out"})",
       "err invalid type: map, expected unit"},
      {"fadeElement", R"(["t","e",500,{"in":null,"out":null}])",
       "err invalid value: map, expected map with a single key", nullptr},
      {"fadeElement", R"({"trackId":"t","elementId":"e"})", "err missing field `duration`", nullptr},
      {"changeSpeed", R"({"trackId":"t","elementId":"e","speed":2})",
       R"(ok {"trackId":"t","elementId":"e","speed":2.0})", nullptr},
      {"changeSpeed", R"(["t","e",-1])", R"(ok {"trackId":"t","elementId":"e","speed":-1.0})", nullptr},
      {"changeSpeed", R"(["t","e","2"])", "err invalid type: string \"2\", expected f64", nullptr},
      {"changeSpeed", "null", "err invalid type: null, expected struct ChangeSpeedParams", nullptr},
      {"changeSpeed", R"("fast")", "err invalid type: string \"fast\", expected struct ChangeSpeedParams", nullptr},
      {"setSpeedCurve", R"(["t","e"])", R"(ok {"trackId":"t","elementId":"e"})", nullptr},
      {"setSpeedCurve", R"(["t"])", "err invalid length 1, expected struct SetSpeedCurveParams with 6 elements",
       nullptr},
      {"setSpeedCurve", R"({"trackId":"t","elementId":"e","speedRamp":[],"rate":null,"speed_curve":"x"})",
       R"(ok {"trackId":"t","elementId":"e","speedRamp":[]})", nullptr},
      {"setSpeedCurve", R"({"trackId":"t","elementId":"e","speedRamp":{}})",
       "err invalid type: map, expected a sequence", nullptr},
      {"setSpeedCurve", R"({"trackId":"t","elementId":"e","maintainPitch":"true"})",
       "err invalid type: string \"true\", expected a boolean", nullptr},
      {"setSpeedCurve", R"(["t","e",2,"hero",[[0,1],{"time":0.5,"speed":2,"ease":[0,0,1,1]},[1,1,null]],false])",
       R"(ok {"trackId":"t","elementId":"e","rate":2.0,"speedCurve":"hero","speedRamp":[{"time":0.0,"speed":1.0},{"time":0.5,"speed":2.0,"ease":[0.0,0.0,1.0,1.0]},{"time":1.0,"speed":1.0}],"maintainPitch":false})",
       nullptr},
      {"setSpeedCurve", R"(["t","e",null,null,[{"time":0,"speed":1,"ease":[0,0,1]}]])",
       "err invalid length 3, expected an array of length 4", nullptr},
      {"setSpeedCurve", R"(["t","e",null,null,[{"time":0,"speed":1,"ease":[0,0,1,1,1]}]])",
       "err invalid length 5, expected 4 elements in sequence",
       "err invalid length 5, expected fewer elements in array"},
      {"setSpeedCurve", R"(["t","e",null,null,[{"time":0,"speed":1,"ease":"x"}]])",
       "err invalid type: string \"x\", expected an array of length 4", nullptr},
      {"setSpeedCurve", R"(["t","e",null,null,[{"time":0,"speed":1,"ease":[0,0,"a",1]}]])",
       "err invalid type: string \"a\", expected f64", nullptr},
      {"setSpeedCurve", R"(["t","e",null,null,[[0]]])",
       "err invalid length 1, expected struct SpeedRampPoint with 3 elements", nullptr},
      {"setSpeedCurve", R"(["t","e",null,null,[[0,1,null,5]]])",
       "err invalid length 4, expected 3 elements in sequence",
       "err invalid length 4, expected fewer elements in array"},
      {"setSpeedCurve", R"(["t","e",null,null,[{"speed":1}]])", "err missing field `time`", nullptr},
      {"setSpeedCurve", R"(["t","e",null,null,[5]])", "err invalid type: integer `5`, expected struct SpeedRampPoint",
       nullptr},
  });
}

// Covers the small records for clips, flags and bookmarks. Their fields are read one after another
// and a surplus is noticed last, so ["a",1,"c"] fails on the 1, whereas ["a","b","c"] fails on its
// length.
TEST(EditorCommandRead, ClipFlagBookmarkPayloads) {
  // rollEdit has an optional secondElementId in third place, so ["t","e"] passes over that gap and
  // reports length 3, the position of the missing offsetTicks. With null in the gap,
  // ["t","e",null,120] is complete. In freezeFrame both times are strings, and the error names
  // "1", from holdDurationSeconds, because a parsed object hands over its fields in key order and
  // not in text order. For bookmark times -9223372036854775808 is the lowest i64 and is accepted,
  // while 18446744073709551615 is an integer too large for the type, a bad value and not a bad
  // type.
  run_payload_rows({
      {"reverseClip", R"(["a","b"])", R"(ok {"trackId":"a","elementId":"b"})", nullptr},
      {"reverseClip", R"(["a","b","c"])", "err invalid length 3, expected 2 elements in sequence",
       "err invalid length 3, expected fewer elements in array"},
      {"reverseClip", R"(["a",1,"c"])", "err invalid type: integer `1`, expected a string", nullptr},
      {"detachAudio", R"({"x":1,"elementId":"b","trackId":"a","y":[]})", R"(ok {"trackId":"a","elementId":"b"})",
       nullptr},
      {"slipClip", R"({"trackId":"t","elementId":"e","offsetTicks":-2500})",
       R"(ok {"trackId":"t","elementId":"e","offsetTicks":-2500})", nullptr},
      {"slipClip", R"({"trackId":1,"elementId":"e"})", "err invalid type: integer `1`, expected a string", nullptr},
      {"slipClip", R"({"trackId":"t","elementId":"e","offsetticks":1})", "err missing field `offsetTicks`", nullptr},
      {"slipClip", R"(["t","e"])", "err invalid length 2, expected struct SlipClipParams with 3 elements", nullptr},
      {"rollEdit", R"(["t","e"])", "err invalid length 3, expected struct RollEditParams with 4 elements", nullptr},
      {"rollEdit", R"(["t"])", "err invalid length 1, expected struct RollEditParams with 4 elements", nullptr},
      {"rollEdit", R"(["t","e","x"])", "err invalid length 3, expected struct RollEditParams with 4 elements", nullptr},
      {"rollEdit", R"(["t","e",null,120])", R"(ok {"trackId":"t","elementId":"e","offsetTicks":120})", nullptr},
      {"rollEdit", R"({"trackId":"t","elementId":"e","secondElementId":5,"offsetTicks":1})",
       "err invalid type: integer `5`, expected a string", nullptr},
      {"freezeFrame", R"(["t","e",2,-1.5])",
       R"(ok {"trackId":"t","elementId":"e","sourceTimeSeconds":2.0,"holdDurationSeconds":-1.5})", nullptr},
      {"freezeFrame", R"({"trackId":"t","elementId":"e"})", "err missing field `sourceTimeSeconds`", nullptr},
      {"freezeFrame", R"({"trackId":"t","elementId":"e","sourceTimeSeconds":"2","holdDurationSeconds":"1"})",
       "err invalid type: string \"1\", expected f64", nullptr},
      {"freezeFrame", R"(["t","e",1])", "err invalid length 3, expected struct FreezeFrameParams with 4 elements",
       nullptr},
      {"freezeFrame", "true", "err invalid type: boolean `true`, expected struct FreezeFrameParams", nullptr},
      {"setElementMuted", R"(["a","b",true])", R"(ok {"trackId":"a","elementId":"b","muted":true})", nullptr},
      {"setElementMuted", R"({"trackId":"a","muted":1})", "err invalid type: integer `1`, expected a boolean", nullptr},
      {"setElementMuted", R"({"muted":true})", "err missing field `trackId`", nullptr},
      {"setElementMuted", R"(["a","b"])", "err invalid length 2, expected struct SetElementMutedParams with 3 elements",
       nullptr},
      {"setElementLoop", R"(["a","b",true,1])", "err invalid length 4, expected 3 elements in sequence",
       "err invalid length 4, expected fewer elements in array"},
      {"closeGap", "[]", "err invalid length 0, expected struct CloseGapParams with 1 element", nullptr},
      {"closeGap", "5", "err invalid type: integer `5`, expected struct CloseGapParams", nullptr},
      {"soloTrack", R"({"TrackId":"t"})", "err missing field `trackId`", nullptr},
      {"lockTrack", R"({"trackId":"t","locked":null})", "err invalid type: null, expected a boolean", nullptr},
      {"lockTrack", R"({"trackId":"t"})", "err missing field `locked`", nullptr},
      {"addBookmark", "[0]", R"(ok {"time":0})", nullptr},
      {"addBookmark", R"({"time":0,"label":"x"})", R"(ok {"time":0})", nullptr},
      {"addBookmark", "{}", "err missing field `time`", nullptr},
      {"addBookmark", R"({"time":1.0})", "err invalid type: floating point `1.0`, expected i64", nullptr},
      {"addBookmark", R"({"time":18446744073709551615})",
       "err invalid value: integer `18446744073709551615`, expected i64", nullptr},
      {"addBookmark", R"({"time":-9223372036854775808})", R"(ok {"time":-9223372036854775808})", nullptr},
      {"addBookmark", R"({"time":"0"})", "err invalid type: string \"0\", expected i64", nullptr},
      {"removeBookmark", "[]", "err invalid length 0, expected struct RemoveBookmarkParams with 1 element", nullptr},
      {"removeBookmark", "null", "err invalid type: null, expected struct RemoveBookmarkParams", nullptr},
      {"renameBookmark", "[0]", "err invalid length 1, expected struct RenameBookmarkParams with 2 elements", nullptr},
      {"renameBookmark", R"({"note":5})", "err invalid type: integer `5`, expected a string", nullptr},
      {"renameBookmark", R"({"time":1000000})", "err missing field `note`", nullptr},
      {"renameBookmark", R"({"time":1000000,"note":""})", R"(ok {"time":1000000,"note":""})", nullptr},
      {"moveBookmark", R"({"toTime":5})", "err missing field `fromTime`", nullptr},
      {"moveBookmark", R"({"fromTime":5})", "err missing field `toTime`", nullptr},
  });
}

// Covers scenes, project settings, effects and keyframes. Several rows hold two faults to fix
// which one is reported: with removeEffect {"trackId":1,"elementId":2} it is the 2, since
// elementId comes first in key order, and {"elementId":"e"} names trackId ahead of effectId, since
// missing fields are looked for in the record's own order.
TEST(EditorCommandRead, SceneSettingsEffectKeyframePayloads) {
  // The settings fields are all optional, so [] and four nulls both give an empty record, and a
  // fifth element is one too many. canvasSizeMode refuses {"custom":{}} on both roads, unlike
  // retainSide, where buffered reading takes the empty map. A background reads just the fields of
  // its own variant, so a color ignores a blurIntensity of "x". Frame rate parts are u32:
  // 4294967296 is 2^32, one past the largest, and fails by value, while 1.0 fails by type. Effect
  // params that are an empty map are dropped on writing, but null or a list is refused.
  run_payload_rows({
      {"addScene", R"({"name":"S","afterSceneId":null})", R"(ok {"name":"S"})", nullptr},
      {"addScene", R"(["a","b"])", R"(ok {"name":"a","afterSceneId":"b"})", nullptr},
      {"addScene", R"({"name":"S","afterSceneId":5})", "err invalid type: integer `5`, expected a string", nullptr},
      {"addScene", R"({"afterSceneId":"x"})", "err missing field `name`", nullptr},
      {"addScene", "[]", "err invalid length 0, expected struct AddSceneParams with 2 elements", nullptr},
      {"addScene", R"(["a","b",1])", "err invalid length 3, expected 2 elements in sequence",
       "err invalid length 3, expected fewer elements in array"},
      {"renameScene", R"({"name":"x"})", "err missing field `sceneId`", nullptr},
      {"renameScene", R"({"sceneId":1})", "err invalid type: integer `1`, expected a string", nullptr},
      {"renameScene", R"(["a","b","c"])", "err invalid length 3, expected 2 elements in sequence",
       "err invalid length 3, expected fewer elements in array"},
      {"deleteScene", R"(["a","b"])", "err invalid length 2, expected 1 element in sequence",
       "err invalid length 2, expected fewer elements in array"},
      {"setActiveScene", R"({"sceneId":""})", R"(ok {"sceneId":""})", nullptr},
      {"updateProjectSettings", "[]", "ok {}", nullptr},
      {"updateProjectSettings", "[null,null,null,null]", "ok {}", nullptr},
      {"updateProjectSettings", "[null,null,null,null,null]", "err invalid length 5, expected 4 elements in sequence",
       "err invalid length 5, expected fewer elements in array"},
      {"updateProjectSettings", "null", "err invalid type: null, expected struct UpdateProjectSettingsParams", nullptr},
      {"updateProjectSettings", R"({"lastCustomCanvasSize":{"width":1},"canvasSizeMode":"preset"})",
       R"(ok {"canvasSizeMode":"preset"})", nullptr},
      {"updateProjectSettings", R"({"canvasSizeMode":"Preset"})",
       "err unknown variant `Preset`, expected `preset` or `custom`", nullptr},
      {"updateProjectSettings", R"({"canvasSizeMode":{"custom":null}})", R"(ok {"canvasSizeMode":"custom"})", nullptr},
      {"updateProjectSettings", R"({"canvasSizeMode":{"custom":{}}})", "err invalid type: map, expected unit", nullptr},
      {"updateProjectSettings", R"({"canvasSizeMode":5})", "err invalid type: integer `5`, expected string or map",
       nullptr},
      {"updateProjectSettings",
       R"({"fps":[30000,1001],"canvasSize":{"height":1080,"width":1920},"background":["blur",2]})",
       R"(ok {"fps":{"numerator":30000,"denominator":1001},"canvasSize":{"width":1920,"height":1080},"background":{"type":"blur","blurIntensity":2.0}})",
       nullptr},
      {"updateProjectSettings", R"({"background":{"type":"nope"},"fps":5})",
       "err unknown variant `nope`, expected `color` or `blur`", nullptr},
      {"updateProjectSettings", R"({"fps":{"numerator":-1,"denominator":1}})",
       "err invalid value: integer `-1`, expected u32", nullptr},
      {"updateProjectSettings", R"({"fps":{"numerator":4294967296,"denominator":1}})",
       "err invalid value: integer `4294967296`, expected u32", nullptr},
      {"updateProjectSettings", R"({"fps":{"numerator":1.0,"denominator":1}})",
       "err invalid type: floating point `1.0`, expected u32", nullptr},
      {"updateProjectSettings", R"({"fps":{"numerator":1}})", "err missing field `denominator`", nullptr},
      {"updateProjectSettings", R"({"fps":[30]})", "err invalid length 1, expected struct FrameRate with 2 elements",
       nullptr},
      {"updateProjectSettings", R"({"fps":[30,1,1]})", "err invalid length 3, expected 2 elements in sequence",
       "err invalid length 3, expected fewer elements in array"},
      {"updateProjectSettings", R"({"fps":5})", "err invalid type: integer `5`, expected struct FrameRate", nullptr},
      {"updateProjectSettings", R"({"canvasSize":"x"})", "err invalid type: string \"x\", expected struct CanvasSize",
       nullptr},
      {"updateProjectSettings", R"({"background":{"color":"#fff"}})", "err missing field `type`", nullptr},
      {"updateProjectSettings", R"({"background":{"type":"color"}})", "err missing field `color`", nullptr},
      {"updateProjectSettings", R"({"background":{"type":"color","color":"#fff","blurIntensity":"x"}})",
       R"(ok {"background":{"type":"color","color":"#fff"}})", nullptr},
      {"updateProjectSettings", R"({"background":[]})", "err missing field `type`", nullptr},
      {"updateProjectSettings", R"({"background":"x"})",
       "err invalid type: string \"x\", expected internally tagged enum Background", nullptr},
      {"updateProjectSettings", R"({"background":["color"]})",
       "err invalid length 0, expected struct variant Background::Color with 1 element", nullptr},
      {"updateProjectSettings", R"({"background":["color","a","b"]})",
       "err invalid length 2, expected 1 element in sequence", nullptr},
      {"updateProjectSettings", R"({"background":{"type":"blur","blurIntensity":null}})",
       "err invalid type: null, expected f64", nullptr},
      {"applyEffect", R"(["t","e","blur"])", R"(ok {"trackId":"t","elementId":"e","effectType":"blur"})", nullptr},
      {"applyEffect", R"(["t","e","blur",{}])", R"(ok {"trackId":"t","elementId":"e","effectType":"blur"})", nullptr},
      {"applyEffect", R"({"trackId":"t","elementId":"e","effectType":"x","params":null})",
       "err invalid type: null, expected a map", nullptr},
      {"applyEffect", R"({"trackId":"t","elementId":"e","effectType":"x","params":[]})",
       "err invalid type: sequence, expected a map", nullptr},
      {"applyEffect", R"(["t","e"])", "err invalid length 2, expected struct ApplyEffectParams with 4 elements",
       nullptr},
      {"applyEffect", R"(["t","e","x",{},0])", "err invalid length 5, expected 4 elements in sequence",
       "err invalid length 5, expected fewer elements in array"},
      {"applyEffect", R"([1,"e","x",{},0])", "err invalid type: integer `1`, expected a string", nullptr},
      {"removeEffect", R"({"trackId":1,"elementId":2})", "err invalid type: integer `2`, expected a string", nullptr},
      {"removeEffect", R"({"trackId":"t","elementId":"e"})", "err missing field `effectId`", nullptr},
      {"removeEffect", R"({"elementId":"e"})", "err missing field `trackId`", nullptr},
      {"addKeyframe", R"(["t","e","p",-5,2])",
       R"(ok {"trackId":"t","elementId":"e","propertyPath":"p","time":-5,"value":2.0})", nullptr},
      {"addKeyframe", R"(["t","e","p",0])", "err invalid length 4, expected struct AddKeyframeParams with 6 elements",
       nullptr},
      {"addKeyframe", R"({"trackId":"t","elementId":"e","propertyPath":"p","time":0,"value":1,"keyframeId":7})",
       "err invalid type: integer `7`, expected a string", nullptr},
      {"addKeyframe", R"({"elementId":"e","propertyPath":"p","time":1.0,"value":1})",
       "err invalid type: floating point `1.0`, expected i64", nullptr},
      {"addKeyframe", R"({"trackId":"t","elementId":"e","propertyPath":"p","time":0,"value":"1"})",
       "err invalid type: string \"1\", expected f64", nullptr},
      {"removeKeyframe", R"({"trackId":"t","elementId":"e","propertyPath":"p","keyframeId":null})",
       "err invalid type: null, expected a string", nullptr},
      {"removeKeyframe", R"({"trackId":"t","elementId":"e","propertyPath":"p"})", "err missing field `keyframeId`",
       nullptr},
  });
}

// Effect params are free-form, so the reader has to carry over the kind of each value and not
// merely its amount. Both envelopes are run because each brings the map in by its own road.
TEST(EditorCommandRead, MapFieldsKeepEveryValueKind) {
  for (
      const char* text :
      {R"({"type":"applyEffect","payload":{"trackId":"t","elementId":"e","effectType":"x","params":{"n":null,"b":true,"i":-3,"u":3,"f":1.5,"s":"S","a":[1,{"k":2.0}],"o":{"z":null}}}})",
       R"(["applyEffect",{"trackId":"t","elementId":"e","effectType":"x","params":{"n":null,"b":true,"i":-3,"u":3,"f":1.5,"s":"S","a":[1,{"k":2.0}],"o":{"z":null}}}])"}) {
    SCOPED_TRACE(text);
    auto command = editor_command_from_value(*parse_json_text(text));
    ASSERT_TRUE(command.has_value()) << command.error();
    // std::get throws if the payload holds another type, so this line also checks that the tag led
    // to the right record.
    const auto& params = std::get<ApplyEffectParams>(command->payload).params;
    // One entry for each of n, b, i, u, f, s, a and o. The entry that is null counts too, so a
    // reader that drops nulls would give 7.
    ASSERT_EQ(params.size(), 8u);
    // The entry exists and holds a JSON null. With a missing key, at would throw instead.
    EXPECT_TRUE(params.at("n")->is_null());
    // The second half is what tells -3 from the unsigned 3 checked next, since an unsigned number
    // can count as an integer as well.
    EXPECT_TRUE(params.at("i")->is_number_integer() && !params.at("i")->is_number_unsigned());
    EXPECT_TRUE(params.at("u")->is_number_unsigned());
    EXPECT_TRUE(params.at("f")->is_number_float());
    // The nested list is compared as a whole against freshly parsed text, which covers the object
    // inside it and its 2.0.
    EXPECT_TRUE(strict_equal(*params.at("a"), *parse_json_text(R"([1,{"k":2.0}])")));
    // Written back and read again, the map is equal (its order is not defined).
    auto again = editor_command_from_value(*parse_json_text(editor_command_to_json_text(*command)));
    ASSERT_TRUE(again.has_value()) << again.error();
    // The records are compared and not their texts, because the writer may put the map's keys in
    // another order each time.
    EXPECT_EQ(*again, *command);
  }
}

}  // namespace
}  // namespace zelvane::project_model

namespace zelvane::project_model {
namespace {

// The payload readers over a BufferedValue (a buffered copy of the payload)
// give the same records and messages as buffered reading of the parsed value.
TEST(EditorCommandRead, BufferedCopyReadsLikeBufferedMode) {
  // A payload with the index of its command, which picks the payload reader directly in place of a
  // tag.
  struct Row {
    std::size_t index;
    const char* payload;
  };
  // The rows are chosen where buffered reading has rules of its own: commands given by index, an
  // empty map as a unit value, and arrays that are too long. Some must be accepted and some
  // refused. For instance 2 is splitElements with {"left":{}}, which passes, and 0 is
  // insertElement with a six-field element, which fails because the record has five.
  const Row rows[] = {
      {14, R"({"commands":[[5,{"moves":[]}],{"type":{"addBookmark":{}},"payload":[7]}]})"},
      {14, R"([[],1])"},
      {14, R"({"commands":[[38,{}]]})"},
      {2, R"({"elements":[["t","e"]],"splitTime":3,"retainSide":{"left":{}}})"},
      {34, R"(["s","x"])"},
      {37, R"({"canvasSizeMode":{"custom":{}}})"},
      {0, R"({"element":["audio",1,null,null,null,0],"placement":["explicit","t"]})"},
      {8, R"(null)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    const JsonValue payload = *parse_json_text(row.payload);
    // The payload is copied into a buffered value and handed over without an envelope. The same
    // parsed payload is used again below, so both results start from identical data.
    auto from_copy = editor_command_payload_from_content(row.index, BufferedValue::from_json(payload));
    // Looks up the tag by the index, so the object form is sure to name the same command as the
    // direct call.
    const std::string tag(kEditorCommandTags[row.index]);
    auto from_object_form = editor_command_from_value(JsonValue{{"type", tag}, {"payload", payload}});
    // Both must succeed or both must fail. The test stops here otherwise, because the branches
    // below read the value or the error of both results on the strength of checking one.
    ASSERT_EQ(from_copy.has_value(), from_object_form.has_value());
    if (from_copy) {
      EXPECT_EQ(*from_copy, *from_object_form);
    } else {
      // Equal messages matter as much as equal records: a caller may come by either entry and
      // should see the same complaint.
      EXPECT_EQ(from_copy.error(), from_object_form.error());
    }
  }
}

TEST(EditorCommandRead, BufferedCopyReportsRepeatedKeys) {
  // A buffered copy may hold a key twice (a parsed object never does).
  BufferedValue::Object payload;
  // The two values differ and each would be valid alone, so neither the first nor the last is
  // quietly chosen. Index 15 is addBookmark, whose single field is time.
  payload.push_back({"time", BufferedValue(std::uint64_t{1})});
  payload.push_back({"time", BufferedValue(std::uint64_t{2})});
  auto read = editor_command_payload_from_content(15, BufferedValue(std::move(payload)));
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "duplicate field `time`");

  // The same rule for the envelope of a command. The payload comes first and is an empty object,
  // which updateProjectSettings accepts, so the repeated type is the fault to be found.
  BufferedValue::Object command;
  command.push_back({"payload", BufferedValue(BufferedValue::Object{})});
  command.push_back({"type", BufferedValue(std::string("updateProjectSettings"))});
  // Both tags are known names, which rules out an unknown-variant message and leaves the repeat as
  // the reason for the refusal.
  command.push_back({"type", BufferedValue(std::string("batch"))});
  BufferedValue::Array list;
  list.push_back(BufferedValue(std::move(command)));
  // The command is read as the single item of a buffered list, so the message has to come up
  // through the list reader unchanged.
  auto commands = editor_command_list_from_content(BufferedValue(std::move(list)));
  ASSERT_FALSE(commands.has_value());
  EXPECT_EQ(commands.error(), "duplicate field `type`");
}

// Covers the list readers used without a batch around them. A list may mix array-form and
// object-form commands, and payloads in array form work in both.
TEST(EditorCommandRead, ListsOfCommands) {
  auto list =
      editor_command_list_from_value(*parse_json_text(R"([["addBookmark",[1]],{"type":"closeGap","payload":["t"]}])"));
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->size(), 2u);
  // The expected command is built from its payload record alone, with no tag given, since the type
  // of the record settles which command it is.
  EXPECT_EQ((*list)[1], (EditorCommand{CloseGapParams{"t"}}));
  // null is not taken as an empty list, and neither is an empty object in the buffered reader
  // below. The wording is the same as for a bad commands field inside a batch.
  EXPECT_EQ(editor_command_list_from_value(*parse_json_text("null")).error(),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(editor_command_list_from_content(BufferedValue::from_json(*parse_json_text("{}"))).error(),
            "invalid type: map, expected a sequence");
  // The indices run from 0 to 37, so 38 is the first one without a command. It has to come back as
  // an error and must not reach past the end of a table.
  EXPECT_FALSE(editor_command_payload_from_value(38, JsonValue::object()).has_value());
}

}  // namespace
}  // namespace zelvane::project_model
