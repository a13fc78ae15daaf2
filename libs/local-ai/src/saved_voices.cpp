/*
 * Keeps voice samples and a JSON index of them in a "tts-voices" folder beside the config file.
 * Saving checks the input, writes the decoded sample and then rewrites the index; deleting drops
 * the entry and its sample; loading returns the sample as base64 with its transcript. A save or
 * delete reads the whole list, changes it in memory and replaces the file atomically. Entries
 * whose sample is gone are filtered out on the way, so the next rewrite drops them for good.
 */
#include "zelvane/local_ai/saved_voices.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "zelvane/base/ascii_text.h"
#include "zelvane/base/base64.h"
#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/base/wall_clock.h"
#include "zelvane/local_ai/local_ai_folders.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {
namespace {
using local_ai::SavedTtsVoice;
// These strings are the keys in voices.json, so changing one breaks with indexes already saved.
// The writers below ask for declaration order, which makes the order here matter as well.
constexpr Field<SavedTtsVoice> kVoiceFields[] = {
    field<&SavedTtsVoice::id>("id", Presence::Required),
    field<&SavedTtsVoice::name>("name", Presence::Required),
    field<&SavedTtsVoice::engine>("engine", Presence::Required),
    field<&SavedTtsVoice::audio_path>("audio_path", Presence::Required),
    field<&SavedTtsVoice::transcript>("transcript", Presence::Required),
    field<&SavedTtsVoice::created_at>("created_at", Presence::Required),
};
constexpr RecordDesc<SavedTtsVoice> kVoiceDesc{"SavedTtsVoice", kVoiceFields};
}  // namespace
ZELVANE_RECORD_CODEC(local_ai::SavedTtsVoice, kVoiceDesc)
}  // namespace zelvane::project_model

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;
using VoiceList = std::vector<SavedTtsVoice>;

// Compared exactly, case included, when a voice is saved.
constexpr std::array<std::string_view, 3> kVoiceEngines{"kokoro", "qwen3_tts", "fish_s2_pro"};
// Lower case and without the dot, because sample_extension() brings the file name's ending into
// that form before comparing.
constexpr std::array<std::string_view, 4> kSampleExtensions{"wav", "mp3", "m4a", "flac"};

fs::path index_path(const fs::path& config_path) { return voices_dir(config_path) / "voices.json"; }

// What is on disk at voices.json.
struct IndexFile {
  // A missing index is an ordinary empty list, but an unreadable one holds data that a rewrite
  // must not replace, so the two stay apart.
  enum class State { missing, read, unreadable } state = State::missing;
  VoiceList voices;  // as stored, every entry (state read)
};

// A failure at any step, from reading the bytes to matching the records, makes the whole file
// unreadable; no partial list comes back.
IndexFile load_index_file(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at this path counts as present. The
  // read then fails and the state is unreadable, not missing.
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  auto bytes = base::read_whole_file(path);
  // The JSON reader would skip a byte-order mark; the index never has one.
  if (!bytes || bytes->starts_with("\xEF\xBB\xBF")) return {IndexFile::State::unreadable, {}};
  auto value = project_model::BufferedValue::parse_text(*bytes);
  if (!value) return {IndexFile::State::unreadable, {}};
  auto voices = project_model::read_value<VoiceList>(*value);
  if (!voices) return {IndexFile::State::unreadable, {}};
  return {IndexFile::State::read, std::move(*voices)};
}

VoiceList with_samples(VoiceList voices) {
  std::erase_if(voices, [](const SavedTtsVoice& voice) { return !is_file(voice.audio_path); });
  return voices;
}

// The entries a save or delete starts from. A file that is there but does not
// read as the index is set aside first: the write that follows would otherwise
// replace voices nobody can list any more.
std::expected<VoiceList, std::string> index_for_rewrite(const fs::path& config_path) {
  const fs::path path = index_path(config_path);
  IndexFile file = load_index_file(path);
  // A missing index passes through here as an empty list, which is how the very first save starts.
  if (file.state != IndexFile::State::unreadable) return with_samples(std::move(file.voices));
  const fs::path backup = path.string() + ".bak";
  std::error_code ec;
  fs::rename(path, backup, ec);
  // The caller gets an error and leaves the index alone, so the file that could not be moved stays
  // in place.
  if (ec) {
    return std::unexpected(
        fmt::format("Could not save the voices index: {} does not read as the index and could "
                    "not be moved to {}: {}",
                    process::path_text(path), process::path_text(backup), ec.message()));
  }
  const std::string line = fmt::format("[quorval] {} does not read as the voices index; moved it to {}\n",
                                       process::path_text(path), process::path_text(backup));
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return VoiceList{};
}

std::string_view trimmed(std::string_view text) { return base::trim_white_space(text); }

// "My.Clip.MP3" gives "mp3", while "clip.ogg" and "clip" both give "wav". Only this ending
// survives from the caller's file name, so the rest of it never becomes part of a path. The audio
// data itself is not examined.
std::string sample_extension(std::string_view filename) {
  const std::string ext = fs::path(filename).extension().string();  // "" or "." + the part after the last dot
  // Rules out both no extension and the lone "." of a name that ends in a dot.
  if (ext.size() > 1) {
    const std::string lower = base::ascii_lower(std::string_view(ext).substr(1));
    for (std::string_view known : kSampleExtensions) {
      if (lower == known) return lower;
    }
  }
  return "wav";
}

// A millisecond that no earlier save of this process used.
std::uint64_t fresh_voice_millis(const Sleeper& sleep) {
  // Voice ids and sample file names are built from this number, so two saves in the same
  // millisecond would collide. The lock is held while sleeping, so concurrent callers queue up and
  // each gets a larger value than the one before.
  static std::mutex mutex;
  static std::uint64_t last = 0;
  const std::lock_guard lock(mutex);
  std::uint64_t now = base::unix_millis_now();
  // With last at 1000 and the clock still at 1000, it sleeps 1 ms and reads again until the clock
  // shows at least 1001. Zero means there was no earlier save.
  while (now <= last && last != 0) {
    sleep(std::chrono::milliseconds(1));
    now = base::unix_millis_now();
  }
  last = now;
  return now;
}

// Both paths are made canonical first, so ".." and links are resolved before they are compared,
// and a link in the folder is judged by its target. For the folder /d/tts-voices,
// /d/tts-voices/voice_5.wav is inside, /d/config.json becomes "../config.json" and is not, and the
// folder itself gives "." and is not. A path that cannot be resolved counts as outside.
bool inside_folder(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  const fs::path real_file = fs::canonical(file, ec);
  if (ec) return false;
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path relative = real_file.lexically_relative(real_folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

fs::path voices_dir(const fs::path& config_path) {
  fs::path parent = config_path.parent_path();
  // A bare "config.json" has an empty parent; "." keeps the voices beside it, in the current
  // folder.
  if (parent.empty()) parent = ".";
  return parent / "tts-voices";
}

// Missing and unreadable indexes both read as an empty list here. Nothing on disk changes; setting
// a bad file aside is left to index_for_rewrite().
VoiceList read_voice_index(const fs::path& config_path) {
  return with_samples(load_index_file(index_path(config_path)).voices);
}

// Replaces the whole index, so callers must pass every voice that should remain.
std::expected<void, std::string> write_voice_index(const fs::path& config_path, const VoiceList& voices) {
  const fs::path dir = voices_dir(config_path);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("Could not create the voices folder: " + ec.message());
  std::string compact;
  project_model::Codec<VoiceList>::write_text(voices, compact, project_model::KeyOrder::Declaration);
  if (auto written = base::write_file_atomically(dir / "voices.json", project_model::indent_json_text(compact));
      !written) {
    return std::unexpected("Could not save the voices index: " + written.error());
  }
  return {};
}

// All input checks and the base64 decoding come before the first disk access, so a rejected
// request leaves no folder or file behind.
std::expected<SavedTtsVoice, std::string> store_voice_sample(const Runtime& runtime, std::string_view name,
                                                             std::string_view engine, std::string_view audio_base64,
                                                             std::string_view filename, std::string_view transcript) {
  name = trimmed(name);
  transcript = trimmed(transcript);
  if (name.empty()) return std::unexpected(std::string("Give the voice a name so you can find it later."));
  if (transcript.empty()) {
    return std::unexpected(std::string(
        "Type exactly what is said in the sample. The model matches the words to the audio, and a missing or "
        "approximate transcript makes the cloned voice drift."));
  }
  audio_base64 = trimmed(audio_base64);
  if (audio_base64.empty())
    return std::unexpected(std::string("Pick a short sample of the voice (about 10-20 seconds)."));
  // Unlike the name, transcript and audio, the engine is compared as given, without trimming.
  if (std::find(kVoiceEngines.begin(), kVoiceEngines.end(), engine) == kVoiceEngines.end()) {
    return std::unexpected(fmt::format("Unknown narration engine \"{}\".", engine));
  }
  auto bytes = base::decode_base64_strict(audio_base64);
  if (!bytes) return std::unexpected("Could not read the voice sample: " + bytes.error());

  const fs::path dir = voices_dir(runtime.config_path);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("Could not create the voices folder: " + ec.message());

  // One number serves as id, file name and creation time: 1700000000000 gives the id
  // "voice_1700000000000", a sample such as voice_1700000000000.wav, and created_at as the same
  // digits in text form.
  const std::string millis = std::to_string(fresh_voice_millis(runtime.machine.sleep));
  SavedTtsVoice voice;
  voice.id = "voice_" + millis;
  const fs::path sample = dir / (voice.id + "." + sample_extension(filename));
  // The sample has to be on disk before the index names it, because every reader of the index
  // drops entries without a sample file.
  if (auto written = base::write_file_atomically(sample, *bytes); !written) {
    return std::unexpected("Could not save the voice sample: " + written.error());
  }
  voice.name = std::string(name);
  voice.engine = std::string(engine);
  voice.audio_path = process::path_text(sample);
  voice.transcript = std::string(transcript);
  voice.created_at = millis;

  // The list is read afresh at this point, and an unreadable index is moved aside before the new
  // one is written.
  auto voices = index_for_rewrite(runtime.config_path);
  if (!voices) return std::unexpected(std::move(voices).error());
  voices->push_back(voice);
  if (auto written = write_voice_index(runtime.config_path, *voices); !written) {
    return std::unexpected(std::move(written).error());
  }
  return voice;
}

// An unknown id is not an error: the remaining entries are written back and the call succeeds. If
// several entries share the id, all of them go.
std::expected<void, std::string> delete_saved_voice(const fs::path& config_path, std::string_view id) {
  auto voices = index_for_rewrite(config_path);
  if (!voices) return std::unexpected(std::move(voices).error());
  const fs::path dir = voices_dir(config_path);
  VoiceList kept;
  for (auto& voice : *voices) {
    if (voice.id != id) {
      kept.push_back(std::move(voice));
      continue;
    }
    // An index edited by hand may name any file; only our own samples go.
    if (inside_folder(voice.audio_path, dir)) {
      std::error_code ec;
      // A failed removal does not stop the delete; the entry still leaves the index.
      fs::remove(voice.audio_path, ec);
    }
  }
  return write_voice_index(config_path, kept);
}

std::expected<SavedVoiceReference, std::string> load_saved_voice_reference(const fs::path& config_path,
                                                                           std::string_view id,
                                                                           std::string_view engine) {
  // Reading through the filter means that a voice whose sample has vanished is reported as no
  // longer on this machine, the same as an unknown id.
  const VoiceList voices = read_voice_index(config_path);
  const auto it = std::find_if(voices.begin(), voices.end(), [&](const SavedTtsVoice& v) { return v.id == id; });
  if (it == voices.end()) {
    return std::unexpected(fmt::format(
        "That saved voice is no longer on this machine (id {}). Pick another voice, or make a new one from a sample.",
        id));
  }
  // A sample is handed out only for the engine it was saved with, and the message names that
  // engine.
  if (it->engine != engine) {
    return std::unexpected(fmt::format(
        "\"{}\" was made for the {} voice model, not this one. Pick that model, or make a new voice for this one.",
        it->name, it->engine));
  }
  auto sample = base::read_whole_file(it->audio_path);
  if (!sample)
    return std::unexpected(fmt::format("Could not read the sample for \"{}\": {}", it->name, sample.error()));
  return SavedVoiceReference{
      base::base64_encode({reinterpret_cast<const std::uint8_t*>(sample->data()), sample->size()}), it->transcript};
}

void append_saved_voice_json(std::string& out, const SavedTtsVoice& voice) {
  project_model::write_record_text(project_model::kVoiceDesc, voice, out, project_model::KeyOrder::Declaration);
}

// Uses the same codec and key order as the index file, but without the indentation that
// write_voice_index() adds.
void append_saved_voices_json(std::string& out, const std::vector<SavedTtsVoice>& voices) {
  project_model::Codec<VoiceList>::write_text(voices, out, project_model::KeyOrder::Declaration);
}

}  // namespace zelvane::local_ai
