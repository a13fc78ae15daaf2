/*
 * Checks the mixer end to end: each mixing test builds a project as JSON, decodes it with the
 * project codec, renders one block from small generated audio files and compares status, clip
 * count or samples. The files are made once, on first use, and shared by the tests, because
 * decoded audio stays cached by path for the life of the process. Source values are chosen so that
 * the expected output can be computed by hand and then passed through tanh, which the mixer
 * applies to every block that sounds. Making the silent video needs the ffmpeg program on the
 * path.
 */
#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "zelvane/audio_preview/audio_preview.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"
#include "zelvane/project_model/test_support.h"

namespace zelvane::audio_preview {
namespace {

namespace fs = std::filesystem;
using project_model::JsonValue;

// Source files made once for the whole binary: the clip audio cache keeps them by path.
struct Sources {
  fs::path dir;
  std::string ramp;       // 22,050 Hz, 1 s: s[i] = i / 100,000
  std::string half;       // 44,100 Hz, 1 s of 0.5
  std::string loud;       // 44,100 Hz, 1 s of 0.8
  std::string short_src;  // 44,100 Hz, 10 samples ending on 0.3
  std::string broken;     // not audio
  std::string silent;     // a video file with no audio track
};

// Writes 32-bit float WAV, so the sample values reach the mixer without being rounded to integers.
// A failed open stops only this helper, not the test that called it.
void write_mono(const std::string& path, int rate, const std::vector<float>& s) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_float(f, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(f);
}

// The static's initialiser runs once, on the first call, and later calls return the same files.
const Sources& sources() {
  static const Sources s = [] {
    Sources out;
    // The process id keeps test binaries running at the same time out of each other's directory.
    out.dir = fs::temp_directory_path() / ("zelvane-mixer-" + std::to_string(::getpid()));
    fs::create_directories(out.dir);
    out.ramp = (out.dir / "ramp.wav").string();
    out.half = (out.dir / "half.wav").string();
    out.loud = (out.dir / "loud.wav").string();
    out.short_src = (out.dir / "short.wav").string();
    out.broken = (out.dir / "broken.wav").string();
    std::vector<float> ramp(22050);
    // Each value encodes its own index, so an output sample shows which source position was read:
    // 0.0441 means index 4,410.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 100000.0f;
    write_mono(out.ramp, 22050, ramp);
    write_mono(out.half, 44100, std::vector<float>(44100, 0.5f));
    write_mono(out.loud, 44100, std::vector<float>(44100, 0.8f));
    // Only the last sample differs, so a held end can be told apart from the body of the file.
    std::vector<float> tail(10, 0.1f);
    tail.back() = 0.3f;
    write_mono(out.short_src, 44100, tail);
    out.silent = (out.dir / "silent.mp4").string();
    const std::string make_silent =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=black:s=16x16:d=1 -an \"" + out.silent + "\"";
    EXPECT_EQ(std::system(make_silent.c_str()), 0);
    // The file exists and opens with a RIFF tag but has no valid WAV structure, so it is the
    // decoding that fails, not the path lookup.
    FILE* f = std::fopen(out.broken.c_str(), "w");
    std::fputs("RIFF nonsense", f);
    std::fclose(f);
    return out;
  }();
  return s;
}

class MixerTest : public ::testing::Test {
 protected:
  // The error_code overload keeps a failed removal from throwing during teardown.
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(sources().dir, ec);
  }

  // Builds a video element with trim 0 and empty params. The extra object replaces whole top-level
  // keys, so passing "params" or "retime" sets that entire value rather than merging into it.
  static JsonValue video(const std::string& media, std::int64_t start, std::int64_t duration,
                         JsonValue extra = JsonValue::object()) {
    JsonValue e{{"type", "video"},      {"id", "v" + std::to_string(start)},
                {"name", "V"},          {"mediaId", media},
                {"duration", duration}, {"startTime", start},
                {"trimStart", 0},       {"params", JsonValue::object()}};
    e.update(extra);
    return e;
  }
  // Same scheme as video, but without a params object unless the caller passes one.
  static JsonValue audio(const std::string& media, std::int64_t start, std::int64_t duration,
                         JsonValue extra = JsonValue::object()) {
    JsonValue e{{"type", "audio"},      {"id", "a" + std::to_string(start)},
                {"name", "A"},          {"mediaId", media},
                {"duration", duration}, {"startTime", start},
                {"trimStart", 0},       {"sourceType", "upload"}};
    e.update(extra);
    return e;
  }
  // The extra object adds track-level flags such as "muted" or "hidden".
  static JsonValue track(const std::string& type, JsonValue elements, JsonValue extra = JsonValue::object()) {
    JsonValue t{{"type", type}, {"id", "t"}, {"name", "T"}, {"elements", std::move(elements)}};
    t.update(extra);
    return t;
  }
  // A project whose current scene has these tracks.
  static JsonValue project(JsonValue main, JsonValue overlay = JsonValue::array(),
                           JsonValue audio_tracks = JsonValue::array()) {
    // The project duration of 0 does not cut the sound, because the mixer looks only at element
    // times.
    return project_model::test::ProjectDoc{.name = "P",
                                           .duration = 0,
                                           .height = 64,
                                           .scene_name = "S",
                                           .main = std::move(main),
                                           .overlay = std::move(overlay),
                                           .audio = std::move(audio_tracks),
                                           .editor_fields = false}
        .build();
  }

  static std::map<std::string, std::string> paths() {
    const Sources& s = sources();
    return {{"ramp", s.ramp},       {"half", s.half},     {"loud", s.loud},
            {"short", s.short_src}, {"broken", s.broken}, {"silent", s.silent}};
  }

  // The document is used twice: decoded into the Project, and passed raw so that the mixer can
  // look up "mediaAssets". The 7 is an arbitrary frame index that BlockShapeAndSilence expects to
  // come back unchanged.
  static AudioPreviewBlock mix(const JsonValue& doc, std::int64_t t, std::uint32_t frames = 64,
                               std::map<std::string, std::string> media = paths()) {
    auto read = project_model::project_from_value_ref(doc);
    EXPECT_TRUE(read) << read.error();
    return render_preview_audio(*read, doc, media, {t, 7, frames});
  }
};

TEST_F(MixerTest, ElementVolume) {
  struct Case {
    JsonValue value;
    float gain;
  };
  // Values outside 0 to 4 are clamped, so 9 gives 4 and -1 gives 0. A numeric string, null or an
  // array is not a JSON number and falls back to 1, while an unsigned integer is accepted.
  const Case cases[] = {{2.5, 2.5f}, {9, 4.0f}, {-1, 0.0f}, {"2", 1.0f}, {nullptr, 1.0f}, {JsonValue::array(), 1.0f},
                        {4u, 4.0f},  {0, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    project_model::ParamMap params{{"volume", c.value}};
    EXPECT_EQ(element_volume(params), c.gain);
  }
  // A missing "volume" key also means unity gain.
  EXPECT_EQ(element_volume({}), 1.0f);
}

TEST_F(MixerTest, BlockShapeAndSilence) {
  const auto doc = project(track("video", JsonValue::array({video("half", 0, 1'000'000)})));
  // A request for 0 frames is raised to 1, which makes two samples, left and right.
  const auto one = mix(doc, 0, 0);
  EXPECT_EQ(one.frame_samples, 1u);
  EXPECT_EQ(one.samples.size(), 2u);
  EXPECT_EQ(one.frame_index, 7u);
  EXPECT_EQ(one.channels, 2u);
  EXPECT_EQ(one.sample_rate, 44100u);

  const auto none = mix(doc, 1'000'000);  // start + duration: not collected
  EXPECT_EQ(none.status, 0u);
  EXPECT_EQ(none.clip_count, 0u);
  // The helper's default of 64 frames gives 128 values, and the block keeps its full size even
  // when nothing sounds.
  EXPECT_EQ(none.samples, std::vector<float>(128, 0.0f));

  auto other_scene = doc;
  // With no scene matching the current id there are no clips, which is silence with status 0
  // rather than a failure.
  other_scene["currentSceneId"] = "nope";
  EXPECT_EQ(mix(other_scene, 0).status, 0u);
}

TEST_F(MixerTest, TrackWalk) {
  // One second of constant 0.5, reused by the video cases that need no element flags of their own.
  const JsonValue half = video("half", 0, 1'000'000);
  struct Case {
    const char* what;
    JsonValue doc;
    std::uint32_t clips;
  };
  // Each case places a single element, so the count shows directly whether the walk accepted or
  // skipped it. A hidden track still sounds while a hidden element does not, and a params "muted"
  // of 1 does not mute because only a boolean is honoured.
  const Case cases[] = {
      {"main video track", project(track("video", JsonValue::array({half}))), 1},
      {"muted main track", project(track("video", JsonValue::array({half}), {{"muted", true}})), 0},
      {"main track of type audio", project(track("audio", JsonValue::array({audio("half", 0, 1'000'000)}))), 0},
      {"hidden overlay still sounds",
       project(track("video", JsonValue::array()),
               JsonValue::array({track("video", JsonValue::array({half}), {{"hidden", true}})})),
       1},
      {"muted audio track",
       project(track("video", JsonValue::array()), JsonValue::array(),
               JsonValue::array({track("audio", JsonValue::array({audio("half", 0, 1'000'000)}), {{"muted", true}})})),
       0},
      {"muted element params true",
       project(track("video", JsonValue::array()), JsonValue::array(),
               JsonValue::array(
                   {track("audio", JsonValue::array({audio("half", 0, 1'000'000, {{"params", {{"muted", true}}}})}))})),
       0},
      {"muted element params 1 sounds",
       project(track("video", JsonValue::array()), JsonValue::array(),
               JsonValue::array(
                   {track("audio", JsonValue::array({audio("half", 0, 1'000'000, {{"params", {{"muted", 1}}}})}))})),
       1},
      {"muted video element",
       project(track("video", JsonValue::array({video("half", 0, 1'000'000, {{"muted", true}})}))), 0},
      {"detached audio",
       project(track("video", JsonValue::array({video("half", 0, 1'000'000, {{"audioDetached", true}})}))), 0},
      {"hidden element", project(track("video", JsonValue::array({video("half", 0, 1'000'000, {{"hidden", true}})}))),
       0},
      {"starts exactly at t", project(track("video", JsonValue::array({video("half", 500, 1'000'000)}))), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Time 500 lies inside the clips that start at 0 and is the very first tick of the one that
    // starts at 500.
    const auto block = mix(c.doc, 500);
    EXPECT_EQ(block.clip_count, c.clips);
    // The accepted elements have no retime, so a counted clip must give status 1.
    EXPECT_EQ(block.status, c.clips == 0 ? 0u : 1u);
  }
}

TEST_F(MixerTest, StatusTable) {
  // Builds a clip with the given rate and merges further retime fields, such as a curve or ramp,
  // beside it.
  auto retimed = [](double rate, JsonValue more = JsonValue::object()) {
    JsonValue r{{"rate", rate}};
    r.update(more);
    return video("half", 0, 1'000'000, {{"retime", r}});
  };
  struct Case {
    const char* what;
    JsonValue elements;
    std::uint32_t status;
  };
  // Covers each status except 0 and 2, along with the rate rules behind them: 0 and -3 count as 1
  // and so are plain, while 0.05 is raised to 0.1 and stays a retime. Rate 6 is beyond the stretch
  // limit of 4 and is played varispeed, yet its status is still 4, because the status follows the
  // clip's settings and not the route that played it.
  const Case cases[] = {
      {"plain", JsonValue::array({video("half", 0, 1'000'000)}), 1},
      {"two plain", JsonValue::array({video("half", 0, 1'000'000), video("loud", 0, 1'000'000)}), 3},
      {"rate 2", JsonValue::array({retimed(2)}), 4},
      {"rate 0 counts as 1", JsonValue::array({retimed(0)}), 1},
      {"negative rate counts as 1", JsonValue::array({retimed(-3)}), 1},
      {"rate 0.05 is 0.1", JsonValue::array({retimed(0.05)}), 4},
      {"linear curve is constant", JsonValue::array({retimed(2, {{"speedCurve", "linear"}})}), 4},
      {"Linear is a preset word", JsonValue::array({retimed(2, {{"speedCurve", "Linear"}})}), 6},
      {"ramp of two points",
       JsonValue::array(
           {retimed(1, {{"speedRamp", JsonValue::array({{{"time", 0}, {"speed", 1}}, {{"time", 1}, {"speed", 2}}})}})}),
       6},
      {"stretched beside plain",
       JsonValue::array({video("loud", 0, 1'000'000), retimed(1.5, {{"maintainPitch", true}})}), 5},
      {"rate 6 kept pitch plays varispeed", JsonValue::array({retimed(6, {{"maintainPitch", true}})}), 4},
      {"variable beside retimed", JsonValue::array({retimed(2), retimed(1, {{"speedCurve", "montage"}})}), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto block = mix(project(track("video", c.elements)), 0);
    EXPECT_EQ(block.status, c.status);
    EXPECT_EQ(block.clip_count, c.elements.size());
    // The sources are constant and non-zero, so the first sample shows sound whatever position the
    // retime reads.
    EXPECT_NE(block.samples[0], 0.0f) << "something sounds";
  }
}

TEST_F(MixerTest, FailuresGiveStatusTwoAndSilence) {
  const JsonValue audio_url = audio("half", 0, 1'000'000);
  JsonValue url_only = audio_url;
  // Without the media id only the source URL is left, which is enough for the element to be
  // collected but not to be played.
  url_only.erase("mediaId");
  url_only["sourceUrl"] = "https://example.invalid/a.mp3";
  struct Case {
    const char* what;
    JsonValue doc;
    std::uint32_t clips;
  };
  // In the first case the good clip has already been added to the buffer when the second one's
  // lookup fails, so the test also shows that partial sound is wiped. The clip counts include the
  // clips that failed.
  const Case cases[] = {
      {"unknown media id",
       project(track("video", JsonValue::array({video("half", 0, 1'000'000), video("gone", 0, 1'000'000)}))), 2},
      {"file that does not decode", project(track("video", JsonValue::array({video("broken", 0, 1'000'000)}))), 1},
      {"sourceUrl only",
       project(track("video", JsonValue::array({video("half", 0, 1'000'000)})), JsonValue::array(),
               JsonValue::array({track("audio", JsonValue::array({url_only}))})),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto block = mix(c.doc, 0);
    EXPECT_EQ(block.status, 2u);
    EXPECT_EQ(block.clip_count, c.clips);
    // The whole block must be zero, not only the share of the failing clip.
    EXPECT_EQ(block.samples, std::vector<float>(128, 0.0f));
  }
}

// A silent video (no audio track) under music adds nothing: the music plays,
// block after block (the silence is cached, not probed again).
TEST_F(MixerTest, AFileWithoutAnAudioTrackIsSilence) {
  const auto doc = project(track("video", JsonValue::array({video("silent", 0, 2'000'000)})), JsonValue::array(),
                           JsonValue::array({track("audio", JsonValue::array({audio("half", 0, 2'000'000)}))}));
  // The first pass may have to decode the files, while the second finds both in the cache; the
  // result has to be the same.
  for (const std::int64_t t : {0, 100'000}) {
    SCOPED_TRACE(t);
    const auto block = mix(doc, t);
    // The silent video still counts as a plain clip, so the status is 3 for several clips although
    // only one is heard.
    EXPECT_EQ(block.status, 3u);
    EXPECT_EQ(block.clip_count, 2u);
    EXPECT_FLOAT_EQ(block.samples[0], std::tanh(0.5f));
  }
  const auto alone = mix(project(track("video", JsonValue::array({video("silent", 0, 2'000'000)}))), 0);
  // On its own the silent video gives status 1 with all samples zero: a sounding status does not
  // promise non-zero output.
  EXPECT_EQ(alone.status, 1u);
  EXPECT_EQ(alone.samples, std::vector<float>(128, 0.0f));
  // A file without an audio track loads as a success holding no samples, not as an error.
  const auto cached = load_clip_audio(sources().silent);
  ASSERT_TRUE(cached.has_value());
  EXPECT_TRUE((*cached)->samples.empty());
}

TEST_F(MixerTest, MediaAssetsStandInForMissingPaths) {
  auto doc = project(track("video", JsonValue::array({video("asset", 0, 1'000'000)})));
  // Both entries carry the same id. The first has a number where the path should be, so the lookup
  // has to go on to the second, which also exercises the local_path spelling.
  doc["mediaAssets"] = JsonValue::array({{{"id", "asset"}, {"localPath", 5}},  // unusable: passed over
                                         {{"id", "asset"}, {"local_path", sources().half}}});
  // The empty path map forces the lookup into the document.
  const auto block = mix(doc, 0, 4, {});
  EXPECT_EQ(block.status, 1u);
  EXPECT_NEAR(block.samples[0], std::tanh(0.5f), 1e-6f);
}

TEST_F(MixerTest, SamplesAtChosenPoints) {
  // ramp: 22,050 Hz, s[i] = i / 100,000; the block reads it at half steps.
  const auto ramp = [](double pos) { return static_cast<float>(pos / 100000.0); };
  {
    SCOPED_TRACE("interpolation at the source rate, with trim");
    auto doc = project(track("video", JsonValue::array({video("ramp", 0, 1'000'000, {{"trimStart", 100'000}})})));
    const auto block = mix(doc, 200'000, 8);
    // p0 = (200,000 + 100,000) / 1e6 * 22,050 = 6,615
    for (int k = 0; k < 8; ++k) {
      // A 22,050 Hz file read at 44,100 Hz advances half a source sample per frame, so odd frames
      // fall midway between two ramp values and test the interpolation.
      EXPECT_NEAR(block.samples[2 * k], std::tanh(ramp(6615 + 0.5 * k)), 1e-7f) << k;
      EXPECT_EQ(block.samples[2 * k], block.samples[2 * k + 1]);
    }
  }
  {
    SCOPED_TRACE("constant rate 2 with gain 2");
    auto doc = project(track(
        "video",
        JsonValue::array({video("ramp", 0, 1'000'000, {{"retime", {{"rate", 2}}}, {"params", {{"volume", 2}}}})})));
    // The start position is 100,000 * 2 / 1e6 * 22,050 = 4,410. Rate 2 turns the half-sample step
    // into a whole one.
    const auto block = mix(doc, 100'000, 4);
    // The gain is applied before the soft clip, so the 2 belongs inside tanh.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(block.samples[2 * k], std::tanh(2 * ramp(4410 + 1.0 * k)), 1e-6f) << k;
  }
  {
    SCOPED_TRACE("past the source the last sample is held");
    auto doc = project(track("video", JsonValue::array({video("short", 0, 1'000'000)})));
    // The source has 10 samples and the block 32 frames, so from frame 9 on the position is at or
    // past the last sample.
    const auto block = mix(doc, 0, 32);
    EXPECT_NEAR(block.samples[0], std::tanh(0.1f), 1e-7f);
    EXPECT_NEAR(block.samples[2 * 31], std::tanh(0.3f), 1e-7f);
  }
  {
    SCOPED_TRACE("soft clip");
    auto doc = project(track("video", JsonValue::array({video("loud", 0, 1'000'000), video("loud", 0, 1'000'000)})));
    const auto block = mix(doc, 0, 4);
    // The two clips are summed first and clipped once, so the result is tanh(0.8 + 0.8), about
    // 0.92, and not the sum of two clipped values.
    EXPECT_NEAR(block.samples[0], std::tanh(1.6f), 1e-6f);
    EXPECT_LT(block.samples[0], 1.0f);
    const auto single = mix(project(track("video", JsonValue::array({video("half", 0, 1'000'000)}))), 0, 4);
    // Even a lone clip at half level is shaped by the soft clip, from 0.5 to about 0.462.
    EXPECT_NEAR(single.samples[0], 0.4621f, 1e-4f);
  }
  {
    SCOPED_TRACE("variable retime follows the speed curve");
    // A ramp from speed 1 to speed 1 is rate 1 everywhere: same as plain playback.
    auto doc = project(track(
        "video",
        JsonValue::array({video(
            "ramp", 0, 1'000'000,
            {{"retime",
              {{"rate", 1},
               {"speedRamp", JsonValue::array({{{"time", 0}, {"speed", 1}}, {{"time", 1}, {"speed", 1}}})}}}})})));
    const auto block = mix(doc, 200'000, 4);
    // A ramp with two points counts as variable even when both speeds are 1, so this goes through
    // mix_variable and not the plain path.
    EXPECT_EQ(block.status, 6u);
    // Rounding time to the grid moves it by at most 1/240,000 s, about 0.092 of a source sample or
    // 9.2e-7 in ramp value, which is why the tolerance here is 1e-6 and not the 1e-7 used for
    // plain playback.
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(block.samples[2 * k], std::tanh(ramp(4410 + 0.5 * k)), 1e-6f) << k;  // on the 1/120,000 s grid
  }
}

}  // namespace
}  // namespace zelvane::audio_preview
