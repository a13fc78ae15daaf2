/*
 * Checks the way of an export config from JSON to a decision: reading, writing back, choosing the
 * encoder and refusing combinations that cannot work. Reading is strict about the keys it knows,
 * but skips unknown ones. resolve_video_codec turns format, alpha, HDR and the codec name into one
 * encoder, and validate_export_codec_config judges the config with that encoder and gives a reason
 * when it refuses. The error texts are compared word for word, so changing one means changing it
 * here too.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/export_pipeline/export_settings.h"

namespace zelvane::export_pipeline {
namespace {

ExportConfig config_of(std::string_view text) {
  auto config = parse_export_config(text);
  EXPECT_TRUE(config.has_value()) << (config ? "" : config.error());
  return config.value_or(ExportConfig{});
}

// Has neither braces nor a format, so each test has to add a format. A key that is already here
// must not be added again, since a repeated key is an error.
constexpr std::string_view kBase =
    R"("width":1920,"height":1080,"fps":{"numerator":30,"denominator":1},"quality":"high")";

ExportConfig with(std::string_view extra) {
  return config_of("{" + std::string(kBase) + "," + std::string(extra) + "}");
}

TEST(ExportConfigRead, DefaultsRequiredKeysAndRepeatedKeys) {
  const auto config = with(R"("format":"webm")");
  EXPECT_EQ(config.format, ExportFormat::Webm);
  EXPECT_FALSE(config.alpha);
  EXPECT_EQ(config.rate_control, RateControl::Quality);
  EXPECT_EQ(config.hdr, HdrMode::None);
  EXPECT_FALSE(config.video_codec.has_value());

  // Everything but the quality is given, so the message can name only that key.
  const auto missing =
      parse_export_config(R"({"width":1,"height":1,"fps":{"numerator":30,"denominator":1},"format":"mp4"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `quality`");

  // The base already has a width. The second one is refused, even though many JSON readers would
  // quietly let the last value win.
  const auto twice = parse_export_config("{" + std::string(kBase) + R"(,"format":"mp4","width":2})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "duplicate field `width`");

  const auto bad_word = parse_export_config("{" + std::string(kBase) + R"(,"format":"avi"})");
  ASSERT_FALSE(bad_word);
  // Only the rejected word is looked for, which leaves the rest of the message free to change.
  EXPECT_NE(bad_word.error().find("avi"), std::string::npos);
}

TEST(ExportConfigRead, WritesEveryKeyWithNullForAbsentAndReadsItBack) {
  const auto config = with(R"("format":"mov","crf":18,"audioWavPath":"/a b.wav")");
  std::string text;
  append_export_config_text(config, text);
  const auto value = nlohmann::json::parse(text);
  // Absent options are written as null, not left out, so the count is the same for every config. A
  // new config field changes this number.
  EXPECT_EQ(value.size(), 18u);
  EXPECT_TRUE(value.at("videoCodec").is_null());
  EXPECT_EQ(value.at("crf"), 18);
  EXPECT_EQ(value.at("rateControl"), "quality");
  auto again = parse_export_config(text);
  ASSERT_TRUE(again) << again.error();
  std::string text2;
  append_export_config_text(*again, text2);
  // Comparing the two texts covers every field at once, including the ones that are null.
  EXPECT_EQ(text2, text);
}

TEST(ExportConfigRead, FormsAndWords) {
  const auto minimal = parse_export_config(
      R"({"width":1920,"height":1080,"fps":{"numerator":30000,"denominator":1001},"format":"mp4","quality":"high"})");
  ASSERT_TRUE(minimal);
  std::string text;
  append_export_config_text(*minimal, text);
  // Compared as text, so the order of the keys is fixed as well as their values.
  EXPECT_EQ(text, R"({"width":1920,"height":1080,"fps":{"numerator":30000,"denominator":1001},"format":"mp4",)"
                  R"("quality":"high","videoCodec":null,"exportWithAudio":false,"audioWavPath":null,"hdr":"none",)"
                  R"("masterDisplay":null,"maxCll":null,"maxFall":null,"alpha":false,"rateControl":"quality",)"
                  R"("bitrateKbps":null,"crf":null,"maxrateKbps":null,"bufsizeKbps":null})");

  // The array form gives the fields by position: width, height, frame rate, format, quality. All
  // five are required, so the list of four below is refused.
  const auto array =
      read_export_config(nlohmann::json::parse(R"([1280,720,{"numerator":25,"denominator":1},"webm","low"])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->format, ExportFormat::Webm);
  EXPECT_FALSE(read_export_config(nlohmann::json::parse(R"([1280,720,{"numerator":25,"denominator":1},"webm"])")));

  const std::string base(kBase);
  // An HDR mode may also be written as an object with the mode as its key, but then the value has
  // to be null.
  EXPECT_EQ(with(R"("format":"mp4","hdr":{"hlg":null})").hdr, HdrMode::Hlg);
  // alpha must be a real boolean, so null does not mean its default. crf takes whole numbers from
  // zero up, and format words must be in lower case.
  for (std::string_view bad : {R"("format":"mp4","hdr":{"hlg":1})", R"("format":"mp4","alpha":null})",
                               R"("format":"mp4","crf":-1)", R"("format":"mp4","crf":23.5)", R"("format":"MP4")"}) {
    EXPECT_FALSE(parse_export_config("{" + base + "," + std::string(bad) + "}")) << bad;
  }
  // Unknown keys are skipped together with nested values, and width2 is not mistaken for width.
  EXPECT_EQ(with(R"("format":"mp4","preset":"slow","width2":[1,{}])").width, 1920u);
}

TEST(ExportErrorText, EveryKind) {
  EXPECT_EQ(ExportError::scene_not_found("s1").message(), "scene not found: s1");
  EXPECT_EQ(ExportError::invalid_frame_rate().message(), "invalid frame rate");
  EXPECT_EQ(ExportError::io("x").message(), "io error: x");
  EXPECT_EQ(ExportError::ffmpeg("x").message(), "ffmpeg error: x");
  // The expected size comes first and the received one second; both are plain numbers, so swapping
  // them would compile without a warning.
  EXPECT_EQ(ExportError::frame_size_mismatch(8, 4).message(), "frame size mismatch: expected 8 bytes, got 4");
  EXPECT_EQ(ExportError::cancelled().message(), "export cancelled");
  EXPECT_EQ(ExportError::audio_not_found("/a.wav").message(), "audio file not found: /a.wav");
  EXPECT_EQ(ExportError::unsupported("r").message(), "unsupported export configuration: r");
  EXPECT_EQ(ExportError::compositor("c").message(), "compositor error: c");
}

TEST(CodecMap, Resolution) {
  struct Case {
    std::string_view extra;
    std::string_view encoder;
  };
  // Without a codec name, alpha and HDR come before the format: a GIF with alpha gets ProRes and a
  // WebM with HDR gets libx265, but WebM keeps VP9 for alpha. A given name wins even over HDR.
  // Names match in any letter case, hardware names lead to the software encoder of the same codec,
  // and unknown ones come back in lower case. Spaces are not trimmed, so " h264" stays unknown.
  const Case cases[] = {
      {R"("format":"mp4")", "libx264"},
      {R"("format":"webm")", "libvpx-vp9"},
      {R"("format":"gif")", "gif"},
      {R"("format":"m4a")", "libx264"},
      {R"("format":"mov")", "prores_ks"},
      {R"("format":"gif","alpha":true)", "prores_ks"},
      {R"("format":"webm","alpha":true)", "libvpx-vp9"},
      {R"("format":"webm","hdr":"hlg")", "libx265"},
      {R"("format":"mp4","videoCodec":"HEVC_NVENC")", "libx265"},
      {R"("format":"mp4","videoCodec":"H264")", "libx264"},
      {R"("format":"mp4","videoCodec":" h264")", " h264"},
      {R"("format":"mp4","videoCodec":"")", ""},
      {R"("format":"mp4","videoCodec":"DNXHR")", "dnxhd"},
      {R"("format":"mp4","videoCodec":"AV1")", "libaom-av1"},
      {R"("format":"mp4","videoCodec":"h264","hdr":"hdr10")", "libx264"},
      {R"("format":"mp4","videoCodec":"MPEG4")", "mpeg4"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_video_codec(with(c.extra)), c.encoder) << c.extra;
}

TEST(CodecMap, ValidationReasons) {
  struct Case {
    std::string_view config;
    std::string_view reason;  // empty: passes
  };
  // The order of the checks shows in the 9000x9000 row: it is too large as well, but the HDR
  // reason comes first. A zero bitrate matters only when the rate control uses it. The size limit
  // ignores orientation, so 2160x3840 passes although 3840 is above 2304. The limit belongs to the
  // encoder: HEVC takes 7680x4320, while libx264 stops at 4096x2304.
  const Case cases[] = {
      {R"("width":1920,"height":1080,"format":"mp4","alpha":true)", ""},
      {R"("width":1920,"height":1080,"format":"webm","hdr":"hlg")", ""},
      {R"("width":1920,"height":1080,"format":"mp4","hdr":"hdr10","videoCodec":"vp9")",
       "HDR export requires the HEVC/H.265 encoder (libx265), but codec resolved to 'libvpx-vp9'"},
      {R"("width":9000,"height":9000,"format":"mp4","hdr":"hdr10","videoCodec":"h264_qsv")",
       "HDR export is not supported with H.264/AVC (nonstandard); use HEVC/H.265 (video_codec: \"hevc\")"},
      {R"("width":1920,"height":1080,"format":"mp4","hdr":"hlg","alpha":true)",
       "HDR and alpha cannot be combined: no HEVC pixel format carries both BT.2020 10-bit and an alpha channel"},
      {R"("width":1920,"height":1080,"format":"mp4","alpha":true,"videoCodec":"h264")",
       "alpha export requires ProRes 4444 (video_codec: \"prores\") or VP9 (format: \"webm\"), but codec resolved "
       "to 'libx264'"},
      {R"("width":1920,"height":1080,"format":"mp4","crf":63)", ""},
      {R"("width":1920,"height":1080,"format":"mp4","crf":64)", "crf 64 out of range (max 63)"},
      {R"("width":1920,"height":1080,"format":"mp4","rateControl":"crf","bitrateKbps":0)", ""},
      {R"("width":1920,"height":1080,"format":"mp4","rateControl":"bitrate","bitrateKbps":0)",
       "rateControl \"bitrate\" requires a non-zero bitrateKbps"},
      {R"("width":4096,"height":2304,"format":"mp4")", ""},
      {R"("width":4097,"height":2304,"format":"mp4")",
       "resolution 4097\u00d72304 exceeds the libx264 ceiling of 4096\u00d72304"},
      {R"("width":2160,"height":3840,"format":"mp4")", ""},
      {R"("width":7680,"height":4320,"format":"mp4","videoCodec":"hevc")", ""},
      {R"("width":5000,"height":100,"format":"mp4","videoCodec":"")",
       "resolution 5000\u00d7100 exceeds the  ceiling of 4096\u00d72304"},
  };
  for (const auto& c : cases) {
    // Does not use the shared base, because each row brings its own width and height and they
    // would be repeated keys.
    const auto config =
        config_of(R"({"fps":{"numerator":30,"denominator":1},"quality":"high",)" + std::string(c.config) + "}");
    const auto result = validate_export_codec_config(config);
    if (c.reason.empty()) {
      EXPECT_TRUE(result.has_value()) << c.config << ": " << (result ? "" : result.error());
    } else {
      ASSERT_FALSE(result.has_value()) << c.config;
      EXPECT_EQ(result.error(), c.reason);
    }
  }
}

}  // namespace
}  // namespace zelvane::export_pipeline
