// The stem manifest: its JSON form (read and written from one description)
// and how the separation script's output is read.
#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/desktop/audio/audio_ml.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::project_model {
namespace {

using zelvane::desktop::StemManifest;
using StemMap = std::unordered_map<std::string, std::string>;

// Only "ok" must be present, so a script that failed can send a short object with its error. The
// fields marked OptionalWrittenNull are written as null when empty.
constexpr Field<StemManifest> kStemManifestFields[] = {
    field<&StemManifest::ok>("ok", Presence::Required),
    field<&StemManifest::source>("source", Presence::OptionalWrittenNull),
    field<&StemManifest::model>("model", Presence::OptionalWrittenNull),
    field<&StemManifest::cache_key>("cacheKey", Presence::OptionalWrittenNull),
    field<&StemManifest::stems_dir>("stemsDir", Presence::OptionalWrittenNull),
    field<&StemManifest::stems, project_model::TextMapCodec<StemMap>>("stems", Presence::Defaulted),
    field<&StemManifest::sample_rate>("sampleRate", Presence::OptionalWrittenNull),
    field<&StemManifest::stub>("stub", Presence::Defaulted),
    field<&StemManifest::cached>("cached", Presence::Defaulted),
    field<&StemManifest::error>("error", Presence::OptionalWrittenNull),
    field<&StemManifest::detail>("detail", Presence::OptionalWrittenNull),
};
constexpr RecordDesc<StemManifest> kStemManifestDesc{"StemManifest", kStemManifestFields};

}  // namespace
}  // namespace zelvane::project_model

namespace zelvane::desktop {

namespace pm = project_model;

// Parses the whole text into a value first and then fills the record from it, so broken JSON and a
// wrong field are reported by separate steps, both as the error text.
std::expected<StemManifest, std::string> read_stem_manifest(std::string_view json_text) {
  auto value = pm::BufferedValue::parse_text(json_text);
  if (!value) return std::unexpected(std::move(value).error());
  pm::ReadContext ctx;
  ctx.buffered = true;
  StemManifest out;
  if (!pm::read_record(pm::kStemManifestDesc, out, pm::BufferedView(*value), ctx))
    return std::unexpected(std::move(ctx.error));
  return out;
}

std::string stem_manifest_json(const StemManifest& m) { return record_text(pm::kStemManifestDesc, m); }

// Takes the manifest out of output that may also hold log lines. It walks backwards and picks the
// last line starting with '{', so the manifest has to stand on one line. From "loading", a line
// feed and {"ok":true}, the second line is read and the first never examined.
std::expected<StemManifest, std::string> parse_stem_separation_result(std::string_view output) {
  std::string_view candidate;
  bool found = false;
  std::string_view rest = output;
  while (!rest.empty() && !found) {
    // The last line of `rest`: after its last line feed (a final line feed ends
    // the line before it).
    std::string_view body = rest;
    if (body.ends_with('\n')) body.remove_suffix(1);
    const auto nl = body.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? body : body.substr(nl + 1);
    // Keeps the line feed that ends the previous line, and the next round strips it. What is left
    // gets shorter each time, so the loop ends.
    rest = nl == std::string_view::npos ? std::string_view{} : body.substr(0, nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blank lines at the end are passed over and the search goes on above them.
    if (line.empty()) continue;
    const std::string_view trimmed = base::trim_white_space(line);
    if (!trimmed.empty() && trimmed.front() == '{') {
      candidate = trimmed;
      found = true;
    }
  }
  // With no such line the whole output is parsed, so the error tells what was found in its place.
  if (!found) candidate = base::trim_white_space(output);
  auto manifest = read_stem_manifest(candidate);
  if (!manifest) return std::unexpected("bad sidecar output: " + manifest.error());
  // Readable JSON can still report a failure. With error "no_model" and no detail, the text is
  // "stem separation unavailable (no_model): ".
  if (!manifest->ok) {
    return std::unexpected("stem separation unavailable (" + manifest->error.value_or("unknown") +
                           "): " + manifest->detail.value_or(""));
  }
  return manifest;
}


}  // namespace zelvane::desktop
