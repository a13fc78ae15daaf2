/*
 * Runs the analysis commands and the frame reader on argument text, with fake decoders in place of
 * real files. The fixture wraps each argument text as the "args" of a message, picks the handler
 * by name and hands media commands a struct of callables. FakeMedia fills that struct with lambdas
 * that log every request and answer from its fields, so a test sets the fields first, calls, then
 * reads the log to see what was opened. Answers are mostly compared as exact JSON text, which also
 * pins key order and number spelling, and a rejection is marked with a leading "!".
 */
#include "zelvane/desktop/analysis/analysis_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zelvane/desktop/analysis/analysis_args.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/command_router.h"

namespace zelvane::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;
using media_analysis::AnalysisAudio;
using media_analysis::AnalysisAudioStream;
using media_analysis::AnalysisFrame;
using media_analysis::AnalysisFrameSink;
using media_analysis::AnalysisProbe;

// A solid frame as the JSON object the interface sends.
std::string frame_json(std::uint32_t w, std::uint32_t h, int value, double seconds, std::size_t bytes = 0) {
  // Zero stands for the full length, w * h * 4. Any other count lets a test send pixel data that
  // disagrees with the stated size, such as 200 bytes for an 8 x 8 frame that needs 256.
  if (bytes == 0) bytes = std::size_t{w} * h * 4;
  std::string rgba = "[";
  for (std::size_t i = 0; i < bytes; ++i) {
    if (i) rgba += ',';
    rgba += std::to_string(value);
  }
  rgba += ']';
  return fmt::format(R"({{"rgba":{},"width":{},"height":{},"seconds":{}}})", rgba, w, h, seconds);
}

// Decoders that record what they were asked and answer from tables.
struct FakeMedia {
  std::vector<std::string> opened;
  std::vector<double> frame_times;
  std::expected<AnalysisProbe, std::string> probe = AnalysisProbe{10.0, 640, 360};
  std::function<std::expected<AnalysisFrame, std::string>(double)> frame;
  // Holds a value by default, so an audio request succeeds with a default AnalysisAudio until a
  // test assigns std::unexpected here. The probe and the offsets work the same way.
  std::expected<AnalysisAudio, std::string> audio = AnalysisAudio{};
  std::expected<std::vector<double>, std::string> offsets = std::vector<double>{};
  double max_lag = 0.0;

  std::expected<AnalysisFrame, std::string> frame_at(const std::string& path, double t) {
    // Logged before the frame function is consulted, so a request that fails still shows up in
    // opened and frame_times.
    opened.push_back("frame " + path);
    frame_times.push_back(t);
    // An unset function counts as a decoder without frames; calling an empty std::function would
    // throw instead.
    if (!frame) return std::unexpected("no frames");
    return frame(t);
  }

  // The lambdas are matched to the members of AnalysisMedia by position, so their order here must
  // follow that struct. Each captures this: the fake has to outlive the returned struct and stay
  // at its address, and a field changed after this call is still seen by the next request.
  media_analysis::AnalysisMedia media() {
    return {
        [this](const std::string& path) {
          opened.push_back("probe " + path);
          return probe;
        },
        [this](const std::string& path, double t) { return frame_at(path, t); },
        // Last time first, as a one-pass reader may deliver them in any order.
        [this](const std::string& path, std::span<const double> times, const AnalysisFrameSink& deliver) {
          // The test i-- > 0 compares before it decrements, so the unsigned index runs from size -
          // 1 down to 0 without wrapping, and an empty list delivers nothing. The sink gets the
          // index into times along with the frame, because arrival order says nothing about which
          // time it belongs to.
          for (std::size_t i = times.size(); i-- > 0;) deliver(i, frame_at(path, times[i]));
          // Puts this batch back in the order it was asked for: times 0, 1.5, 3 were logged as 3,
          // 1.5, 0. Only the last times.size() entries are turned, which leaves the times of
          // earlier requests alone.
          std::reverse(frame_times.end() - static_cast<std::ptrdiff_t>(times.size()), frame_times.end());
        },
        [this](const std::string& path) {
          opened.push_back("audio " + path);
          return audio;
        },
        // In uneven pieces, as a decoder hands them over.
        [this](const std::string& path, const std::function<void(std::span<const float>)>& take)
            -> std::expected<AnalysisAudioStream, std::string> {
          // Logs the same text as the whole-file reader above, so a test on the log holds
          // whichever of the two a command uses.
          opened.push_back("audio " + path);
          if (!audio) return std::unexpected(audio.error());
          const std::span<const float> all = audio->samples;
          // Piece sizes go 1, 4, 13, 40, 121 and so on, each three times the last plus one, with
          // the final piece cut to what is left. For 8192 samples the later pieces start at 1, 5,
          // 18, 58, 179, 543, 1636 and 4916. None of these is a multiple of 1024, so a consumer
          // that works in 1024-sample windows has to carry samples over from one piece to the
          // next.
          for (std::size_t at = 0, piece = 1; at < all.size(); at += piece, piece = piece * 3 + 1) {
            take(all.subspan(at, std::min(piece, all.size() - at)));
          }
          // Rate and duration reach the caller only after the last piece has been taken.
          return AnalysisAudioStream{audio->sample_rate, audio->duration};
        },
        [this](std::span<const std::string> paths, double lag) {
          for (const auto& p : paths) opened.push_back("sync " + p);
          // Kept so that a test can check the lag the command passed on, including the one it
          // fills in itself.
          max_lag = lag;
          return offsets;
        },
    };
  }
};

AnalysisFrame solid_frame(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  // Widening w to size_t first keeps the product out of 32-bit arithmetic. The value goes into all
  // four channels, alpha included.
  auto pixels = std::make_shared<Bytes>(std::size_t{w} * h * 4, v);
  // The shared pointer is copied, not moved, into the first value: braced values are evaluated
  // left to right, and *pixels is still needed for the second.
  return {pixels, *pixels, w, h};
}

class AnalysisCommands : public testing::Test {
 protected:
  // The two commands without a media argument work on the pixels in their arguments alone. A name
  // that matches no branch ends up at multicam_sync_offsets_with, so a new command needs its own
  // line above that return.
  CommandAnswer call(std::string_view name, const std::string& args_text,
                     const media_analysis::AnalysisMedia* media = nullptr) {
    // The text is spliced in as written, which lets a test choose between object and positional
    // form and between 1 and 0.5. It has to be valid JSON by itself.
    auto payload = JsonPayload::from_text("{\"args\":" + args_text + "}");
    EXPECT_TRUE(payload.has_value()) << args_text;
    CommandContext context(CommandMessage{std::string(name), std::move(*payload)}, router_);
    const media_analysis::AnalysisMedia& m = media ? *media : fake_media_;
    if (name == "audio_detect_silence") return audio_detect_silence_with(context, m);
    if (name == "cv_detect_scene_changes") return cv_detect_scene_changes(context);
    if (name == "cv_infer_subject_crop") return cv_infer_subject_crop(context);
    if (name == "cv_detect_background") return cv_detect_background_with(context, m);
    if (name == "smart_autocut_ranges") return smart_autocut_ranges_with(context, m);
    return multicam_sync_offsets_with(context, m);
  }
  // The answer's JSON text, or the rejection text prefixed with "!".
  std::string answer(std::string_view name, const std::string& args_text, FakeMedia* fake = nullptr) {
    // Built anew for each call from the given fake or the fixture's own, and alive until the
    // handler has returned.
    media_analysis::AnalysisMedia m = (fake ? fake : &fake_)->media();
    const auto a = call(name, args_text, &m);
    // No JSON text starts with "!", so a rejection cannot be mistaken for an answer.
    return a.ok() ? a.text : "!" + a.text;
  }

  CommandRouter router_;
  FakeMedia fake_;
  // Must stay below fake_: members are initialised in declaration order, and the lambdas made here
  // hold the address of fake_.
  media_analysis::AnalysisMedia fake_media_ = fake_.media();
};

// Includes the "!" that answer() adds, so the result compares directly with what it returns.
std::string invalid(std::string_view command, std::string_view inner) {
  return fmt::format("!invalid args `args` for command `{}`: {}", command, inner);
}

TEST(ReadCvFrames, FramesInBothFormsAndTheReadersMessages) {
  // The three frames cover an object with an unknown key, which is ignored, the positional form in
  // the order rgba, width, height, seconds, and a repeated key.
  const auto frames = read_cv_frames(R"([{"rgba":[1,2,3,4],"width":1,"height":1,"seconds":2,"extra":null},
                                         [[0,0,0,255],1,1,0.5],
                                         {"rgba":[9],"seconds":1,"rgba":[5,6,7,8],"width":1,"height":1}])");
  ASSERT_TRUE(frames.has_value()) << frames.error();
  ASSERT_EQ(frames->size(), 3U);
  EXPECT_EQ((*frames)[0].rgba, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ((*frames)[0].seconds, 2.0);
  EXPECT_EQ((*frames)[1].rgba, (Bytes{0, 0, 0, 255}));
  EXPECT_EQ((*frames)[1].seconds, 0.5);
  EXPECT_EQ((*frames)[2].rgba, (Bytes{5, 6, 7, 8}));  // a repeated key counts once, the last

  // A wrong JSON type gives "invalid type", while an integer outside the range gives "invalid
  // value": 256 is one past u8 and 4294967296 one past u32. 1.0 is refused for a u32 although it
  // is whole. A positional frame must have exactly four elements, and too few and too many are
  // worded differently.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"rgba":[]})", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
      {R"([{"rgba":[0],"width":1.0,"height":1,"seconds":0}])", "invalid type: floating point `1.0`, expected u32"},
      {R"([{"rgba":[256],"width":1,"height":1,"seconds":0}])", "invalid value: integer `256`, expected u8"},
      {R"([{"rgba":[-1],"width":1,"height":1,"seconds":0}])", "invalid value: integer `-1`, expected u8"},
      {R"([{"rgba":[0],"width":-1,"height":1,"seconds":0}])", "invalid value: integer `-1`, expected u32"},
      {R"([{"rgba":[0],"width":4294967296,"height":1,"seconds":0}])",
       "invalid value: integer `4294967296`, expected u32"},
      {R"([{"rgba":[0],"width":1,"height":1,"seconds":"0"}])", "invalid type: string \"0\", expected f64"},
      {R"([{"width":1,"height":1,"seconds":0}])", "missing field `rgba`"},
      {R"([{"rgba":[0],"width":1,"height":1}])", "missing field `seconds`"},
      {R"([[[0,0,0,255],1,1]])", "invalid length 3, expected struct CvFrameArgs with 4 elements"},
      {R"([[[0,0,0,255],1,1,0,5]])", "invalid length 5, expected fewer elements in array"},
      {R"(["frame"])", "invalid type: string \"frame\", expected struct CvFrameArgs"},
      {R"([{"rgba":null,"width":1,"height":1,"seconds":0}])", "invalid type: null, expected a sequence"},
  };
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE(text);
    // The reader is called directly here, so its message comes without the command prefix that
    // invalid() builds.
    EXPECT_EQ(read_cv_frames(text).error(), message);
  }
}

TEST(ReadCvFrames, AClaimedLengthReservesAtMostAMebibyteOfRecords) {
  std::string text = "[";
  // 30000 records are more than the 26214 reserved ahead, so the list has to grow past its
  // reservation and still keep every frame. The empty rgba and zero sizes also show that the
  // reader accepts such frames as they are.
  for (int i = 0; i < 30000; ++i) text += (i ? ",[[],0,0,0]" : "[[],0,0,0]");
  text += "]";
  const auto frames = read_cv_frames(text);
  ASSERT_TRUE(frames.has_value());
  EXPECT_EQ(frames->size(), 30000U);
  // 1048576 / 40 = 26214.4, so this is the whole number of 40-byte records that fit in one
  // mebibyte.
  EXPECT_EQ(kCvFramesReservedAhead, 26214U);
}

TEST_F(AnalysisCommands, ArgumentTexts) {
  // Leaving a field out and sending null are different things: "{}" is accepted for silence
  // detection, but "samples":null is refused. The positional form may stop early only after the
  // last required field; mode is the seventh for smart autocut, so six elements are too few and
  // eight too many.
  const std::pair<std::string, std::string> rows[] = {
      // name, args -> inner message
      {"audio_detect_silence", "null"},
      {"audio_detect_silence", "[[],0,0,null,null,0,0,0,0]"},
      {"audio_detect_silence", R"({"samples":null})"},
      {"audio_detect_silence", R"({"samples":["x"]})"},
      {"audio_detect_silence", R"({"sampleRate":"44100"})"},
      {"smart_autocut_ranges", "{}"},
      {"smart_autocut_ranges", R"({"mode":null})"},
      {"smart_autocut_ranges", R"([[],0,0,null,null,[]])"},
      {"smart_autocut_ranges", R"([[],0,0,null,null,[],"vision",1])"},
      {"smart_autocut_ranges", R"({"mode":"vision","visionFrames":null})"},
      {"smart_autocut_ranges", R"({"mode":"vision","samples":{}})"},
      {"cv_detect_scene_changes", "{}"},
      {"cv_detect_scene_changes", "[[],null,null,null,null]"},
      {"cv_detect_scene_changes", R"({"frames":[],"ssimThreshold":true})"},
      {"cv_infer_subject_crop", R"({"frames":[],"targetAspect":null})"},
      {"cv_infer_subject_crop", R"({"frames":[],"targetAspect":0.5625})"},
      {"cv_infer_subject_crop", R"([[],"9:16",1])"},
      {"cv_detect_background", R"({"width":null})"},
      {"cv_detect_background", R"({"rgba":"AAAA"})"},
      {"cv_detect_background", "[[],0,0,null,null,1]"},
      {"multicam_sync_offsets", "{}"},
      {"multicam_sync_offsets", R"({"mediaPaths":[1]})"},
      {"multicam_sync_offsets", R"({"mediaPaths":[],"maxLagSeconds":"5"})"},
      {"multicam_sync_offsets", R"([[],5,6])"},
  };
  // Paired with rows by index, so a new case goes in at the same place in both tables.
  const char* inner[] = {
      "invalid type: null, expected struct AudioDetectSilenceArgs",
      "invalid length 9, expected fewer elements in array",
      "invalid type: null, expected a sequence",
      "invalid type: string \"x\", expected f32",
      "invalid type: string \"44100\", expected f64",
      "missing field `mode`",
      "invalid type: null, expected a string",
      "invalid length 6, expected struct SmartAutocutRangesArgs with 7 elements",
      "invalid length 8, expected fewer elements in array",
      "invalid type: null, expected a sequence",
      "invalid type: map, expected a sequence",
      "missing field `frames`",
      "invalid length 5, expected fewer elements in array",
      "invalid type: boolean `true`, expected f64",
      "invalid type: null, expected a string",
      "invalid type: floating point `0.5625`, expected a string",
      "invalid length 3, expected fewer elements in array",
      "invalid type: null, expected u32",
      "invalid type: string \"AAAA\", expected a sequence",
      "invalid length 6, expected fewer elements in array",
      "missing field `mediaPaths`",
      "invalid type: integer `1`, expected a string",
      "invalid type: string \"5\", expected f64",
      "invalid length 3, expected fewer elements in array",
  };
  // Catches a case added to one table only, though not two entries in a different order.
  static_assert(std::size(rows) == std::size(inner));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].first + " " + rows[i].second);
    EXPECT_EQ(answer(rows[i].first, rows[i].second), invalid(rows[i].first, inner[i]));
  }
  // Bad arguments are rejected before any media request is made.
  EXPECT_TRUE(fake_.opened.empty());
}

TEST_F(AnalysisCommands, SilenceFromSamplesOrFromTheDecodedFile) {
  // 1024 samples a second: loud 2 s, silent 3 s, loud 3 s. Integers and floats both read.
  std::string samples = "[1";
  // With the leading 1 this makes 8192 samples, of which indexes 2048 to 5119 are zero.
  for (int i = 1; i < 8 * 1024; ++i) samples += (i < 2048 || i >= 5120) ? ",0.5" : ",0";
  samples += "]";
  const std::string base = R"({"samples":)" + samples + R"(,"sampleRate":1024,"duration":8)";
  // The start is 2 s less a padding of 0.05. The end is 4 s plus the same padding, and 4 s is
  // where the last wholly silent window of 1024 samples begins (4096 to 5119).
  EXPECT_EQ(answer("audio_detect_silence", base + R"(,"audioPath":"/no/such.wav"})"), R"([{"start":1.95,"end":4.05}])");
  EXPECT_TRUE(fake_.opened.empty());  // samples given: the file is not opened
  // The exact word "speech_pauses" replaces given values; other spellings do not.
  EXPECT_EQ(answer("audio_detect_silence", base + R"(,"mode":"speech_pauses","paddingSeconds":1})"),
            R"([{"start":1.92,"end":4.08}])");
  // These keep the given padding of 0.25, hence 1.75 and 4.25, where the exact word forced 0.08
  // over a given 1. Smart autocut is more lenient and takes " SPEECH-PAUSES ".
  for (const char* mode : {"SPEECH_PAUSES", " speech_pauses", "speech-pauses"}) {
    EXPECT_EQ(answer("audio_detect_silence", base + R"(,"paddingSeconds":0.25,"mode":")" + mode + "\"}"),
              R"([{"start":1.75,"end":4.25}])")
        << mode;
  }
  // Samples without a rate, like no arguments at all, give an empty list and not a rejection.
  EXPECT_EQ(answer("audio_detect_silence", R"({"samples":)" + samples + R"(,"duration":8})"), "[]");
  EXPECT_EQ(answer("audio_detect_silence", "{}"), "[]");

  FakeMedia decoded;
  AnalysisAudio audio;
  audio.samples.assign(8 * 1024, 0.0F);
  audio.sample_rate = 1024;
  audio.duration = 8.0;
  decoded.audio = audio;
  // The decoded rate and duration win over the ones sent: with the sent duration of 1 the range
  // could not reach 8. Padding does not push the range below 0 or past the duration.
  EXPECT_EQ(answer("audio_detect_silence", R"({"audioPath":"a.wav","sampleRate":5,"duration":1})", &decoded),
            R"([{"start":0.0,"end":8.0}])");
  decoded.audio = std::unexpected("no audio track in a.mp4");
  EXPECT_EQ(answer("audio_detect_silence", R"([[], null, null, "a.mp4"])", &decoded), "!no audio track in a.mp4");
  // An empty sample list counts as none given, so the file is opened and its error comes back
  // unchanged.
  EXPECT_EQ(answer("audio_detect_silence", R"({"samples":[], "audioPath":"a.mp4"})", &decoded),
            "!no audio track in a.mp4");
}

TEST_F(AnalysisCommands, SceneChangesAnswerCutsInTheirKeyOrder) {
  const std::string frames = "[" + frame_json(8, 8, 0, 0) + "," + frame_json(8, 8, 255, 3725.5) + "]";
  const auto text = answer("cv_detect_scene_changes", R"({"frames":)" + frames + R"(,"minGapSeconds":null})");
  const auto cuts = nlohmann::json::parse(text);
  ASSERT_EQ(cuts.size(), 1U) << text;
  // Compared as text because nlohmann::json sorts object keys when parsing, which would hide their
  // order. 3725.5 s is 62 minutes and 5.5 s: minutes do not roll over into hours and the half
  // second is dropped.
  EXPECT_EQ(text.substr(0, text.find(",\"score\":")),
            R"j([{"time":"62:05","seconds":3725.5,"description":"Scene cut (hist=1.41, ssim=0.00)")j");
  EXPECT_NEAR(cuts[0]["score"].get<double>(), 1.41407, 1e-5);
  EXPECT_EQ(answer("cv_detect_scene_changes", R"({"frames":[]})"), "[]");
  EXPECT_EQ(answer("cv_detect_scene_changes", R"({"frames":[)" + frame_json(8, 8, 0, 0) + "]}"), "[]");
  // Another height fails even when the byte lengths agree.
  const std::string mixed = "[" + frame_json(8, 8, 0, 0) + "," + frame_json(16, 4, 255, 2) + "]";
  EXPECT_EQ(answer("cv_detect_scene_changes", R"({"frames":)" + mixed + "}"), "!all frames must share width/height");
  // Short pixel data: no cut, no error.
  const std::string short_frames = "[" + frame_json(8, 8, 0, 0, 200) + "," + frame_json(8, 8, 255, 2, 200) + "]";
  EXPECT_EQ(answer("cv_detect_scene_changes", "[" + short_frames + "]"), "[]");
}

TEST_F(AnalysisCommands, SubjectCropAnswersARectOrNull) {
  Bytes px(100 * 100 * 4, 0);
  const std::size_t centre = (50 * 100 + 50) * 4;
  // One white pixel at column 50, row 50 of a black frame is the only thing that can draw the
  // crop.
  px[centre] = px[centre + 1] = px[centre + 2] = 255;
  std::string rgba = "[";
  for (std::size_t i = 0; i < px.size(); ++i) rgba += (i ? "," : "") + std::to_string(px[i]);
  rgba += "]";
  const std::string frame = R"({"rgba":)" + rgba + R"(,"width":100,"height":100,"seconds":0})";
  const auto text = answer("cv_infer_subject_crop", R"({"frames":[)" + frame + "]}");
  ASSERT_EQ(text.substr(0, 5), R"({"x":)") << text;
  const auto crop = nlohmann::json::parse(text);
  // The numbers are fractions of the frame. The box is centred on 0.5 both ways (0.248 + 0.504 / 2
  // and 0.052 + 0.896 / 2), and 0.504 / 0.896 = 9 / 16, the shape used when no targetAspect is
  // sent.
  EXPECT_NEAR(crop["x"].get<double>(), 0.248, 1e-9);
  EXPECT_NEAR(crop["y"].get<double>(), 0.052, 1e-9);
  EXPECT_NEAR(crop["w"].get<double>(), 0.504, 1e-9);
  EXPECT_NEAR(crop["h"].get<double>(), 0.896, 1e-9);
  EXPECT_EQ(text.find("\"y\"") < text.find("\"w\""), true);
  // "targetAspect" is text; 16:9 on this box: w 0.504, h 0.2835.
  const auto wide = nlohmann::json::parse(answer("cv_infer_subject_crop", "[[" + frame + "],\"16:9\"]"));
  EXPECT_NEAR(wide["h"].get<double>(), 0.504 * 9 / 16, 1e-9);
  EXPECT_EQ(answer("cv_infer_subject_crop", R"({"frames":[]})"), "null");
  // A frame of one flat colour has no subject, which is answered with null just like an empty
  // list. Frames of unequal size are a rejection even when each is flat.
  EXPECT_EQ(answer("cv_infer_subject_crop", R"({"frames":[)" + frame_json(10, 10, 7, 0) + "]}"), "null");
  EXPECT_EQ(answer("cv_infer_subject_crop",
                   R"({"frames":[)" + frame_json(10, 10, 7, 0) + "," + frame_json(10, 11, 7, 0) + "]}"),
            "!all frames must share width/height");
}

TEST_F(AnalysisCommands, BackgroundFromPixelsOrFromTheDecodedFrame) {
  // The answer names the pure key colour, not the 0, 200, 0 that was sent, and the path is ignored
  // because pixels are present.
  EXPECT_EQ(answer("cv_detect_background", R"({"rgba":[0,200,0,255],"width":1,"height":1,"mediaPath":"x.mp4"})"),
            R"({"color":"#00FF00","tolerance":0.3,"method":"green_screen"})");
  EXPECT_TRUE(fake_.opened.empty());
  EXPECT_EQ(answer("cv_detect_background", "{}"), "null");
  // Pixels with no width and height give null, not an error.
  EXPECT_EQ(answer("cv_detect_background", R"({"rgba":[1,2,3,4]})"), "null");
  EXPECT_EQ(answer("cv_detect_background", R"({"mediaPath":null,"seconds":null})"), "null");

  FakeMedia media;
  media.frame = [](double) { return solid_frame(4, 2, 250); };
  // The width of 99 has no effect, since the decoded frame brings its own size of 4 x 2.
  EXPECT_EQ(answer("cv_detect_background", R"({"mediaPath":"wall.mp4","width":99})", &media),
            R"({"color":"#FFFFFF","tolerance":0.2,"method":"white_wall"})");
  EXPECT_EQ(media.frame_times, std::vector<double>{0.0});
  media.frame = [](double t) -> std::expected<AnalysisFrame, std::string> {
    return std::unexpected("invalid seek time: " + std::to_string(static_cast<int>(t)));
  };
  // The negative time goes to the decoder as it is; the refusal is the decoder's text, passed
  // through.
  EXPECT_EQ(answer("cv_detect_background", R"([[],0,0,"wall.mp4",-1])", &media), "!invalid seek time: -1");
}

TEST_F(AnalysisCommands, SmartAutocutModesAndWhatTheyDecode) {
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":"speech pauses"})"),
            "!unsupported smart autocut mode: speech pauses");
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":""})"), "!unsupported smart autocut mode: ");
  // Case, outer spaces and a dash for the underscore are all accepted, but the inner space in
  // "speech pauses" above is not. The rejection quotes the mode as it was sent.
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":" SPEECH-PAUSES ","duration":10})"), "[]");
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":"silence","duration":10})"), "[]");
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":"vision","duration":10})"), "[]");
  EXPECT_TRUE(fake_.opened.empty());

  // Vision frames given: alike frames at 0 ... 4.5 s make one shot; a
  // mismatched length falls back to windows around each frame.
  std::string alike = "[";
  for (int i = 0; i < 4; ++i) alike += (i ? "," : "") + frame_json(8, 8, 90, 1.5 * i);
  alike += "]";
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":"Vision","duration":10,"visionFrames":)" + alike + "}"),
            R"([{"start":0.0,"end":4.5}])");
  const std::string uneven =
      "[" + frame_json(8, 8, 90, 0) + "," + frame_json(8, 8, 90, 1.5, 100) + "," + frame_json(8, 8, 90, 3) + "]";
  // The end shows which path ran: a shot of alike frames ends at its last frame, here 3 s, while
  // the windows reach 1.5 s further.
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":"vision","duration":10,"visionFrames":)" + uneven + "}"),
            R"([{"start":0.0,"end":4.5}])");

  // A duration of 0 with a video: the probe's; a failing probe rejects even in an audio mode.
  FakeMedia failing;
  failing.probe = std::unexpected("video file not found: v.mp4");
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":"silence","duration":0,"videoPath":"v.mp4"})", &failing),
            "!video file not found: v.mp4");
  // Multimodal decodes the audio although it uses none of it.
  FakeMedia unreadable;
  unreadable.audio = std::unexpected("probe a.txt: not audio");
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":"multimodal","duration":5,"audioPath":"a.txt"})", &unreadable),
            "!probe a.txt: not audio");
}

TEST_F(AnalysisCommands, SmartAutocutSamplesTheVideoEvery1point5Seconds) {
  FakeMedia media;
  // 100 s would hold 67 sample times, 0 to 99 s, so the limit of 48 cuts in and the last time is
  // 47 * 1.5 = 70.5. The shot ends there and not at the clip's end.
  media.probe = AnalysisProbe{100.0, 1280, 720};
  media.frame = [](double) { return solid_frame(1280, 720, 60); };
  // 48 frames at most: 0 ... 70.5 s, all alike, each reduced to 320 x 180 for comparison.
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":"vision","videoPath":"v.mp4"})", &media),
            R"([{"start":0.0,"end":70.5}])");
  ASSERT_EQ(media.frame_times.size(), 48U);
  EXPECT_EQ(media.frame_times[1], 1.5);
  EXPECT_EQ(media.frame_times.back(), 70.5);

  // Times stop below the span; a frame that fails to decode forces windows.
  FakeMedia short_clip;
  short_clip.probe = AnalysisProbe{4.0, 640, 360};
  short_clip.frame = [](double t) -> std::expected<AnalysisFrame, std::string> {
    if (t == 1.5) return std::unexpected("ffmpeg stream ended");
    return solid_frame(640, 360, 60);
  };
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":"vision","videoPath":"v.mp4","duration":3})", &short_clip),
            R"([{"start":0.0,"end":3.0}])");
  // Two lengths are at work. The sample times follow the probe's 4 s, since 3.0 would not lie
  // below a span of 3, while the answer ends at the 3 s that were sent. The failed time 1.5 is
  // listed because it was asked for.
  EXPECT_EQ(short_clip.frame_times, (std::vector<double>{0.0, 1.5, 3.0}));

  // Combined: the video's own audio when no audioPath is given; the decoded
  // duration is not needed when the probe has one.
  FakeMedia combined;
  combined.probe = AnalysisProbe{8.0, 16, 16};
  combined.frame = [](double) { return solid_frame(16, 16, 30); };
  AnalysisAudio audio;
  audio.samples.assign(2 * 1024, 0.5F);
  audio.samples.resize(8 * 1024, 0.0F);
  audio.sample_rate = 1024;
  audio.duration = 8;
  combined.audio = audio;
  // Frames at 0 to 7.5 s form one shot and the silence runs from 1.95 to 8. The two overlap, so a
  // single range from 0 to 8 comes back.
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":"combined","videoPath":"v.mp4"})", &combined),
            R"([{"start":0.0,"end":8.0}])");
  EXPECT_EQ(combined.opened.back(), "audio v.mp4");
  // audioPath alone: decoded once, for the duration and the silences.
  FakeMedia audio_only;
  audio_only.audio = audio;
  EXPECT_EQ(answer("smart_autocut_ranges", R"({"mode":"silence","audioPath":"a.wav"})", &audio_only),
            R"([{"start":1.95,"end":8.0}])");
  // Comparing the whole log shows both that there was a single decode and that no probe was made.
  EXPECT_EQ(audio_only.opened, std::vector<std::string>{"audio a.wav"});
}

TEST_F(AnalysisCommands, MulticamOffsets) {
  EXPECT_EQ(answer("multicam_sync_offsets", R"({"mediaPaths":[]})"), R"({"offsetsSeconds":[]})");
  // A single path is its own reference, so the offset is 0 without opening the file, which need
  // not exist.
  EXPECT_EQ(answer("multicam_sync_offsets", R"({"mediaPaths":["/no/such/file.mov"]})"), R"({"offsetsSeconds":[0.0]})");
  EXPECT_TRUE(fake_.opened.empty());
  FakeMedia media;
  // JSON has no NaN, so an offset that is not a number is written as null and keeps its place in
  // the list.
  media.offsets = std::vector<double>{0.0, 1.5, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(answer("multicam_sync_offsets", R"({"mediaPaths":["a","b","c"],"maxLagSeconds":null})", &media),
            R"({"offsetsSeconds":[0.0,1.5,null]})");
  // A null lag is treated as absent and becomes 5 s; the positional integer 1 below arrives as
  // 1.0.
  EXPECT_EQ(media.max_lag, 5.0);
  EXPECT_EQ(answer("multicam_sync_offsets", R"([["a","b"],1])", &media), R"({"offsetsSeconds":[0.0,1.5,null]})");
  EXPECT_EQ(media.max_lag, 1.0);
  media.offsets = std::unexpected("no audio track in b");
  EXPECT_EQ(answer("multicam_sync_offsets", R"({"mediaPaths":["a","b"]})", &media), "!no audio track in b");
}

}  // namespace
}  // namespace zelvane::desktop
