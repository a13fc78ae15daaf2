/*
 * Checks how an export config turns into ffmpeg arguments and which encoder gets chosen. The
 * encoder tests parse a listing, try the hardware candidates through fake ffmpeg scripts and pick
 * from those that remain. The argument tests compare joined command lines for pixel formats,
 * colour tags, planar input and rate control. The last test covers the file names and the mux
 * command.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "joined_args.h"
#include "zelvane/export_pipeline/encoder_args.h"
#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/export_pipeline/hw_encoders.h"
#include "zelvane/export_pipeline/output_files.h"

namespace zelvane::export_pipeline {
namespace {

using testing::join;

namespace fs = std::filesystem;

// Adds a format and a quality only when the extra text has none, because the parser refuses a
// repeated key.
ExportConfig config_with(std::string_view extra) {
  std::string text = R"({"width":1920,"height":1080,"fps":{"numerator":30000,"denominator":1001})";
  if (extra.find("\"format\"") == std::string_view::npos) text += R"(,"format":"mp4")";
  // The colon matters: "quality" is also a value of rateControl, and without the colon such a text
  // would lose its quality key.
  if (extra.find("\"quality\":") == std::string_view::npos) text += R"(,"quality":"high")";
  if (!extra.empty()) text += "," + std::string(extra);
  auto config = parse_export_config(text + "}");
  EXPECT_TRUE(config) << (config ? "" : config.error());
  return config.value_or(ExportConfig{});
}

// Holds the awkward cases on purpose: a legend line that looks like an entry, a line that ends in
// \r\n, an audio encoder and a name with a dollar sign.
constexpr std::string_view kListing =
    "Encoders:\n"
    " V..... = Video\n"
    " ------\n"
    " V....D libx264              libx264 H.264 / AVC (codec h264)\r\n"
    " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"
    " V....D h264_amf             AMD AMF H.264 Encoder (codec h264)\n"
    " V..... h264_qsv             H.264 (Intel Quick Sync Video acceleration) (codec h264)\n"
    " V....D hevc_qsv             HEVC (Intel Quick Sync Video acceleration) (codec hevc)\n"
    " A....D aac                  AAC (Advanced Audio Coding)\n"
    " V....D weird$name           not a plain name\n";

TEST(HardwareChoice, ListingParse) {
  const auto set = parse_encoder_listing(kListing);
  // The audio encoder is kept with the video ones. The legend line and weird$name drop out because
  // their second word is not a plain encoder name.
  EXPECT_EQ(set, (EncoderSet{"aac", "h264_amf", "h264_nvenc", "h264_qsv", "hevc_qsv", "libx264"}));
}

TEST(HardwareChoice, CandidateOrderNotListingOrder) {
  const EncoderSet amf_qsv = {"h264_qsv", "h264_amf", "hevc_qsv"};
  // AMF comes before Quick Sync among the candidates, although h264_qsv is named first in the set
  // above.
  EXPECT_EQ(pick_hw_encoder_from(amf_qsv, "libx264"), (EncoderChoice{"h264_amf", true}));
  // An H.264 encoder is no candidate for libx265, so only hevc_qsv is left to choose.
  EXPECT_EQ(pick_hw_encoder_from(amf_qsv, "libx265"), (EncoderChoice{"hevc_qsv", true}));
  // With no candidate at hand the software encoder comes back, marked as not hardware.
  EXPECT_EQ(pick_hw_encoder_from({}, "libx264"), (EncoderChoice{"libx264", false}));
  // These encoders have no hardware candidates, so the name comes back unchanged even when NVENC
  // is there.
  for (std::string_view other : {"prores_ks", "libvpx-vp9", "libaom-av1", "dnxhd", "gif", ""}) {
    EXPECT_EQ(pick_hw_encoder_from({"h264_nvenc", "hevc_nvenc"}, other), (EncoderChoice{std::string(other), false}));
  }
}

// Supplies shell scripts in place of ffmpeg, so the probe gives the same result whatever graphics
// hardware the machine has.
class FakeFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zelvane-export-fake-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    listing_ = dir_ / "listing.txt";
    // Kept in a file that the script prints with cat, so the listing needs no shell quoting.
    std::ofstream(listing_) << kListing;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A script that prints the listing for -encoders and passes the trial of
  // the encoders named in `passing`.
  std::string script(int listing_status, std::string_view passing) {
    // The counter gives each script its own file, so one test can use several without overwriting
    // them.
    const fs::path path = dir_ / ("ffmpeg-" + std::to_string(count_++));
    std::ofstream out(path);
    // The first case answers the listing call with the chosen status. Otherwise each argument is
    // compared with the passing names, and the spaces around both sides make only whole names
    // match. A trial of h264_nvenc with "h264_amf" passing falls through to the error and exit 1.
    out << "#!/bin/sh\n"
        << "case \"$*\" in *-encoders*) cat '" << listing_.string() << "'; exit " << listing_status << ";; esac\n"
        << "for a in \"$@\"; do case \" " << passing << " \" in *\" $a \"*) exit 0;; esac; done\n"
        << "echo 'Cannot load driver' >&2; exit 1\n";
    // Closing writes out the buffered text. Linux also refuses to run a file that is still open
    // for writing.
    out.close();
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  fs::path dir_;
  fs::path listing_;
  int count_ = 0;
};

TEST_F(FakeFfmpeg, OnlyCandidatesWhoseTrialPassesAreAvailable) {
  const auto set = probe_encoders_with(script(0, "h264_amf"));
  // nvenc is listed but cannot open here: amf wins; hevc_qsv fails its trial.
  EXPECT_EQ(pick_hw_encoder_from(set, "libx264"), (EncoderChoice{"h264_amf", true}));
  // hevc_qsv is in the listing but failed its trial, so HEVC falls back to software.
  EXPECT_EQ(pick_hw_encoder_from(set, "libx265"), (EncoderChoice{"libx265", false}));
  // The script would fail a trial of libx264 too, so its presence shows that software encoders are
  // taken from the listing alone.
  EXPECT_TRUE(set.contains("libx264"));
  EXPECT_FALSE(set.contains("h264_nvenc"));
}

TEST_F(FakeFfmpeg, FailedListingOrMissingProgramGivesNothing) {
  // The script prints the full listing here but exits with 1, and the status decides: nothing is
  // read from a failed run.
  EXPECT_TRUE(probe_encoders_with(script(1, "h264_amf h264_nvenc")).empty());
  EXPECT_TRUE(probe_encoders_with((dir_ / "no-such-ffmpeg").string()).empty());
}

// The picture comes from ffmpeg's own colour source and the null muxer throws the result away, so
// the trial needs no file. It still has to open the encoder, which a listing does not prove.
TEST(HardwareChoice, TrialIsOneFrameIntoTheNullMuxer) {
  EXPECT_EQ(join(encoder_trial_args("h264_nvenc")),
            "-hide_banner -loglevel error -f lavfi -i color=c=black:s=256x256:r=1:d=1 -frames:v 1 -c:v h264_nvenc "
            "-f null -");
}

// The rate is printed as a decimal with as many digits as the double needs, and none after a whole
// number. A zero on either side gives 30, the same fallback that video_length_text uses.
TEST(EncoderArgs, FrameRateText) {
  using project_model::FrameRate;
  EXPECT_EQ(frame_rate_text(FrameRate{30, 1}), "30");
  EXPECT_EQ(frame_rate_text(FrameRate{30000, 1001}), "29.97002997002997");
  EXPECT_EQ(frame_rate_text(FrameRate{24000, 1001}), "23.976023976023978");
  EXPECT_EQ(frame_rate_text(FrameRate{25, 2}), "12.5");
  EXPECT_EQ(frame_rate_text(FrameRate{0, 1}), "30");
  EXPECT_EQ(frame_rate_text(FrameRate{30, 0}), "30");
}

TEST(EncoderArgs, WholeLists) {
  // Every command in this test begins this way; the encoder name and its own options follow.
  const std::string head = "ffmpeg -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 29.97002997002997 -i pipe:0 -c:v ";
  // 4:2:0 output is BT.709 video range, converted and tagged so.
  const std::string bt709 =
      "-pix_fmt yuv420p -vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709 -color_primaries bt709 "
      "-color_trc bt709 -color_range tv ";
  // Hardware encoders get a preset and a tune, and the software ones below get a thread setting
  // instead.
  EXPECT_EQ(join(build_video_encoder_args(config_with(""), "/out/a b.mp4", "h264_nvenc")),
            head + "h264_nvenc -preset p4 -tune hq " + bt709 + "-b:v 6000000 /out/a b.mp4");
  EXPECT_EQ(join(build_video_encoder_args(config_with(""), "/out/a.mp4", "libx264")),
            head + "libx264 -threads 0 " + bt709 + "-b:v 6000000 /out/a.mp4");
  // The joined text cannot show whether a path with a space is one argument or two, so the list
  // itself is checked.
  EXPECT_EQ(build_video_encoder_args(config_with(""), "/out/a b.mp4", "libx264").back(), "/out/a b.mp4");
  // The alpha pixel format replaces yuv420p, and with it go the BT.709 filter and tags.
  EXPECT_EQ(join(build_video_encoder_args(config_with(R"("alpha":true,"format":"webm")"), "o", "libvpx-vp9")),
            head + "libvpx-vp9 -threads 0 -pix_fmt yuva420p -b:v 6000000 o");
  // ProRes needs profile 4 and a 4:4:4 format to carry alpha. Without alpha, in the next check, it
  // gets profile 3 and no pixel format.
  EXPECT_EQ(join(build_video_encoder_args(config_with(R"("alpha":true)"), "o", "prores_ks")),
            head + "prores_ks -profile:v 4 -pix_fmt yuva444p10le -b:v 6000000 o");
  EXPECT_EQ(join(build_video_encoder_args(config_with(R"("format":"mov")"), "o", "prores_ks")),
            head + "prores_ks -profile:v 3 -b:v 6000000 o");
  // The config gives no mastering values, so the display and light level numbers here are the
  // defaults.
  EXPECT_EQ(join(build_video_encoder_args(config_with(R"("hdr":"hdr10")"), "o", "libx265")),
            head +
                "libx265 -threads 0 -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 -colorspace "
                "bt2020nc -x265-params colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:hdr10=1:"
                "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,"
                "400 -b:v 6000000 o");
  // HLG carries no light level data, so the given maxCll does not appear. The -x265-params option
  // is missing too, because only libx265 understands it.
  EXPECT_EQ(join(build_video_encoder_args(config_with(R"("hdr":"hlg","maxCll":5)"), "o", "hevc_nvenc")),
            head +
                "hevc_nvenc -preset p4 -tune hq -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc arib-std-b67 "
                "-colorspace bt2020nc -b:v 6000000 o");
  // The same HLG colours are repeated in the x265 parameters, but without the hdr10,
  // master-display and max-cll parts.
  EXPECT_EQ(join(build_video_encoder_args(config_with(R"("hdr":"hlg")"), "o", "libx265")),
            head +
                "libx265 -threads 0 -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc arib-std-b67 "
                "-colorspace bt2020nc -x265-params colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc "
                "-b:v 6000000 o");
  // The quality word sets the bitrate: low gives 1500000 where high gives 6000000.
  EXPECT_EQ(join(build_video_encoder_args(config_with(R"("quality":"low")"), "o", "gif")), head + "gif -b:v 1500000 o");
}

// yuv420p frames go to an encoder of BT.709 4:2:0 unconverted, tagged alike;
// other outputs keep the RGBA input whatever was asked.
TEST(EncoderArgs, PlanarInput) {
  // The scale filter is missing from this list: planar frames arrive already converted, so only
  // the tags remain.
  const std::string tags = "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv ";
  EXPECT_EQ(join(build_video_encoder_args(config_with(""), "o", "libx264", true)),
            "ffmpeg -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 29.97002997002997 -i pipe:0 -c:v libx264 "
            "-threads 0 -pix_fmt yuv420p " +
                tags + "-b:v 6000000 o");
  struct Case {
    std::string_view extra;
    std::string_view encoder;
    bool planar;
  };
  // The first three encoders write ordinary yuv420p and can take the frames as they are. Alpha,
  // HDR and VP9 outputs cannot.
  const Case cases[] = {{"", "libx264", true},
                        {"", "libx265", true},
                        {"", "h264_nvenc", true},
                        {R"("alpha":true,"format":"webm")", "libvpx-vp9", false},
                        {R"("hdr":"hdr10")", "libx265", false},
                        {R"("format":"webm")", "libvpx-vp9", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extra) + " " + std::string(c.encoder));
    const ExportConfig config = config_with(c.extra);
    EXPECT_EQ(takes_planar_frames(config, c.encoder), c.planar);
    const auto args = build_video_encoder_args(config, "o", c.encoder, true);
    // Index 5 is the value of the first -pix_fmt, the one before -i that describes the incoming
    // frames. The output format comes later in the list.
    EXPECT_EQ(args[5], c.planar ? "yuv420p" : "rgba");
    if (!c.planar) {
      // For these outputs the planar request must not change a single argument.
      EXPECT_EQ(args, build_video_encoder_args(config, "o", c.encoder));
    }
  }
  ExportConfig odd = config_with("");
  // 4:2:0 stores colour at half the width and height, so an odd width cannot be split evenly.
  odd.width = 1919;
  EXPECT_FALSE(takes_planar_frames(odd, "libx264"));
}

TEST(EncoderArgs, RateControl) {
  struct Case {
    std::string_view extra;
    std::string_view encoder;
    std::string_view tail;  // what stands between the options / pixel format and the path
  };
  // NVENC keeps the value between 1 and 51, so 0 becomes 1 and 60 becomes 51, while libx265 gets
  // 60 unchanged. VideoToolbox runs the other way, from 100 for crf 0 down to 1 for crf 51. ProRes
  // and DNxHD have no such mode and fall back to the quality bitrate. A maxrate of zero is left
  // out, and one given in quality mode is ignored.
  const Case cases[] = {
      {R"("rateControl":"crf","crf":0)", "libx264", "-crf 0"},
      {R"("rateControl":"crf","crf":0)", "h264_nvenc", "-cq 1 -b:v 0"},
      {R"("rateControl":"crf","crf":0)", "h264_amf", "-rc cqp -qp_i 0 -qp_p 0"},
      {R"("rateControl":"crf","crf":0)", "hevc_qsv", "-global_quality 1"},
      {R"("rateControl":"crf","crf":0)", "h264_videotoolbox", "-q:v 100"},
      {R"("rateControl":"crf")", "h264_videotoolbox", "-q:v 55"},
      {R"("rateControl":"crf","crf":50)", "h264_videotoolbox", "-q:v 2"},
      {R"("rateControl":"crf","crf":51)", "h264_videotoolbox", "-q:v 1"},
      {R"("rateControl":"crf","crf":60)", "h264_nvenc", "-cq 51 -b:v 0"},
      {R"("rateControl":"crf","crf":60)", "libx265", "-crf 60"},
      {R"("rateControl":"crf","crf":30)", "libaom-av1", "-crf 30 -b:v 0"},
      {R"("rateControl":"crf")", "prores_ks", "-b:v 6000000"},
      {R"("rateControl":"crf")", "dnxhd", "-b:v 6000000"},
      {R"("rateControl":"bitrate")", "libx264", "-b:v 6000000"},
      {R"("rateControl":"bitrate","bitrateKbps":8000,"maxrateKbps":0,"bufsizeKbps":16000)", "libx264",
       "-b:v 8000k -bufsize 16000k"},
      {R"("rateControl":"bitrate","bitrateKbps":8000,"maxrateKbps":9000)", "libx264", "-b:v 8000k -maxrate 9000k"},
      {R"("rateControl":"quality","maxrateKbps":9000)", "libx264", "-b:v 6000000"},
  };
  for (const auto& c : cases) {
    const std::string line = join(build_video_encoder_args(config_with(c.extra), "OUT", c.encoder));
    // The space in front makes the expected text start at a whole argument. Only the end of the
    // command is compared, so options before it are not checked here.
    const std::string expected_end = " " + std::string(c.tail) + " OUT";
    EXPECT_TRUE(line.ends_with(expected_end)) << c.extra << " " << c.encoder << ": " << line;
  }
}

TEST(OutputFiles, NamesAndMuxArguments) {
  const auto config = config_with("");
  EXPECT_EQ(output_stem("/v/my.clip.mp4"), "my.clip");
  EXPECT_EQ(output_stem("/v/.hidden"), ".hidden");
  EXPECT_EQ(output_stem("/v/noext"), "noext");
  EXPECT_EQ(output_stem("/v/"), "export");
  // The byte 0xff cannot occur in UTF-8, so the whole name is given up, not just that byte.
  EXPECT_EQ(output_stem(std::string("/v/a\xff.mp4")), "export");
  EXPECT_EQ(mux_temp_video_path("/tmp/z", "/v/my.clip.mp4", config, 4242, 7),
            fs::path("/tmp/z/zelvane-export-video-4242-7-my.clip.mp4"));
  // The hidden name keeps the original extension and adds the format's own, so .mp4 appears twice.
  EXPECT_EQ(hidden_output_path("/v/my.clip.mp4", config, 4242, 7), fs::path("/v/.my.clip.mp4.partial-4242-7.mp4"));
  // The counter is shared by the whole process and another test may have used it, so only the step
  // between two calls is checked.
  const auto first = next_export_run_number();
  EXPECT_EQ(next_export_run_number(), first + 1);

  EXPECT_EQ(join(build_mux_args("/t/v.mp4", "/a.wav", "/o.mp4", audio_encoder_for(ExportFormat::Mp4))),
            "ffmpeg -y -i /t/v.mp4 -i file:/a.wav -map 0:v:0 -map 1:a:0 -c:v copy -c:a aac /o.mp4");
  EXPECT_EQ(build_mux_args("v", "a", "o", std::nullopt).size(), 15u);
  // Index 13 is the value of -c:a, right before the output path at index 14.
  EXPECT_EQ(build_mux_args("v", "a", "o", std::nullopt)[13], "copy");
  EXPECT_EQ(audio_encoder_for(ExportFormat::Webm), "libopus");
  EXPECT_EQ(audio_encoder_for(ExportFormat::Mov), "aac");
  EXPECT_EQ(audio_encoder_for(ExportFormat::Gif), "copy");
}

}  // namespace
}  // namespace zelvane::export_pipeline
