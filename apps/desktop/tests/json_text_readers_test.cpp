// Every reader of JSON text the program has, from the router's payload to the
// files it keeps: text after the value is refused, a NUL byte as any other.
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "zelvane/desktop/analysis/analysis_args.h"
#include "zelvane/desktop/audio/audio_ml.h"
#include "zelvane/desktop/editor/program_engine.h"
#include "zelvane/desktop/router/byte_array_arg.h"
#include "zelvane/desktop/router/command_message.h"
#include "zelvane/desktop/shell/app_config.h"
#include "zelvane/desktop/store/media_index.h"
#include "zelvane/desktop/store/vlm_index.h"
#include "zelvane/export_jobs/render_queue_records.h"
#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/media_decode/media_probe.h"
#include "zelvane/media_decode/proxy_registry.h"

namespace zelvane::desktop {
namespace {

using namespace std::string_literals;

// Gives readers with different result types one signature, so a single table can hold them. The
// result must test as a bool and have an error() that converts to a string.
template <class Read>
std::function<std::string(std::string_view)> read_outcome(Read read) {
  return [read](std::string_view text) {
    const auto result = read(text);
    return result ? std::string("ok") : std::string(result.error());
  };
}

// One row of the table: `name` labels failures through SCOPED_TRACE, and `value` has to be
// accepted as it stands, since the test appends its tails to it.
struct Reader {
  const char* name;
  const char* value;  // a text the reader reads
  std::function<std::string(std::string_view)> read;
};

// Each value is a small text its own reader accepts, so a refusal later in the test comes from the
// tail and not from the value. A new reader of JSON text is covered by adding a row here.
const Reader kReaders[] = {
    {"router payload", R"({"args":{"projectId":"p"}})",
     read_outcome([](std::string_view text) { return JsonPayload::from_text(std::string(text)); })},
    {"editor command", R"({"type":"renameScene","payload":{"sceneId":"s","name":"n"}})",
     read_outcome(ProgramEngine::read_command)},
    {"config file", R"({"api_keys":{},"local_tts_enabled":true,"local_image_gen_enabled":false})",
     read_outcome(read_app_config_text)},
    {"byte array", "[0,255]", read_outcome(read_byte_array_text)},
    {"number array", "[0.5,2]", read_outcome(read_float_array_text)},
    {"video frames", R"([[[0,0,0,255],1,1,0.5]])", read_outcome(read_cv_frames)},
    {"render queue file", R"({"version":1,"jobs":[]})", read_outcome(export_jobs::read_queue_store)},
    {"media index", R"({"version":1,"assets":{}})", read_outcome(media_manifest_from_json)},
    {"visual-model manifest",
     R"({"assetId":"a","displayName":"","mediaType":"other","folderName":"_a","frames":[],"tags":[],"analyzedAt":0})",
     read_outcome(vlm_asset_manifest_from_json)},
    {"stem manifest", R"([true, null, "m"])", read_outcome(read_stem_manifest)},
    {"export settings", R"({"width":2,"height":2,"fps":[30,1],"format":"mp4","quality":"high"})",
     read_outcome(export_pipeline::parse_export_config)},
    {"proxy registry", R"([1,true,{}])", read_outcome(media_decode::parse_proxy_registry)},
    {"ffprobe report",
     R"({"streams":[{"codec_type":"video","width":2,"height":2,"r_frame_rate":"30/1"}],"format":{"duration":"1"}})",
     read_outcome(media_decode::parse_ffprobe_json)},
};

// The reader's message for a text whose NUL bytes are U+0001 instead, the
// byte named as it is: what the reader says of any other byte that cannot
// follow the value there.
std::string as_other_byte(const Reader& reader, std::string text) {
  for (char& c : text) {
    if (c == '\0') c = '\x01';
  }
  // The swap keeps the text's length, so any position given in the message is the same for both
  // texts.
  std::string message = reader.read(text);
  // Both names are eight characters long, so the replacement shifts nothing, and searching on from
  // `at` finds the next one.
  for (auto at = message.find("<U+0001>"); at != std::string::npos; at = message.find("<U+0001>", at)) {
    message.replace(at, 8, "<U+0000>");
  }
  return message;
}

TEST(TextAfterTheValue, EveryReaderRefusesItANulByteAsAnyOther) {
  for (const auto& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    // An assertion and not an expectation: if the bare value is refused, the checks on tails would
    // prove nothing.
    ASSERT_EQ(reader.read(reader.value), "ok");
    // Whitespace after the value is still accepted; only other bytes are refused.
    EXPECT_EQ(reader.read(reader.value + " \r\n\t"s), "ok");
    // The `s` suffix keeps the NUL bytes: as plain C strings these would end at the first one, and
    // "\0junk" would append nothing.
    for (const std::string& tail : {"\0"s, "\0junk"s, "   \0"s, "\n\0\0"s}) {
      SCOPED_TRACE(::testing::PrintToString(tail));
      const std::string message = reader.read(reader.value + tail);
      EXPECT_NE(message, "ok");
      // The same text with U+0001 for NUL must give the same message once the name is put back,
      // which shows NUL has no special treatment.
      EXPECT_EQ(message, as_other_byte(reader, reader.value + tail));
      EXPECT_NE(message.find("<U+0000>"), std::string::npos) << message;
    }
    // Printable junk is refused too, with the parser's wording for text after a complete value.
    const std::string junk = reader.read(reader.value + " junk"s);
    EXPECT_NE(junk.find("expected end of input"), std::string::npos) << junk;
  }
}

}  // namespace
}  // namespace zelvane::desktop
