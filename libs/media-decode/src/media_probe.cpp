// File keys, rate texts and the ffprobe report described for the project
// model's reading engine.

#include "zelvane/media_decode/media_probe.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "zelvane/base/file_io.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::media_decode {

namespace probe_records {

struct FfprobeStream {
  std::string codec_type;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string r_frame_rate;
  std::string avg_frame_rate;
  std::string color_space;
  std::string pix_fmt;
};

struct FfprobeFormat {
  std::string duration;
};

struct FfprobeRoot {
  std::vector<FfprobeStream> streams;
  std::optional<FfprobeFormat> format;
};

namespace pm = project_model;
using pm::Field;
using pm::Presence;

constexpr Field<FfprobeStream> kStreamFields[] = {
    pm::field<&FfprobeStream::codec_type>("codec_type", Presence::Defaulted),
    pm::field<&FfprobeStream::width>("width", Presence::Defaulted),
    pm::field<&FfprobeStream::height>("height", Presence::Defaulted),
    pm::field<&FfprobeStream::r_frame_rate>("r_frame_rate", Presence::Defaulted),
    pm::field<&FfprobeStream::avg_frame_rate>("avg_frame_rate", Presence::Defaulted),
    pm::field<&FfprobeStream::color_space>("color_space", Presence::Defaulted),
    pm::field<&FfprobeStream::pix_fmt>("pix_fmt", Presence::Defaulted),
};
constexpr pm::RecordDesc<FfprobeStream> kStreamDesc{"FfprobeStream", kStreamFields};

constexpr Field<FfprobeFormat> kFormatFields[] = {
    pm::field<&FfprobeFormat::duration>("duration", Presence::Defaulted),
};
constexpr pm::RecordDesc<FfprobeFormat> kFormatDesc{"FfprobeFormat", kFormatFields};

}  // namespace probe_records
}  // namespace zelvane::media_decode

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(media_decode::probe_records::FfprobeStream, media_decode::probe_records::kStreamDesc)
ZELVANE_RECORD_CODEC(media_decode::probe_records::FfprobeFormat, media_decode::probe_records::kFormatDesc)
}  // namespace zelvane::project_model

namespace zelvane::media_decode {

namespace probe_records {

constexpr Field<FfprobeRoot> kRootFields[] = {
    pm::field<&FfprobeRoot::streams>("streams", Presence::Defaulted),
    pm::field<&FfprobeRoot::format>("format", Presence::Optional),
};
constexpr pm::RecordDesc<FfprobeRoot> kRootDesc{"FfprobeRoot", kRootFields};

}  // namespace probe_records

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

// A decimal floating-point text as a whole: an optional sign, digits with an
// optional point and exponent ("5.", ".5", "1e3"), or inf / infinity / nan.
// Out-of-range values read as the infinity or zero they round to.
std::optional<double> read_decimal(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  // from_chars refuses a point with no digits after it ("5."); a point there
  // adds nothing.
  std::string_view number = body;
  if (number.size() >= 2 && number.back() == '.' && number[number.size() - 2] >= '0' &&
      number[number.size() - 2] <= '9') {
    number.remove_suffix(1);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (end != number.data() + number.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large gives infinity, too small gives zero: tell them by the exponent's sign.
    const auto e = number.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// The path's components joined by "/": repeated separators and "." after the
// first component dropped, a leading "/" kept.
std::string path_comparand(const std::string& native) {
  std::string out;
  std::size_t at = 0;
  if (!native.empty() && native.front() == '/') out.push_back('/');
  bool first = true;
  while (at <= native.size()) {
    auto next = native.find('/', at);
    if (next == std::string::npos) next = native.size();
    const std::string_view part(native.data() + at, next - at);
    at = next + 1;
    if (part.empty()) continue;
    const bool leading = first && out.empty();
    first = false;
    if (part == "." && !leading) continue;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
  }
  return out;
}

}  // namespace

MediaFileKey::MediaFileKey(std::filesystem::path path, std::uint64_t mtime_secs, std::uint64_t size)
    : path_(std::move(path)), comparand_(path_comparand(path_.native())), mtime_secs_(mtime_secs), size_(size) {}

std::size_t MediaFileKey::hash() const {
  std::size_t h = std::hash<std::string>{}(comparand_);
  h ^= std::hash<std::uint64_t>{}(mtime_secs_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= std::hash<std::uint64_t>{}(size_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

std::expected<MediaFileKey, std::string> media_file_key(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::unexpected("cannot stat " + process::path_text(path) + ": " + base::errno_text(errno));
  }
  const std::uint64_t mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  return MediaFileKey(path, mtime, static_cast<std::uint64_t>(st.st_size));
}

std::optional<double> parse_frame_rate(std::string_view text) {
  const std::string_view rate = trim(text);
  if (rate.empty() || rate == "0/0" || rate == "N/A") return std::nullopt;
  std::optional<double> value;
  if (const auto slash = rate.find('/'); slash != std::string_view::npos) {
    const auto numerator = read_decimal(trim(rate.substr(0, slash)));
    const auto denominator = read_decimal(trim(rate.substr(slash + 1)));
    if (!numerator || !denominator) return std::nullopt;
    if (std::fabs(*denominator) < std::numeric_limits<double>::epsilon()) return std::nullopt;
    value = *numerator / *denominator;
  } else {
    value = read_decimal(rate);
  }
  if (!value || !std::isfinite(*value) || !(*value > 0.0)) return std::nullopt;
  return value;
}

std::expected<VideoProbe, std::string> parse_ffprobe_json(std::string_view text) {
  using namespace probe_records;
  // From the text, not a parsed JsonValue: only the text still shows a key
  // given twice.
  auto buffered = project_model::BufferedValue::parse_text(text);
  if (!buffered) return std::unexpected("invalid ffprobe JSON: " + buffered.error());
  project_model::ReadContext ctx;
  ctx.buffered = true;
  FfprobeRoot root;
  if (!project_model::read_record(kRootDesc, root, project_model::BufferedView(*buffered), ctx)) {
    return std::unexpected("invalid ffprobe JSON: " + ctx.error);
  }
  const FfprobeStream* video = nullptr;
  for (const auto& stream : root.streams) {
    if (stream.codec_type == "video") {
      video = &stream;
      break;
    }
  }
  if (video == nullptr) return std::unexpected("ffprobe JSON has no video stream");
  constexpr std::uint64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
  if (video->width > kMaxSide) {
    return std::unexpected("video stream width out of range: " + std::to_string(video->width));
  }
  if (video->height > kMaxSide) {
    return std::unexpected("video stream height out of range: " + std::to_string(video->height));
  }
  if (video->width == 0 || video->height == 0) return std::unexpected("video stream has zero width or height");
  VideoProbe probe;
  probe.width = static_cast<std::uint32_t>(video->width);
  probe.height = static_cast<std::uint32_t>(video->height);
  probe.fps = parse_frame_rate(video->r_frame_rate)
                  .or_else([&] { return parse_frame_rate(video->avg_frame_rate); })
                  .value_or(0.0);
  if (video->color_space != "unknown") probe.color_space = video->color_space;
  probe.pixel_format = video->pix_fmt;
  if (root.format) {
    const auto duration = read_decimal(trim(root.format->duration));
    if (duration && std::isfinite(*duration)) probe.duration = *duration;
  }
  return probe;
}

}  // namespace zelvane::media_decode
