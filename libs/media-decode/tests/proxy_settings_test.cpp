/*
 * Pins the values derived from a proxy spec, each building on the one before. The spec becomes a
 * short text, the text is hashed together with the source path and modification time into a key,
 * and the key goes into the output file name between stem and extension. The ffmpeg argument lists
 * are then compared in full. A change to the spec text or the hash gives the same source a
 * different output path, so proxies already on disk would no longer be found under the expected
 * name.
 */
#include "zelvane/media_decode/proxy_settings.h"

#include <gtest/gtest.h>

#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"

namespace zelvane::media_decode {
namespace {

namespace fs = std::filesystem;

// Leaves crf unset so that the tests cover the fallback to 23, while the ProRes spec sets its own
// value.
const ProxySpec kH264{1280, ProxyCodec::H264, std::nullopt};
const ProxySpec kProRes{720, ProxyCodec::ProRes, 18};

TEST(ProxyKey, SpecTextAndPinnedHashes) {
  EXPECT_EQ(proxy_spec_text(kH264), "le=1280;codec=h264;crf=23");
  EXPECT_EQ(proxy_spec_text(kProRes), "le=720;codec=prores;crf=18");
  // FNV-1a 64 of "/media/take1.MOV|100|le=1280;codec=h264;crf=23" and of the
  // ProRes text with a negative time.
  EXPECT_EQ(proxy_spec_key("/media/take1.MOV", 100, kH264), "be1c3806ec86ceb7");
  EXPECT_EQ(proxy_spec_key("/media/take1.MOV", -5, kProRes), "7f797170f253cdb9");
}

TEST(ProxyKey, EveryInputChangesTheKeyExceptAnAbsentCrfAgainst23) {
  const std::string base = proxy_spec_key("/m/a.mov", 100, kH264);
  // An unset crf is written as 23 in the spec text, so both specs hash the same string.
  EXPECT_EQ(proxy_spec_key("/m/a.mov", 100, ProxySpec{1280, ProxyCodec::H264, 23}), base);
  struct Case {
    const char* what;
    std::string key;
  };
  // Each case changes one input of `base`, so an equal key points to the input that was left out
  // of the hash.
  const Case others[] = {
      {"mtime 101", proxy_spec_key("/m/a.mov", 101, kH264)},
      {"other path", proxy_spec_key("/m/b.mov", 100, kH264)},
      {"long edge", proxy_spec_key("/m/a.mov", 100, ProxySpec{1281, ProxyCodec::H264, std::nullopt})},
      {"codec", proxy_spec_key("/m/a.mov", 100, ProxySpec{1280, ProxyCodec::ProRes, std::nullopt})},
      {"crf", proxy_spec_key("/m/a.mov", 100, ProxySpec{1280, ProxyCodec::H264, 24})},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(c.key, base);
  }
  EXPECT_NE(proxy_spec_key("/m/a.mov", 0, ProxySpec{720, ProxyCodec::ProRes, 18}),
            proxy_spec_key("/m/a.mov", 0, ProxySpec{720, ProxyCodec::ProRes, 20}))
      << "the crf counts for ProRes too";
  // Keys are always 16 lowercase hex digits, leading zeros kept.
  for (int i = 0; i < 2000; ++i) {
    const std::string key = proxy_spec_key("/m/" + std::to_string(i), i, kH264);
    ASSERT_EQ(key.size(), 16u) << key;
    ASSERT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  }
}

TEST(ProxyOutputPath, StemsAndExtensions) {
  struct Case {
    const char* source;
    ProxySpec spec;
    const char* stem;
    const char* extension;
  };
  // Only the last extension is cut off, and a leading dot does not start one. The new extension
  // follows the codec, not the source. Sources without a usable UTF-8 file name fall back to the
  // stem "proxy".
  const Case cases[] = {
      {"/m/take1.MOV", kH264, "take1", "mp4"},
      {"/m/take1.MOV", kProRes, "take1", "mov"},
      {"/m/archive.tar.gz", kH264, "archive.tar", "mp4"},
      {"/m/clip", kH264, "clip", "mp4"},
      {"/m/.clip", kH264, ".clip", "mp4"},
      {"/m/a.b.c.mov", kH264, "a.b.c", "mp4"},
      {"/m/with space.mov", kH264, "with space", "mp4"},
      {"/m/..", kH264, "proxy", "mp4"},
      {"/", kH264, "proxy", "mp4"},
      {"/m/", kH264, "proxy", "mp4"},
      {"/m/bad\xff.mov", kH264, "proxy", "mp4"},
  };
  const fs::path dir = "/cache/proxies";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // The key covers the whole path text, so sources that share the stem "proxy" still get
    // different file names.
    const std::string key = proxy_spec_key(base::lossy_utf8(c.source, base::Utf8Replacement::each_byte), 42, c.spec);
    EXPECT_EQ(proxy_output_path(dir, c.source, 42, c.spec),
              dir / (std::string(c.stem) + "." + key + "." + c.extension));
  }
  EXPECT_NE(proxy_output_path(dir, "/m/a.mov", 100, kH264), proxy_output_path(dir, "/m/a.mov", 101, kH264));
  // A path that is not UTF-8 is keyed by its text with U+FFFD.
  EXPECT_EQ(proxy_output_path(dir, "/m/bad\xff.mov", 1, kH264).filename().string(),
            "proxy." + proxy_spec_key("/m/bad\xEF\xBF\xBD.mov", 1, kH264) + ".mp4");
}

TEST(ProxyFfmpegArgs, FullListsForBothCodecs) {
  // The `file:` prefix makes ffmpeg treat the input as a file even if its name looks like another
  // protocol. The scale fits the picture into a square box without changing its shape, so
  // 1920x1080 becomes 1280x720, and keeps both sides even, as yuv420p needs. A GOP of 1 makes
  // every frame a key frame.
  const std::vector<std::string> h264 = {
      "ffmpeg",
      "-y",
      "-hide_banner",
      "-loglevel",
      "error",
      "-i",
      "file:/m/my take.mov",
      "-vf",
      "scale=w=1280:h=1280:force_original_aspect_ratio=decrease:force_divisible_by=2",
      "-c:v",
      "libx264",
      "-preset",
      "ultrafast",
      "-crf",
      "23",
      "-g",
      "1",
      "-pix_fmt",
      "yuv420p",
      "-c:a",
      "aac",
      "-b:a",
      "128k",
      "-progress",
      "pipe:1",
      "-nostats",
      "/c/out file.partial.mp4"};
  EXPECT_EQ(proxy_ffmpeg_args("/m/my take.mov", "/c/out file.partial.mp4", kH264), h264);
  EXPECT_EQ(h264.size(), 27u);

  // The crf of 18 does not appear in this list, although it still changes the key.
  const std::vector<std::string> prores = {
      "ffmpeg",
      "-y",
      "-hide_banner",
      "-loglevel",
      "error",
      "-i",
      "file:/m/a.mov",
      "-vf",
      "scale=w=720:h=720:force_original_aspect_ratio=decrease:force_divisible_by=2",
      "-c:v",
      "prores_ks",
      "-profile:v",
      "0",
      "-pix_fmt",
      "yuv422p10le",
      "-c:a",
      "aac",
      "-b:a",
      "128k",
      "-progress",
      "pipe:1",
      "-nostats",
      "/c/out.mov"};
  EXPECT_EQ(proxy_ffmpeg_args("/m/a.mov", "/c/out.mov", kProRes), prores);
  EXPECT_EQ(prores.size(), 23u);

  // Zero is a real crf and must not be mistaken for an unset one, which would give 23. Index 14 is
  // the value after `-crf`.
  const auto with_crf = proxy_ffmpeg_args("/a", "/b", ProxySpec{640, ProxyCodec::H264, 0});
  EXPECT_EQ(with_crf[14], "0");
}

}  // namespace
}  // namespace zelvane::media_decode
