/*
 * Turns an ExportConfig into the ffmpeg argument list that encodes raw frames read from standard
 * input. build_video_encoder_args describes the input first, names the encoder, lets the push
 * helpers append its options, pixel format, HDR tags and rate control, and ends with the target
 * path. The helpers share only the growing vector. They must run after "-i" and before the path,
 * because ffmpeg applies options to the input or output that follows them. video_encoder_command
 * does the same once the encoder has been picked for the config.
 */
#include "zelvane/export_pipeline/encoder_args.h"

#include <algorithm>

#include "zelvane/export_pipeline/export_settings.h"
#include "zelvane/export_pipeline/hw_encoders.h"
#include "zelvane/project_model/number_text.h"

namespace zelvane::export_pipeline {

namespace {

// Used when an HDR10 export through libx265 carries no master_display of its own; it is pasted
// unchanged into the x265 parameter string.
constexpr std::string_view kDefaultMasterDisplay =
    "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)";

// These are plain bits per second without a suffix, unlike the "k" values built from the config's
// kbps fields. The return after the switch covers a value outside the enumerators.
std::string default_bitrate(ExportQuality quality) {
  switch (quality) {
    case ExportQuality::Low: return "1500000";
    case ExportQuality::Medium: return "3000000";
    case ExportQuality::High: return "6000000";
    case ExportQuality::VeryHigh: return "12000000";
  }
  return "6000000";
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Each view is copied into an owned string, so temporaries such as std::to_string(q) may be
// passed: they live until the call ends.
void push(std::vector<std::string>& args, std::initializer_list<std::string_view> items) {
  for (auto item : items) args.emplace_back(item);
}

}  // namespace

std::string shortest_decimal(double value) {
  // Rates and speeds stay far inside the plain range of format_float; only a
  // whole number's ".0" is dropped.
  std::string text = project_model::format_float(value);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

// A zero in either half gives "30" rather than a division by zero. 30/1 gives "30", while
// 30000/1001 keeps its decimals at about 29.97.
std::string frame_rate_text(project_model::FrameRate fps) {
  if (fps.numerator == 0 || fps.denominator == 0) return "30";
  return shortest_decimal(static_cast<double>(fps.numerator) / static_cast<double>(fps.denominator));
}

namespace {

// An encoder that matches no branch, such as gif, gets no extra options and runs on ffmpeg's
// defaults. The ProRes profile switches with alpha and has to stay in step with the alpha pixel
// format chosen in push_pixel_format.
void push_encoder_options(std::vector<std::string>& args, const ExportConfig& config, std::string_view encoder) {
  if (is_one_of(encoder, {"libx264", "libx265", "libvpx-vp9"})) {
    push(args, {"-threads", "0"});
  } else if (encoder == "libaom-av1") {
    push(args, {"-cpu-used", "4", "-threads", "0"});
  } else if (encoder == "prores_ks") {
    push(args, {"-profile:v", config.alpha ? "4" : "3"});
  } else if (encoder == "dnxhd") {
    push(args, {"-profile:v", "dnxhr_hq"});
  } else if (is_one_of(encoder, {"h264_nvenc", "hevc_nvenc"})) {
    push(args, {"-preset", "p4", "-tune", "hq"});
  } else if (is_one_of(encoder, {"h264_amf", "hevc_amf"})) {
    push(args, {"-quality", "balanced"});
  } else if (is_one_of(encoder, {"h264_qsv", "hevc_qsv"})) {
    push(args, {"-preset", "medium"});
  } else if (is_one_of(encoder, {"h264_videotoolbox", "hevc_videotoolbox"})) {
    push(args, {"-realtime", "false", "-allow_sw", "1"});
  }
}

// Output pixel format. libx264 and libx265 would keep 4:4:4 / RGB from the
// RGBA input, which most players refuse, so they get 4:2:0 like hardware.
void push_pixel_format(std::vector<std::string>& args, const ExportConfig& config, std::string_view encoder,
                       bool planar_input) {
  // Planar frames arrive as yuv420p already, so they are only tagged. Leaving early skips the
  // scale filter below, which exists to convert RGB input.
  if (planar_input && takes_planar_frames(config, encoder)) {
    push(args, {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                "-color_range", "tv"});
    return;
  }
  // Alpha is tested before HDR, so it decides the format when both are set. With alpha on,
  // encoders other than these two get no "-pix_fmt" at all.
  if (config.alpha) {
    if (encoder == "prores_ks") push(args, {"-pix_fmt", "yuva444p10le"});
    if (encoder == "libvpx-vp9") push(args, {"-pix_fmt", "yuva420p"});
  } else if (config.hdr != HdrMode::None) {
    push(args, {"-pix_fmt", "yuv420p10le"});
  } else if (is_hardware_encoder(encoder) || is_one_of(encoder, {"libx264", "libx265"})) {
    // RGB becomes BT.709 video range and says so, as the decoders read it.
    push(args, {"-pix_fmt", "yuv420p", "-vf", "scale=out_color_matrix=bt709:out_range=tv", "-colorspace", "bt709",
                "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
  }
}

// Every HDR export gets the BT.2020 tags as ffmpeg options. libx265 also gets them in its own
// parameter string, where HDR10 adds the mastering display and light levels. With neither level
// set, that part reads max-cll=1000,400; HLG stops after the colour matrix.
void push_hdr_description(std::vector<std::string>& args, const ExportConfig& config, std::string_view encoder) {
  if (config.hdr != HdrMode::None) {
    const std::string transfer = config.hdr == HdrMode::Hdr10 ? "smpte2084" : "arib-std-b67";
    push(args, {"-color_primaries", "bt2020", "-color_trc"});
    args.push_back(transfer);
    push(args, {"-colorspace", "bt2020nc"});
    if (encoder == "libx265") {
      std::string params = "colorprim=bt2020:transfer=" + transfer + ":colormatrix=bt2020nc";
      if (config.hdr == HdrMode::Hdr10) {
        params += ":hdr10=1:master-display=";
        params += config.master_display ? std::string_view(*config.master_display) : kDefaultMasterDisplay;
        params += ":max-cll=" + std::to_string(config.max_cll.value_or(1000)) + "," +
                  std::to_string(config.max_fall.value_or(400));
      }
      args.emplace_back("-x265-params");
      args.push_back(std::move(params));
    }
  }
}

void push_rate_control(std::vector<std::string>& args, const ExportConfig& config, std::string_view encoder) {
  const std::string quality_bitrate = default_bitrate(config.quality);
  // A zero counts as absent, so it never produces "0k".
  const auto kbps = [](std::optional<std::uint32_t> v) { return v && *v != 0; };
  switch (config.rate_control) {
    case RateControl::Quality:
      args.emplace_back("-b:v");
      args.push_back(quality_bitrate);
      break;
    // A bitrate of 8000 becomes "8000k"; without one the quality preset's rate is used. The
    // maxrate and bufsize limits are independent of each other and are written only when set.
    case RateControl::Bitrate:
      args.emplace_back("-b:v");
      args.push_back(kbps(config.bitrate_kbps) ? std::to_string(*config.bitrate_kbps) + "k" : quality_bitrate);
      if (kbps(config.maxrate_kbps)) {
        args.emplace_back("-maxrate");
        args.push_back(std::to_string(*config.maxrate_kbps) + "k");
      }
      if (kbps(config.bufsize_kbps)) {
        args.emplace_back("-bufsize");
        args.push_back(std::to_string(*config.bufsize_kbps) + "k");
      }
      break;
    case RateControl::Crf: {
      // A missing crf means 23. The raw q goes to the software encoders, while r is capped at 51
      // for the hardware scales, so a crf of 60 gives q = 60 and r = 51.
      const std::uint32_t q = config.crf.value_or(23);
      const std::uint32_t r = std::min<std::uint32_t>(q, 51);
      // Zero is raised to 1 for the encoders that take this text, so they are never handed 0 as a
      // quality level.
      const std::string one_or_r = q == 0 ? "1" : std::to_string(r);
      if (is_one_of(encoder, {"libx264", "libx265"})) {
        push(args, {"-crf", std::to_string(q)});
      } else if (is_one_of(encoder, {"libaom-av1", "libvpx-vp9"})) {
        // The zero bitrate goes with the crf so that quality alone steers these encoders instead
        // of acting under a bitrate cap.
        push(args, {"-crf", std::to_string(q), "-b:v", "0"});
      } else if (is_one_of(encoder, {"h264_nvenc", "hevc_nvenc"})) {
        push(args, {"-cq", one_or_r, "-b:v", "0"});
      } else if (is_one_of(encoder, {"h264_amf", "hevc_amf"})) {
        push(args, {"-rc", "cqp", "-qp_i", std::to_string(r), "-qp_p", std::to_string(r)});
      } else if (is_one_of(encoder, {"h264_qsv", "hevc_qsv"})) {
        push(args, {"-global_quality", one_or_r});
      } else if (is_one_of(encoder, {"h264_videotoolbox", "hevc_videotoolbox"})) {
        // VideoToolbox counts the other way, with higher meaning better, so the scale is flipped
        // in integer steps: crf 0 gives 100, 23 gives 100 - 45 = 55, and 50 gives 2. From 51 on
        // the result is pinned to 1, where the formula would reach 0.
        push(args, {"-q:v", q < 51 ? std::to_string(100 - (r * 100) / 51) : std::string("1")});
      } else {
        // Encoders without a crf form here, such as prores_ks, dnxhd and gif, fall back to the
        // preset bitrate.
        push(args, {"-b:v", quality_bitrate});
      }
      break;
    }
  }
}

}  // namespace

// 4:2:0 stores one chroma sample for each 2x2 block of pixels, so both sides must be even and
// non-zero. Alpha and HDR are excluded because 8-bit yuv420p can carry neither.
bool takes_planar_frames(const ExportConfig& config, std::string_view encoder) {
  return !config.alpha && config.hdr == HdrMode::None &&
         (is_hardware_encoder(encoder) || is_one_of(encoder, {"libx264", "libx265"})) && config.width != 0 &&
         config.height != 0 && config.width % 2 == 0 && config.height % 2 == 0;
}

std::vector<std::string> build_video_encoder_args(const ExportConfig& config, const std::string& target_path,
                                                  std::string_view encoder, bool planar_input) {
  // The request is only granted if the config and encoder allow it. The side that writes the
  // frames must reach the same answer, because raw video has no header to reveal a mismatch: a
  // 1920x1080 frame is 8294400 bytes as rgba but 3110400 as yuv420p.
  planar_input = planar_input && takes_planar_frames(config, encoder);
  std::vector<std::string> args;
  // Layout, size and rate stand before "-i" because they describe the headerless input. The
  // program name is the first element of the list.
  push(args, {"ffmpeg", "-y", "-f", "rawvideo", "-pix_fmt", planar_input ? "yuv420p" : "rgba", "-s"});
  args.push_back(std::to_string(config.width) + "x" + std::to_string(config.height));
  args.emplace_back("-r");
  args.push_back(frame_rate_text(config.fps));
  push(args, {"-i", "pipe:0", "-c:v"});
  args.emplace_back(encoder);
  push_encoder_options(args, config, encoder);
  push_pixel_format(args, config, encoder, planar_input);
  push_hdr_description(args, config, encoder);
  push_rate_control(args, config, encoder);
  args.push_back(target_path);
  return args;
}

// For H.264 and HEVC this may start the hardware probe, so the first call in a process can block
// while ffmpeg trials run.
std::vector<std::string> video_encoder_command(const ExportConfig& config, const std::string& target_path,
                                               bool planar_input) {
  return build_video_encoder_args(config, target_path, chosen_video_encoder(config).encoder, planar_input);
}

}  // namespace zelvane::export_pipeline
