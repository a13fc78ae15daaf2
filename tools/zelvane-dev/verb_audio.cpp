// Audio verbs: decoding, peaks, envelopes and multicam offsets of media files.
// Each prints one compact JSON line last (exit 0), or the message (exit 1).
//
//   audio-decode [--out PATH] FILE   {"sampleRate","durationSeconds","sampleCount"};
//                                    --out writes the mono samples as little-endian f32
//   audio-peaks FILE A:B...          waveform_peaks of those sample ranges, as an array
//   audio-envelope FILE [N]          {"peaks","sampleCount","bucketCount","sampleRate"}:
//                                    N buckets, or the multicam envelope (first 30 s, 50 ms)
//   multicam-sync MAXLAG FILE...     the offsets in seconds, as an array
#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "verbs.h"
#include "zelvane/media_io/media_io.h"
#include "zelvane/project_model/number_text.h"

namespace zelvane::dev {
namespace {

namespace mio = zelvane::media_io;

// Goes to standard output, where the JSON line would have been, while usage() writes to standard
// error and returns 2.
int fail(const std::string& message) {
  std::printf("%s\n", message.c_str());
  return 1;
}

int usage(const char* text) {
  std::fprintf(stderr, "usage: zelvane-dev %s\n", text);
  return 2;
}

// Succeeds only when the whole text is one number: for "12x" from_chars stops at the x, so end
// falls short and the result is false. Empty text, leading spaces and a leading plus fail too.
template <class T>
bool parse_number(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::uint32_t rate_u32(double rate) {
  // Written as a negated comparison so that NaN gives 0 along with zero and negative rates.
  if (!(rate > 0)) return 0;
  // Converting a double beyond the target's range is undefined behaviour, so large rates are
  // capped before the cast; in range, the fraction is dropped and 44100.5 becomes 44100.
  if (rate >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rate);
}

// Shortest text of a 32-bit float that reads back to it.
void append_f32(std::string& out, float v) { out += std::isfinite(v) ? fmt::format("{}", v) : "null"; }

// An empty vector gives "[]", and NaN or infinity becomes null, as JSON has no number for them.
std::string float_array(const std::vector<float>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    append_f32(out, values[i]);
  }
  return out + "]";
}

int audio_decode(std::span<const std::string_view> args) {
  std::optional<std::string> out_path;
  std::size_t i = 0;
  // The option counts only as the first of exactly three arguments. Otherwise i stays 0 and the
  // next check demands a single argument, so a lone "--out" is read as a file name.
  if (args.size() == 3 && args[0] == "--out") {
    out_path = std::string(args[1]);
    i = 2;
  }
  if (args.size() != i + 1) return usage("audio-decode [--out PATH] FILE");
  auto audio = mio::decode_audio_file(std::string(args[i]));
  if (!audio) return fail(audio.error());
  if (out_path) {
    std::ofstream out(*out_path, std::ios::binary | std::ios::trunc);
    for (float s : audio->samples) {
      // Shifting out the low byte first fixes the file's byte order on any host: 1.0f has the bits
      // 0x3F800000 and is written as 00 00 80 3F.
      auto bits = std::bit_cast<std::uint32_t>(s);
      char b[4];
      for (char& c : b) {
        c = static_cast<char>(bits & 0xFF);
        bits >>= 8;
      }
      out.write(b, 4);
    }
    // Stream errors stick, so this one check after the flush catches a failed open as well as any
    // failed write in the loop.
    if (!out.flush()) return fail("cannot write " + *out_path);
  }
  std::string line = R"({"sampleRate":)";
  project_model::append_float(line, audio->sample_rate);
  line += R"(,"durationSeconds":)";
  project_model::append_float(line, audio->duration_seconds);
  line += R"(,"sampleCount":)";
  project_model::append_integer(line, static_cast<std::uint64_t>(audio->samples.size()));
  std::printf("%s}\n", line.c_str());
  return 0;
}

int audio_peaks(std::span<const std::string_view> args) {
  if (args.size() < 2) return usage("audio-peaks FILE A:B...");
  std::vector<mio::SampleRange> ranges;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The split is at the first colon: "0:100" gives start 0 and end 100, while "1:2:3" fails
    // because "2:3" is not one number. All ranges are parsed before decoding, so a bad one costs
    // no decode. Whether start lies before end is not checked here.
    const auto colon = args[i].find(':');
    mio::SampleRange r;
    if (colon == std::string_view::npos || !parse_number(args[i].substr(0, colon), r.start) ||
        !parse_number(args[i].substr(colon + 1), r.end)) {
      return usage("audio-peaks FILE A:B...");
    }
    ranges.push_back(r);
  }
  auto audio = mio::decode_audio_file(std::string(args[0]));
  if (!audio) return fail(audio.error());
  std::printf("%s\n", float_array(mio::waveform_peaks(audio->samples, rate_u32(audio->sample_rate), ranges)).c_str());
  return 0;
}

int audio_envelope(std::span<const std::string_view> args) {
  std::uint64_t buckets = 0;
  // The size checks come first, so args[1] is parsed only when it exists. An N of 0 parses and is
  // passed on.
  if (args.empty() || args.size() > 2 || (args.size() == 2 && !parse_number(args[1], buckets))) {
    return usage("audio-envelope FILE [N]");
  }
  auto audio = mio::decode_audio_file(std::string(args[0]));
  if (!audio) return fail(audio.error());
  const mio::Envelope e = args.size() == 2 ? mio::rms_envelope(audio->samples, rate_u32(audio->sample_rate), buckets)
                                           : mio::multicam_envelope(*audio);
  std::string line = R"({"peaks":)" + float_array(e.peaks) + R"(,"sampleCount":)";
  project_model::append_integer(line, e.sample_count);
  line += R"(,"bucketCount":)";
  project_model::append_integer(line, e.bucket_count);
  line += R"(,"sampleRate":)";
  project_model::append_integer(line, static_cast<std::uint64_t>(e.sample_rate));
  std::printf("%s}\n", line.c_str());
  return 0;
}

int multicam_sync(std::span<const std::string_view> args) {
  double max_lag = 0;
  // Parsing as a double also lets "inf" and "nan" through to the sync call.
  if (args.empty() || !parse_number(args[0], max_lag)) return usage("multicam-sync MAXLAG FILE...");
  // With MAXLAG alone, paths is empty and the call is still made.
  std::vector<std::string> paths(args.begin() + 1, args.end());
  auto offsets = mio::multicam_sync(paths, max_lag);
  if (!offsets) return fail(offsets.error());
  std::string line = "[";
  for (std::size_t i = 0; i < offsets->size(); ++i) {
    if (i > 0) line += ',';
    project_model::append_float(line, (*offsets)[i]);
  }
  std::printf("%s]\n", line.c_str());
  return 0;
}

// Initialising this constant registers the verbs before main looks them up. The chain reaches all
// four because register_verb returns true; a false would skip the rest.
const bool audio_registered = register_verb({"audio-decode", "[--out PATH] FILE", &audio_decode}) &&
                              register_verb({"audio-peaks", "FILE A:B...", &audio_peaks}) &&
                              register_verb({"audio-envelope", "FILE [N]", &audio_envelope}) &&
                              register_verb({"multicam-sync", "MAXLAG FILE...", &multicam_sync});

}  // namespace
}  // namespace zelvane::dev
