// File keys, rate texts and the ffprobe report described for the project
// model's reading engine.

#include "zelvane/media_decode/media_probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "display_orientation.h"
#include "zelvane/base/file_io.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::media_decode {

namespace probe_records {

namespace pm = project_model;

// The records from here to FfprobeFrames mirror the nesting of ffprobe's JSON, and each is filled
// through the field table that names its keys. Here a nonzero attached_pic marks cover art, which
// decoded_stream picks only when no other video stream exists.
struct FfprobeDisposition {
  std::int64_t attached_pic = 0;
};

// Both tags stay as text: stream_orientation reads rotate as a decimal, while alpha_mode counts
// only when it is exactly "1".
struct FfprobeTags {
  std::string rotate;      // an older file's display rotation, degrees clockwise
  std::string alpha_mode;  // "1": VP8 / VP9 with an alpha side stream
};

struct FfprobeSideData {
  std::string side_data_type;
  std::string displaymatrix;  // "\n00000000: a b u\n00000001: c d v\n00000002: x y w\n"
  // Boxed because the value may be of another JSON kind; side_data_orientation checks for a number
  // before it reads one.
  pm::JsonBox rotation;       // degrees counterclockwise; a number when given
};

// Width and height are the coded sides, before any rotation is applied. They are held in 64 bits
// so that video_probe_of can reject a side too large for 32 bits instead of receiving it already
// cut down.
struct FfprobeStream {
  std::uint64_t index = 0;
  std::string codec_name;
  std::string codec_type;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // Rates stay in ffprobe's text form because decoding_rate hands a plain text on to the rate
  // filter unchanged, which keeps a fraction such as 30000/1001 exact.
  std::string r_frame_rate;
  std::string avg_frame_rate;
  std::string color_space;
  std::string pix_fmt;
  FfprobeDisposition disposition;
  FfprobeTags tags;
  std::vector<FfprobeSideData> side_data_list;
};

struct FfprobeFormat {
  std::string format_name;
  std::string duration;
};

struct FfprobeRoot {
  std::vector<FfprobeStream> streams;
  // When the report has no format section, video_probe_of works with an empty format name and
  // leaves the duration at its default.
  std::optional<FfprobeFormat> format;
};

// A decoded frame: a photo's orientation tag comes as its display matrix.
struct FfprobeFrame {
  std::vector<FfprobeSideData> side_data_list;
};

// Root of a separate report, one listing frames instead of streams; parse_ffprobe_frame_turn reads
// it and looks at the first frame alone.
struct FfprobeFrames {
  std::vector<FfprobeFrame> frames;
};

using pm::Field;
using pm::Presence;

// Each row ties a JSON key to the member it fills, so a new member needs a row here as well as its
// declaration.
constexpr Field<FfprobeDisposition> kDispositionFields[] = {
    pm::field<&FfprobeDisposition::attached_pic>("attached_pic", Presence::Defaulted),
};
constexpr pm::RecordDesc<FfprobeDisposition> kDispositionDesc{"FfprobeDisposition", kDispositionFields};

constexpr Field<FfprobeTags> kTagsFields[] = {
    pm::field<&FfprobeTags::rotate>("rotate", Presence::Defaulted),
    pm::field<&FfprobeTags::alpha_mode>("alpha_mode", Presence::Defaulted),
};
constexpr pm::RecordDesc<FfprobeTags> kTagsDesc{"FfprobeTags", kTagsFields};

constexpr Field<FfprobeSideData> kSideDataFields[] = {
    pm::field<&FfprobeSideData::side_data_type>("side_data_type", Presence::Defaulted),
    pm::field<&FfprobeSideData::displaymatrix>("displaymatrix", Presence::Defaulted),
    pm::field<&FfprobeSideData::rotation>("rotation", Presence::Defaulted),
};
constexpr pm::RecordDesc<FfprobeSideData> kSideDataDesc{"FfprobeSideData", kSideDataFields};

}  // namespace probe_records
}  // namespace zelvane::media_decode

namespace zelvane::project_model {
// These three codecs come before kStreamFields because FfprobeStream has members of these types.
// The same order, inner record first, holds for the stream, frame and root tables below, which is
// why the namespaces are closed and reopened between them.
ZELVANE_RECORD_CODEC(media_decode::probe_records::FfprobeDisposition, media_decode::probe_records::kDispositionDesc)
ZELVANE_RECORD_CODEC(media_decode::probe_records::FfprobeTags, media_decode::probe_records::kTagsDesc)
ZELVANE_RECORD_CODEC(media_decode::probe_records::FfprobeSideData, media_decode::probe_records::kSideDataDesc)
}  // namespace zelvane::project_model

namespace zelvane::media_decode {
namespace probe_records {

constexpr Field<FfprobeStream> kStreamFields[] = {
    pm::field<&FfprobeStream::index>("index", Presence::Defaulted),
    pm::field<&FfprobeStream::codec_name>("codec_name", Presence::Defaulted),
    pm::field<&FfprobeStream::codec_type>("codec_type", Presence::Defaulted),
    pm::field<&FfprobeStream::width>("width", Presence::Defaulted),
    pm::field<&FfprobeStream::height>("height", Presence::Defaulted),
    pm::field<&FfprobeStream::r_frame_rate>("r_frame_rate", Presence::Defaulted),
    pm::field<&FfprobeStream::avg_frame_rate>("avg_frame_rate", Presence::Defaulted),
    pm::field<&FfprobeStream::color_space>("color_space", Presence::Defaulted),
    pm::field<&FfprobeStream::pix_fmt>("pix_fmt", Presence::Defaulted),
    pm::field<&FfprobeStream::disposition>("disposition", Presence::Defaulted),
    pm::field<&FfprobeStream::tags>("tags", Presence::Defaulted),
    pm::field<&FfprobeStream::side_data_list>("side_data_list", Presence::Defaulted),
};
constexpr pm::RecordDesc<FfprobeStream> kStreamDesc{"FfprobeStream", kStreamFields};

constexpr Field<FfprobeFormat> kFormatFields[] = {
    pm::field<&FfprobeFormat::format_name>("format_name", Presence::Defaulted),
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

// The format is Optional where the streams are Defaulted, matching the std::optional member that
// lets later code tell a missing section from an empty one.
constexpr Field<FfprobeRoot> kRootFields[] = {
    pm::field<&FfprobeRoot::streams>("streams", Presence::Defaulted),
    pm::field<&FfprobeRoot::format>("format", Presence::Optional),
};
constexpr pm::RecordDesc<FfprobeRoot> kRootDesc{"FfprobeRoot", kRootFields};

constexpr Field<FfprobeFrame> kFrameFields[] = {
    pm::field<&FfprobeFrame::side_data_list>("side_data_list", Presence::Defaulted),
};
constexpr pm::RecordDesc<FfprobeFrame> kFrameDesc{"FfprobeFrame", kFrameFields};

}  // namespace probe_records
}  // namespace zelvane::media_decode

namespace zelvane::project_model {
// FfprobeFrame needs its codec before kFramesFields, whose one member is a vector of it.
ZELVANE_RECORD_CODEC(media_decode::probe_records::FfprobeFrame, media_decode::probe_records::kFrameDesc)
}  // namespace zelvane::project_model

namespace zelvane::media_decode {
namespace probe_records {

constexpr Field<FfprobeFrames> kFramesFields[] = {
    pm::field<&FfprobeFrames::frames>("frames", Presence::Defaulted),
};
constexpr pm::RecordDesc<FfprobeFrames> kFramesDesc{"FfprobeFrames", kFramesFields};

}  // namespace probe_records

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

// Returns a view into the caller's text, so that text must outlive the result. Text of white space
// alone gives an empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  // Without this return, first would be npos and substr would throw.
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
  // The sign is taken off by hand because from_chars does not accept a leading plus.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // A second sign is refused here, since from_chars would accept the minus in "+-5" and the text
  // would read as a number.
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  // from_chars refuses a point with no digits after it ("5."); a point there
  // adds nothing.
  std::string_view number = body;
  // The digit before the point is required, so "5." becomes "5" while a lone "." stays as it is
  // and fails to read.
  if (number.size() >= 2 && number.back() == '.' && number[number.size() - 2] >= '0' &&
      number[number.size() - 2] <= '9') {
    number.remove_suffix(1);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Anything left over after the number makes the whole text unreadable: "30fps" gives none, not
  // 30. For an out-of-range number, from_chars still moves end past its text, so such values pass
  // this check.
  if (end != number.data() + number.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large gives infinity, too small gives zero: tell them by the exponent's sign.
    const auto e = number.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    // from_chars leaves value untouched when out of range, so the result is set here: "1e999"
    // becomes infinity and "1e-999" becomes zero.
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// The path's components joined by "/": repeated separators and "." after the
// first component dropped, a leading "/" kept.
std::string path_comparand(const std::string& native) {
  // For example, "/a//./b/" becomes "/a/b" and "./a" stays "./a". A ".." is kept like any other
  // component, and symbolic links are not looked up, as this works on the text alone.
  std::string out;
  std::size_t at = 0;
  if (!native.empty() && native.front() == '/') out.push_back('/');
  bool first = true;
  // The bound includes size() itself, where find gives npos and the part is empty; this is how an
  // empty path or a trailing separator ends the loop without adding anything.
  while (at <= native.size()) {
    auto next = native.find('/', at);
    if (next == std::string::npos) next = native.size();
    const std::string_view part(native.data() + at, next - at);
    at = next + 1;
    if (part.empty()) continue;
    // A "." counts as leading only when nothing has been written, so "./a" keeps it but "/./a"
    // becomes "/a".
    const bool leading = first && out.empty();
    first = false;
    if (part == "." && !leading) continue;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
  }
  return out;
}

}  // namespace

// The comparand is computed from path_, because the path parameter has already been moved from.
// This relies on path_ being declared before comparand_ in the class, as members are initialised
// in declaration order.
MediaFileKey::MediaFileKey(std::filesystem::path path, std::uint64_t mtime_secs, std::uint64_t size)
    : path_(std::move(path)), comparand_(path_comparand(path_.native())), mtime_secs_(mtime_secs), size_(size) {}

// Hashes the comparand and not the raw path, so "a//b" and "a/b" with equal time and size give the
// same hash. Each step mixes in shifted copies of h, which makes the result depend on the order of
// the parts.
std::size_t MediaFileKey::hash() const {
  std::size_t h = std::hash<std::string>{}(comparand_);
  h ^= std::hash<std::uint64_t>{}(mtime_secs_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= std::hash<std::uint64_t>{}(size_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

// The key describes the file as it is at this call, and stat follows symbolic links, so time and
// size are those of the target. A path that cannot be read gives an error text and no key.
std::expected<MediaFileKey, std::string> media_file_key(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::unexpected("cannot stat " + process::path_text(path) + ": " + base::errno_text(errno));
  }
  // Times before 1970 are negative and would wrap to huge values in the unsigned cast, so they
  // count as 0. Fractions of a second are dropped.
  const std::uint64_t mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  return MediaFileKey(path, mtime, static_cast<std::uint64_t>(st.st_size));
}

// Accepts a fraction or a single decimal: "30000/1001" gives about 29.97 and "25" gives 25. A
// returned rate is always finite and above zero, so callers may divide by it.
std::optional<double> parse_frame_rate(std::string_view text) {
  const std::string_view rate = trim(text);
  if (rate.empty() || rate == "0/0" || rate == "N/A") return std::nullopt;
  std::optional<double> value;
  // The split is at the first slash; in "30/1/2" the denominator text is "1/2", which read_decimal
  // refuses, so the whole rate is refused.
  if (const auto slash = rate.find('/'); slash != std::string_view::npos) {
    const auto numerator = read_decimal(trim(rate.substr(0, slash)));
    const auto denominator = read_decimal(trim(rate.substr(slash + 1)));
    if (!numerator || !denominator) return std::nullopt;
    if (std::fabs(*denominator) < std::numeric_limits<double>::epsilon()) return std::nullopt;
    value = *numerator / *denominator;
  } else {
    value = read_decimal(rate);
  }
  // This also catches what the steps above let through: infinity or nan as a part, a negative
  // rate, and "1/inf", which divides to zero.
  if (!value || !std::isfinite(*value) || !(*value > 0.0)) return std::nullopt;
  return value;
}

namespace {

using probe_records::FfprobeStream;

// The first video stream that is not an attached picture, else the first
// attached picture.
const FfprobeStream* decoded_stream(const std::vector<FfprobeStream>& streams) {
  const FfprobeStream* picture = nullptr;
  for (const auto& stream : streams) {
    if (stream.codec_type != "video") continue;
    // An ordinary video stream wins at once, even when a cover picture was listed before it.
    if (stream.disposition.attached_pic == 0) return &stream;
    if (picture == nullptr) picture = &stream;
  }
  return picture;
}

// The display matrix among side data (a stream's "Display Matrix", a frame's
// "3x3 displaymatrix").
std::optional<Orientation> side_data_orientation(const std::vector<probe_records::FfprobeSideData>& list) {
  for (const auto& side : list) {
    // The first entry of either type decides, and later ones are not looked at. Other kinds of
    // side data are skipped.
    if (side.side_data_type != "Display Matrix" && side.side_data_type != "3x3 displaymatrix") continue;
    std::optional<double> rotation;
    if (side.rotation->is_number()) rotation = side.rotation->get<double>();
    return display_orientation(read_display_matrix(side.displaymatrix), rotation, std::nullopt);
  }
  return std::nullopt;
}

// The rotate tag is consulted only when the side data has no display matrix entry, so the two are
// never added together. An empty tag reads as no rotation value.
Orientation stream_orientation(const probe_records::FfprobeStream& stream) {
  if (auto turn = side_data_orientation(stream.side_data_list)) return *turn;
  return display_orientation(std::nullopt, std::nullopt, read_decimal(trim(stream.tags.rotate)));
}

// The rate the decoder gives its frames at, as a value and as the rate
// filter's text: r_frame_rate, but avg_frame_rate for a variable-rate stream
// whose r_frame_rate is its time base; none when neither reads.
std::optional<std::pair<double, std::string>> decoding_rate(const FfprobeStream& stream) {
  const auto real = parse_frame_rate(stream.r_frame_rate);
  const auto average = parse_frame_rate(stream.avg_frame_rate);
  // With r_frame_rate "90000/1" and avg_frame_rate "30000/1001", 90000 is above 210 and 29.97
  // below 70, so the average is used. A true 240 fps stream has an average near 240 and keeps its
  // own rate.
  const bool time_base = real && average && *real > 210.0 && *average < 70.0;
  // The text and the value below must be chosen by the same condition, or the filter would run at
  // another rate than the one used to compute frame indices.
  const std::string& text = real && !time_base ? stream.r_frame_rate : stream.avg_frame_rate;
  const auto value = real && !time_base ? real : average;
  if (!value) return std::nullopt;
  // ffprobe writes N/D; any other form that reads goes to the filter as a decimal.
  const std::string_view trimmed = trim(text);
  // Only digits and one inner slash pass as they stand, so no character with a meaning in ffmpeg's
  // filter syntax gets through. "25/1" is kept, while "29.97" is rewritten as "29.970000000".
  const bool plain = !trimmed.empty() && trimmed.find_first_not_of("0123456789/") == std::string_view::npos &&
                     std::count(trimmed.begin(), trimmed.end(), '/') <= 1 && trimmed.front() != '/' &&
                     trimmed.back() != '/';
  if (plain) return std::pair{*value, std::string(trimmed)};
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, 9);
  return std::pair{*value, std::string(buffer, written.ptr)};
}

// Tests names by prefix or substring so that variants with a depth or byte order suffix match too,
// such as "yuva420p10le" or "rgba64le". The palette format "pal8" is included because its palette
// entries can carry alpha.
bool pixel_format_has_alpha(std::string_view name) {
  return name.starts_with("yuva") || name.starts_with("gbrap") || name.starts_with("ya") ||
         name.find("rgba") != std::string_view::npos || name.find("bgra") != std::string_view::npos ||
         name.find("argb") != std::string_view::npos || name.find("abgr") != std::string_view::npos || name == "pal8";
}

// Whether one of the demuxer names ("mov,mp4,m4a,...") is one of `names`.
bool names_one_of(std::string_view format_name, std::initializer_list<std::string_view> names) {
  // Names are compared whole, one between each pair of commas, so "mpegts" does not match "mpeg".
  // The last name has no comma after it and ends the loop.
  while (!format_name.empty()) {
    const auto comma = format_name.find(',');
    const std::string_view name = format_name.substr(0, comma);
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    if (comma == std::string_view::npos) break;
    format_name.remove_prefix(comma + 1);
  }
  return false;
}

// A file of one picture: read by the image demuxer, or by one of the
// "*_pipe" demuxers of single images.
bool is_image_format(std::string_view format_name) {
  // The comma test is needed because ends_with sees only the end of a list of names. "png_pipe"
  // passes; "image2pipe" does not, as it lacks the underscore.
  return format_name == "image2" || (format_name.ends_with("_pipe") && format_name.find(',') == std::string_view::npos);
}

// Containers without an index whose seeks land where a timestamp search
// leads, possibly after the keyframe before the wanted time.
bool seeks_imprecisely(std::string_view format_name) {
  return names_one_of(format_name, {"mpegts", "mpegtsraw", "mpeg", "mpegvideo", "h264", "hevc", "m4v"});
}

// The report's records. From the text, not a parsed JsonValue: only the text
// still shows a key given twice.
std::expected<probe_records::FfprobeRoot, std::string> read_report_records(std::string_view text) {
  auto buffered = project_model::BufferedValue::parse_text(text);
  if (!buffered) return std::unexpected("invalid ffprobe JSON: " + buffered.error());
  project_model::ReadContext ctx;
  ctx.buffered = true;
  probe_records::FfprobeRoot root;
  // A failed read leaves its reason in ctx.error, and the partly filled root is dropped.
  if (!project_model::read_record(probe_records::kRootDesc, root, project_model::BufferedView(*buffered), ctx)) {
    return std::unexpected("invalid ffprobe JSON: " + ctx.error);
  }
  return root;
}

// Turns the raw records into the probe the decoders use. Sizes are checked before they are
// narrowed, and the orientation is settled before width and height are stored, since these are the
// sides as displayed.
std::expected<VideoProbe, std::string> video_probe_of(const probe_records::FfprobeRoot& root) {
  using namespace probe_records;
  const FfprobeStream* video = decoded_stream(root.streams);
  if (video == nullptr) return std::unexpected("ffprobe JSON has no video stream");
  constexpr std::uint64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
  // Without this check the cast below would wrap: 5000000000 would turn into 705032704 and look
  // like a valid width.
  if (video->width > kMaxSide) {
    return std::unexpected("video stream width out of range: " + std::to_string(video->width));
  }
  if (video->height > kMaxSide) {
    return std::unexpected("video stream height out of range: " + std::to_string(video->height));
  }
  if (video->width == 0 || video->height == 0) return std::unexpected("video stream has zero width or height");
  VideoProbe probe;
  probe.stream_index = static_cast<std::uint32_t>(std::min<std::uint64_t>(video->index, kMaxSide));
  probe.orientation = stream_orientation(*video);
  // A stream coded as 1920x1080 with a quarter turn is stored as 1080x1920. Later changes of
  // orientation must go through turn_probe to keep the sides in step.
  const bool swap = swaps_sides(probe.orientation);
  probe.width = static_cast<std::uint32_t>(swap ? video->height : video->width);
  probe.height = static_cast<std::uint32_t>(swap ? video->width : video->height);
  if (video->color_space != "unknown") probe.color_space = video->color_space;
  probe.pixel_format = video->pix_fmt;
  const std::string_view format_name = root.format ? std::string_view(root.format->format_name) : std::string_view();
  // For a still, fps, rate and duration keep their defaults, so code that uses them has to test
  // still first, as decode_frames_at does.
  probe.still = video->disposition.attached_pic != 0 || is_image_format(format_name);
  if (!probe.still) {
    if (const auto rate = decoding_rate(*video)) {
      probe.fps = rate->first;
      probe.rate = std::move(rate->second);
    }
    if (root.format) {
      const auto duration = read_decimal(trim(root.format->duration));
      // An absent or unreadable duration such as "N/A" is no error; the field just keeps its
      // default.
      if (duration && std::isfinite(*duration)) probe.duration = *duration;
    }
  }
  const bool alpha_side_stream = video->tags.alpha_mode == "1";
  // Alpha comes either from the pixel format itself or from a VP8 or VP9 side stream, which
  // pix_fmt does not show. The tag on any other codec has no effect.
  probe.alpha = pixel_format_has_alpha(video->pix_fmt) ||
                (alpha_side_stream && (video->codec_name == "vp9" || video->codec_name == "vp8"));
  // ffmpeg's own VP8 and VP9 decoders ignore the alpha side stream; libvpx reads it.
  if (alpha_side_stream && video->codec_name == "vp9") probe.decoder = "libvpx-vp9";
  // The decoder is named only for these two cases; run_pass adds "-c:v" when the name is not empty
  // and otherwise leaves the choice to ffmpeg.
  if (alpha_side_stream && video->codec_name == "vp8") probe.decoder = "libvpx";
  probe.imprecise_seek = seeks_imprecisely(format_name);
  return probe;
}

}  // namespace

// Fails both for a malformed report and for a well-formed one without a usable video stream;
// read_ffprobe_report keeps these two cases apart.
std::expected<VideoProbe, std::string> parse_ffprobe_json(std::string_view text) {
  auto root = read_report_records(text);
  if (!root) return std::unexpected(std::move(root).error());
  return video_probe_of(*root);
}

// Fails only when the report itself cannot be read. A file without usable video, such as plain
// audio, still gives its streams and duration, with the reason held as the error inside video.
std::expected<FfprobeReport, std::string> read_ffprobe_report(std::string_view text) {
  auto root = read_report_records(text);
  if (!root) return std::unexpected(std::move(root).error());
  FfprobeReport report{.streams = {}, .duration = std::nullopt, .video = video_probe_of(*root)};
  report.streams.reserve(root->streams.size());
  for (const auto& stream : root->streams) {
    // Sides are copied as coded, neither turned nor range checked, so they can differ from those
    // in report.video.
    report.streams.push_back(ReportStream{.codec_type = stream.codec_type,
                                          .width = stream.width,
                                          .height = stream.height,
                                          .r_frame_rate = stream.r_frame_rate,
                                          .avg_frame_rate = stream.avg_frame_rate,
                                          .attached_picture = stream.disposition.attached_pic != 0});
  }
  if (root->format) {
    // Unlike the probe's duration, this one is set for stills as well, and it stays empty when the
    // text gives no finite number.
    const auto duration = read_decimal(trim(root->format->duration));
    if (duration && std::isfinite(*duration)) report.duration = duration;
  }
  return report;
}

std::expected<Orientation, std::string> parse_ffprobe_frame_turn(std::string_view text) {
  auto buffered = project_model::BufferedValue::parse_text(text);
  if (!buffered) return std::unexpected("invalid ffprobe JSON: " + buffered.error());
  project_model::ReadContext ctx;
  ctx.buffered = true;
  probe_records::FfprobeFrames root;
  if (!project_model::read_record(probe_records::kFramesDesc, root, project_model::BufferedView(*buffered), ctx)) {
    return std::unexpected("invalid ffprobe JSON: " + ctx.error);
  }
  // No frames, or a first frame without a display matrix, means upright; an error is returned only
  // for a report that cannot be read.
  if (root.frames.empty()) return Orientation::upright;
  return side_data_orientation(root.frames.front().side_data_list).value_or(Orientation::upright);
}

// Replaces the orientation, it does not add to it, so calling this twice with the same turn
// changes nothing the second time.
void turn_probe(VideoProbe& probe, Orientation turn) {
  // The stored sides already reflect the old orientation, so they are exchanged only if the old
  // and new turns differ in swapping. Going from a quarter turn to upright makes 1080x1920 into
  // 1920x1080; going between two quarter turns leaves it alone. The comparison must come before
  // the assignment below.
  if (swaps_sides(turn) != swaps_sides(probe.orientation)) std::swap(probe.width, probe.height);
  probe.orientation = turn;
}

}  // namespace zelvane::media_decode
