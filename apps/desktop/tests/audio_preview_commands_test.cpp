/*
 * Sends audio commands through a CommandRouter and checks the answers down to byte offsets and
 * exact error texts. The preview tests share a fixture that writes a constant-level WAV file and
 * builds a one-element project pointing at it; the binary answers are then decoded field by field.
 * A request may leave out the project and the media paths once an earlier one has stored them
 * under a revision, so the order of calls within a test matters. The last two tests use their own
 * router, for the fixed capability record and for cancelling a registered job.
 */
#include <sndfile.h>

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "test_dirs.h"
#include "zelvane/desktop/audio/audio_commands.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/test_support.h"

namespace zelvane::desktop {
namespace {

using project_model::JsonValue;

// The fields of a preview audio answer.
struct Header {
  std::uint32_t sample_rate, channels, frame_samples, clip_count;
  std::uint64_t frame_index;
  std::int64_t media_time_ticks;
  std::uint32_t status;
};

// Reads a little-endian integer of T's size, lowest byte first: the bytes 68, 172, 0, 0 give 68 +
// 172 * 256 = 44100. Each byte is widened to 64 bits before the shift, because a shift of 32 or
// more on a promoted int would be undefined. The at() call throws when the body is too short, so a
// truncated answer fails the test instead of being read past its end.
template <class T>
T le_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(b.at(at + i)) << (8 * i);
  return static_cast<T>(v);
}

// The values fill Header by position, so the order here must match the order of its fields. The
// offsets are packed without padding, and the last field ends at byte 36, where the samples begin.
Header header_of(const std::vector<std::uint8_t>& b) {
  return {le_at<std::uint32_t>(b, 0),  le_at<std::uint32_t>(b, 4),  le_at<std::uint32_t>(b, 8),
          le_at<std::uint32_t>(b, 12), le_at<std::uint64_t>(b, 16), le_at<std::int64_t>(b, 24),
          le_at<std::uint32_t>(b, 32)};
}

// Samples are 32-bit floats, interleaved by channel: with two channels, i = 0 and i = 1 are the
// two sides of the first frame, at bytes 36 and 40. The bits are copied with memcpy because
// reading an integer through a float pointer would break the aliasing rules.
float sample_at(const std::vector<std::uint8_t>& b, std::size_t i) {
  const auto bits = le_at<std::uint32_t>(b, 36 + 4 * i);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

class AudioPreviewFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(router_.manage(std::make_shared<AppState>()));
    wav_ = (dir_.path() / "half.wav").string();
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(wav_.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // One second of mono sound at a constant 0.5, so the expected sample does not depend on which
    // position in the file is read.
    const std::vector<float> half(44100, 0.5f);
    sf_writef_float(f, half.data(), 44100);
    sf_close(f);
  }

  // A project whose single video element plays media m1 from time 0 for 1,000,000 ticks. Whether
  // m1 can be found depends on the mediaPaths of the request, not on the project.
  static JsonValue project() {
    JsonValue el{{"type", "video"},       {"id", "v"},      {"name", "V"},   {"mediaId", "m1"},
                 {"duration", 1'000'000}, {"startTime", 0}, {"trimStart", 0}};
    return project_model::test::ProjectDoc{
        .id = "proj",
        .name = "P",
        .duration = 0,
        .height = 64,
        .scene_name = "S",
        .main = project_model::test::track_doc("video", "m", "M", JsonValue::array({el})),
        .audio = nullptr,
        .editor_fields = false}
        .build();
  }

  CommandAnswer frame(const JsonValue& args) { return router_.call("audio_preview_frame", JsonValue{{"args", args}}); }
  // Takes the arguments as text, so that a test can send a repeated key, which a JsonValue object
  // cannot hold. The text must be valid JSON, since the parsed payload is used without a check.
  CommandAnswer frame_text(const std::string& args_text) {
    auto payload = JsonPayload::from_text(R"({"args":)" + args_text + "}");
    return router_.call(CommandMessage{"audio_preview_frame", std::move(*payload)});
  }

  TempDir dir_;
  std::string wav_;
  CommandRouter router_;
};

TEST_F(AudioPreviewFrameTest, CachedRevisionsAndBodyLength) {
  const auto first = frame({{"mediaTimeTicks", 0},
                            {"project", project()},
                            {"projectId", "proj"},
                            {"projectRevision", 3},
                            {"mediaPaths", {{"m1", wav_}}},
                            {"mediaPathsRevision", 3}});
  ASSERT_TRUE(first.ok()) << first.text;
  ASSERT_EQ(first.kind, AnswerKind::bytes);

  // Leaves out both the project and the paths, so this answer has to come from what the first
  // request stored under revision 3.
  const auto cached =
      frame({{"mediaTimeTicks", 0}, {"projectId", "proj"}, {"projectRevision", 3}, {"mediaPathsRevision", 3}});
  ASSERT_TRUE(cached.ok()) << cached.text;
  // With no frameSamples given, a block has 1024 frames: 1024 * 2 channels * 4 bytes = 8192 bytes
  // after the 36-byte header.
  EXPECT_EQ(cached.bytes.size(), 36u + 8192u);
  const Header h = header_of(cached.bytes);
  EXPECT_EQ(h.sample_rate, 44100u);
  EXPECT_EQ(h.channels, 2u);
  EXPECT_EQ(h.frame_samples, 1024u);
  EXPECT_EQ(h.clip_count, 1u);
  EXPECT_EQ(h.status, 1u);
  // The mix passes through tanh, so a level of 0.5 comes out near 0.4621. The mono source is
  // copied equally to both channels.
  EXPECT_NEAR(sample_at(cached.bytes, 0), std::tanh(0.5f), 1e-6f);
  EXPECT_EQ(sample_at(cached.bytes, 0), sample_at(cached.bytes, 1));

  // The two revisions are checked separately: here the project is out of step, and in the next
  // request the paths are. The escaped bytes in the expected texts are the UTF-8 form of a dash.
  const auto stale =
      frame({{"mediaTimeTicks", 0}, {"projectId", "proj"}, {"projectRevision", 4}, {"mediaPathsRevision", 3}});
  EXPECT_EQ(stale.text, "preview project revision mismatch (have 3, want 4) \xE2\x80\x94 resend project");
  const auto stale_paths =
      frame({{"mediaTimeTicks", 0}, {"projectId", "proj"}, {"projectRevision", 3}, {"mediaPathsRevision", 9}});
  EXPECT_EQ(stale_paths.text, "preview mediaPaths revision mismatch (have 3, want 9) \xE2\x80\x94 resend mediaPaths");
}

TEST_F(AudioPreviewFrameTest, ArgumentsAndTheirTexts) {
  const std::string prefix = "invalid args `args` for command `audio_preview_frame`: ";
  EXPECT_EQ(frame({{"projectId", "proj"}}).text, prefix + "missing field `mediaTimeTicks`");
  // These three requests go one step further each time: no project and no id, then an id without a
  // revision, then both for a project that was never sent. The texts carry no argument prefix,
  // because the arguments themselves were read without error.
  EXPECT_EQ(frame({{"mediaTimeTicks", 0}}).text, "project or projectId is required for native preview");
  EXPECT_EQ(frame({{"mediaTimeTicks", 0}, {"projectId", "nobody"}}).text,
            "projectRevision is required when project is omitted for native preview");
  EXPECT_EQ(frame({{"mediaTimeTicks", 0}, {"projectId", "nobody"}, {"projectRevision", 1}}).text,
            "preview project cache miss \xE2\x80\x94 resend project");
  const auto negative = frame({{"mediaTimeTicks", 0}, {"project", project()}, {"frameIndex", -1}});
  EXPECT_TRUE(negative.text.starts_with(prefix + "invalid value: integer `-1`")) << negative.text;
  const auto fraction = frame({{"mediaTimeTicks", 0.5}, {"project", project()}});
  EXPECT_TRUE(fraction.text.starts_with(prefix + "invalid type")) << fraction.text;
  // One above the limit of 1048576, so this pins the exact edge.
  EXPECT_EQ(frame({{"mediaTimeTicks", 0}, {"project", project()}, {"frameSamples", 1048577}}).text,
            "frameSamples too large: 1048577 (at most 1048576)");
  const auto bad_path = frame({{"mediaTimeTicks", 0}, {"project", project()}, {"mediaPaths", {{"m1", 3}}}});
  EXPECT_TRUE(bad_path.text.starts_with(prefix + "invalid type: integer `3`, expected a string")) << bad_path.text;
  // A key given twice inside args counts once, the last.
  const auto twice = frame_text(R"({"mediaTimeTicks":"x","mediaTimeTicks":0,"project":)" + project().dump() + "}");
  // Had the first value, the string "x", been read, the request would have failed with a type
  // error.
  EXPECT_TRUE(twice.ok()) << twice.text;
}

TEST_F(AudioPreviewFrameTest, EchoesAndSilence) {
  // Time 5,000,000 lies past the element's end at 1,000,000, so no clip is active and the status
  // is 0. The frame index is 2^32 + 5, which would come back as 5 if it were cut to 32 bits.
  const auto one = frame({{"mediaTimeTicks", 5'000'000},
                          {"project", project()},
                          {"frameSamples", 0},
                          {"frameIndex", 4294967301ULL},
                          {"mediaPaths", {{"m1", wav_}}}});
  ASSERT_TRUE(one.ok()) << one.text;
  // A request for 0 frames is raised to one: 36 + 1 * 2 * 4 = 44 bytes.
  EXPECT_EQ(one.bytes.size(), 44u);
  const Header h = header_of(one.bytes);
  EXPECT_EQ(h.frame_index, 4294967301ULL);
  EXPECT_EQ(h.media_time_ticks, 5'000'000);
  EXPECT_EQ(h.status, 0u);
  EXPECT_EQ(h.clip_count, 0u);

  // An explicit null counts as a missing field, so the block has its default length again. The
  // negative time is accepted and echoed, and the samples are all zero.
  const auto nulls = frame({{"mediaTimeTicks", -3},
                            {"project", project()},
                            {"frameSamples", nullptr},
                            {"frameIndex", nullptr},
                            {"mediaPaths", nullptr}});
  ASSERT_TRUE(nulls.ok()) << nulls.text;
  EXPECT_EQ(nulls.bytes.size(), 36u + 8192u);
  EXPECT_EQ(header_of(nulls.bytes).media_time_ticks, -3);
  for (std::size_t i = 36; i < nulls.bytes.size(); ++i) ASSERT_EQ(nulls.bytes[i], 0) << i;

  // An unknown media id is a block that failed to mix, not a rejection.
  const auto failed = frame({{"mediaTimeTicks", 0}, {"project", project()}, {"frameSamples", 4}});
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(header_of(failed.bytes).status, 2u);
  // The clip is still counted although its media could not be resolved, which tells this case
  // apart from silence, where the count is 0.
  EXPECT_EQ(header_of(failed.bytes).clip_count, 1u);
}

TEST(AudioPreviewProgress, FixedRecord) {
  // No state is given to this router, so the command must answer without any.
  CommandRouter router;
  const auto a = router.call("audio_preview_progress", JsonValue::object());
  const auto b = router.call("audio_preview_progress", JsonValue::object());
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.text, b.text);
  const JsonValue caps = JsonValue::parse(a.text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : caps.items()) keys.push_back(k);
  const auto raw_order = [&] {
    std::vector<std::string> order;
    for (const char* k : {"probeReady", "singleClipConstantRate", "multiClip", "constantRetime", "variableRetime",
                          "freezeFrame", "pitchPreserving", "nativeDeviceOutput", "blockers", "notes"}) {
      order.push_back(k);
      // Presence has to be checked here, because a missing key gives npos, the largest value,
      // which would pass the greater-than test in the loop below.
      EXPECT_NE(a.text.find(std::string("\"") + k + "\""), std::string::npos) << k;
    }
    return order;
  }();
  // Starting from 0 works because the opening brace takes position 0, so even the first key is
  // found at 1 or later.
  std::size_t last = 0;
  for (const auto& k : raw_order) {
    const auto at = a.text.find("\"" + k + "\"");
    EXPECT_GT(at, last) << k << " out of order";
    last = at;
  }
  EXPECT_EQ(caps["blockers"], JsonValue::array({"native_device_output"}));
  EXPECT_FALSE(caps["probeReady"].get<bool>());
  EXPECT_FALSE(caps["nativeDeviceOutput"].get<bool>());
  EXPECT_TRUE(caps["freezeFrame"].get<bool>());
  const std::string notes = caps["notes"];
  EXPECT_NE(notes.find("via ALSA but preview is not wired"), std::string::npos);
  EXPECT_TRUE(notes.ends_with("probe_ready stays false."));
  EXPECT_EQ(notes.find('\n'), std::string::npos);
}

TEST(CancelAudioMlJob, AnswersWhetherTheJobRan) {
  CommandRouter router;
  auto state = std::make_shared<AppState>();
  ASSERT_TRUE(router.manage(state));
  EXPECT_EQ(router.call("cancel_audio_ml_job", JsonValue{{"jobId", "vc-1"}}).text, "false");
  auto flag = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(state->audio_ml_jobs.register_job("vc-1", flag));
  EXPECT_EQ(router.call("cancel_audio_ml_job", JsonValue{{"jobId", "vc-1"}}).text, "true");
  EXPECT_TRUE(flag->load());
  // A cancelled job stays registered until unregister_job is called, so cancelling it again still
  // answers true. The answer tells whether the job is known, not whether this call was the one
  // that set the flag.
  EXPECT_EQ(router.call("cancel_audio_ml_job", JsonValue{{"jobId", "vc-1"}}).text, "true");
  state->audio_ml_jobs.unregister_job("vc-1");
  EXPECT_EQ(router.call("cancel_audio_ml_job", JsonValue{{"jobId", "vc-1"}}).text, "false");
  EXPECT_EQ(router.call("cancel_audio_ml_job", JsonValue{{"jobId", 5}}).text,
            "invalid args `jobId` for command `cancel_audio_ml_job`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace zelvane::desktop
