// The facts of one file: ffprobe's report as the decoder reads it, or the
// still image decoder's picture.

#include "zelvane/media_store/media_facts.h"

#include <sys/stat.h>

#include <limits>
#include <utility>

#include "zelvane/base/utf8.h"
#include "zelvane/image_decode/image_source.h"
#include "zelvane/media_decode/media_probe.h"
#include "zelvane/process/process.h"
#include "zelvane/process/tool_location.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::media_store {

namespace facts_records {

namespace pm = project_model;
using pm::Field;
using pm::Presence;

// The two names say what the page may rely on: a kAnswer member stands in each answer, while a
// kWhenKnown member is missing when its optional holds no value.
constexpr auto kAnswer = Presence::Required;
constexpr auto kWhenKnown = Presence::Optional;
// The row order is the member order of the answer, because media_facts_json writes with
// KeyOrder::Declaration. Moving a row changes the text the page receives.
constexpr Field<MediaFacts> kFactsFields[] = {
    pm::field<&MediaFacts::kind>("kind", kAnswer),
    pm::field<&MediaFacts::width>("width", kWhenKnown),
    pm::field<&MediaFacts::height>("height", kWhenKnown),
    pm::field<&MediaFacts::fps>("fps", kWhenKnown),
    pm::field<&MediaFacts::duration>("duration", kWhenKnown),
    pm::field<&MediaFacts::has_audio>("hasAudio", kAnswer),
};
constexpr pm::RecordDesc<MediaFacts> kFactsDesc{"MediaFacts", kFactsFields};

}  // namespace facts_records

namespace {

using namespace facts_records;

// Upper bound for a stream's sides in the report. A picture stream is taken only within it, so the
// casts to 32 bits in media_facts_from_report lose nothing.
constexpr std::uint64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();

// Reached only after probe_media_facts has seen a non-empty regular file, so a missing signature
// is reported as the file not being found. The decoder needs that signature along with the path.
// fps and duration stay absent and has_audio stays false for a still.
std::expected<MediaFacts, std::string> still_facts(const std::string& path) {
  const auto signature = image_decode::file_signature(path);
  if (!signature) return std::unexpected("media file not found: " + path);
  auto image = image_decode::decode_image_file(path, *signature);
  if (!image) return std::unexpected(std::move(image).error());
  MediaFacts facts;
  facts.kind = "image";
  facts.width = image->width;
  facts.height = image->height;
  return facts;
}

}  // namespace

std::expected<MediaFacts, std::string> media_facts_from_report(std::string_view report, std::string_view path) {
  auto read = media_decode::read_ffprobe_report(report);
  if (!read) return std::unexpected(std::move(read).error());
  MediaFacts facts;
  const media_decode::ReportStream* picture = nullptr;
  // The loop runs through every stream even once a picture is found, since a sound stream may come
  // after it. The first usable video stream wins. A song with a cover gives one attached picture
  // and one audio stream: picture stays null, has_audio turns true and the kind becomes "audio".
  for (const auto& s : read->streams) {
    if (s.codec_type == "audio") facts.has_audio = true;
    if (picture == nullptr && s.codec_type == "video" && !s.attached_picture && s.width > 0 && s.height > 0 &&
        s.width <= kMaxSide && s.height <= kMaxSide) {
      picture = &s;
    }
  }
  // A video stream whose width or height is 0 does not count as a picture, so such a file without
  // sound ends here too.
  if (picture == nullptr && !facts.has_audio) {
    return std::unexpected(std::string(path) + " holds no video or audio stream");
  }
  // A stated length of 0 or less is left absent rather than shown as a zero-length clip.
  if (read->duration && *read->duration > 0) facts.duration = read->duration;
  if (picture == nullptr) {
    facts.kind = "audio";
    return facts;
  }
  facts.kind = "video";
  // The frames' own reading of the report: the size as shown (a phone's
  // portrait clip is coded on its side) and the rate its frames are decoded
  // at (a variable-rate clip's nominal rate is its time base).
  if (const auto& shown = read->video) {
    facts.width = shown->width;
    facts.height = shown->height;
    // On this path a rate of 0 leaves fps absent; the stream's own rate texts are not consulted.
    if (shown->fps > 0) facts.fps = shown->fps;
    return facts;
  }
  // Fallback for a report that gave no video reading of its own: the coded size of the chosen
  // stream, then r_frame_rate, and avg_frame_rate only when the first cannot be parsed.
  facts.width = static_cast<std::uint32_t>(picture->width);
  facts.height = static_cast<std::uint32_t>(picture->height);
  facts.fps = media_decode::parse_frame_rate(picture->r_frame_rate);
  if (!facts.fps) facts.fps = media_decode::parse_frame_rate(picture->avg_frame_rate);
  return facts;
}

std::expected<MediaFacts, std::string> probe_media_facts(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a regular file is accepted, while a folder or a device is
  // refused before any reader opens it.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected("media file not found: " + path);
  }
  if (info.st_size == 0) return std::unexpected(path + " is empty");
  // The path alone decides here. A damaged file with a known image extension therefore fails with
  // the decoder's message and is never handed to ffprobe.
  if (image_decode::image_format_for_path(path)) return still_facts(path);

  process::SpawnRequest request;
  request.program = process::resolve_tool_path("FFPROBE_PATH", "ffprobe");
  request.args = {"-v",   "error",        "-protocol_whitelist", "file", "-print_format",
                  "json", "-show_format", "-show_streams",       path};
  request.stdout_mode = process::OutputMode::Pipe;
  request.stderr_mode = process::OutputMode::Pipe;
  process::CaptureOptions capture;
  // Only the end of the error output is kept, which suffices because the message below uses its
  // last line.
  capture.stderr_tail = 4096;
  auto run = process::run_and_capture(std::move(request), capture);
  if (!run) return std::unexpected("failed to run ffprobe: " + run.error());
  if (!run->status.success()) {
    // The output may hold any bytes, such as a file name in another encoding, so it is made valid
    // UTF-8 before it enters a message.
    std::string cause(base::last_line(base::lossy_utf8(run->err, base::Utf8Replacement::each_byte)));
    // ffprobe tends to begin its refusal with the path. For a.mp4, "a.mp4: Invalid data found"
    // becomes "Invalid data found", so the final message names the path once.
    if (const std::string prefix = path + ": "; cause.starts_with(prefix)) cause.erase(0, prefix.size());
    // With no words on the error stream, the exit status stands in as the cause.
    if (cause.empty()) cause = "ffprobe " + run->status.text();
    return std::unexpected(path + " is not a media file ffprobe can read: " + cause);
  }
  return media_facts_from_report(run->out, path);
}

std::string media_facts_json(const MediaFacts& facts) {
  std::string out;
  project_model::write_record_text(kFactsDesc, facts, out, project_model::KeyOrder::Declaration);
  return out;
}

}  // namespace zelvane::media_store
