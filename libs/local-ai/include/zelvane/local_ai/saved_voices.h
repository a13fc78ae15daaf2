#pragma once
// Saved reference voices for voice cloning on the local narration engines:
// a sample file per voice and the index voices.json, both in the folder
// "tts-voices" beside config.json (CONFIG's parent, "." when it has none).
//
//   voices.json   [ SavedTtsVoice, ... ] oldest first, written indented (two
//                 spaces, ": " after keys, "[]" when empty, no final line
//                 end) through a temporary file renamed into place
//   sample        voice_<ms>.<ext>: the decoded bytes the page sent, ext one
//                 of wav, mp3, m4a, flac (the file name's extension,
//                 lower-cased), else wav
//
// Reading never fails and never writes: a missing, unreadable or damaged index
// is the empty list, and entries whose sample is gone (or is a folder) are
// left out. A save or delete that finds voices.json present but not readable
// as the index first renames it to voices.json.bak (replacing an earlier one)
// and says so on standard error, so nothing it held is lost. A delete removes
// a sample only when its canonical path lies inside the voices folder; the
// entry goes either way. Ids come from the millisecond clock, a save in the
// millisecond of the previous one waiting for the next.
//
// Messages of store_voice_sample, in the order of its checks:
//   "Give the voice a name so you can find it later."
//   "Type exactly what is said in the sample. The model matches the words to
//    the audio, and a missing or approximate transcript makes the cloned voice drift."
//   "Pick a short sample of the voice (about 10-20 seconds)."
//   "Unknown narration engine \"ENGINE\"."
//   "Could not read the voice sample: " + the decoder's reason
//   "Could not create the voices folder: " + cause
//   "Could not save the voice sample: " + cause
//   then those of write_voice_index: the folder message, "Could not encode the
//   voices index: " + cause, "Could not save the voices index: " + cause.
// load_saved_voice_reference:
//   "That saved voice is no longer on this machine (id ID). Pick another
//    voice, or make a new one from a sample."
//   "\"NAME\" was made for the ENGINE voice model, not this one. Pick that
//    model, or make a new voice for this one."
//   "Could not read the sample for \"NAME\": " + cause
//
// No lock: the three commands run on the window's main thread, and narration
// requests read from other threads (the atomic index write keeps them from
// seeing half a file).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/local_ai/runtime.h"

namespace zelvane::local_ai {

struct SavedTtsVoice {
  std::string id;          // "voice_" + created_at
  std::string name;        // trimmed
  std::string engine;      // "kokoro", "qwen3_tts" or "fish_s2_pro"
  std::string audio_path;  // the sample's full path as text
  std::string transcript;  // trimmed
  std::string created_at;  // milliseconds since 1970 in decimal

  friend bool operator==(const SavedTtsVoice&, const SavedTtsVoice&) = default;
};

[[nodiscard]] std::filesystem::path voices_dir(const std::filesystem::path& config_path);
[[nodiscard]] std::vector<SavedTtsVoice> read_voice_index(const std::filesystem::path& config_path);
[[nodiscard]] std::expected<void, std::string> write_voice_index(const std::filesystem::path& config_path,
                                                                 const std::vector<SavedTtsVoice>& voices);
[[nodiscard]] std::expected<SavedTtsVoice, std::string> store_voice_sample(
    const Runtime& runtime, std::string_view name, std::string_view engine, std::string_view audio_base64,
    std::string_view filename, std::string_view transcript);
// Removes every entry with exactly this id and its sample, and writes the rest.
[[nodiscard]] std::expected<void, std::string> delete_saved_voice(const std::filesystem::path& config_path,
                                                                  std::string_view id);

struct SavedVoiceReference {
  std::string audio_base64;  // the sample file, standard base64 with padding
  std::string transcript;
};
// The first voice with exactly this id, when it was made for `engine`.
[[nodiscard]] std::expected<SavedVoiceReference, std::string> load_saved_voice_reference(
    const std::filesystem::path& config_path, std::string_view id, std::string_view engine);

// One voice as the compact JSON object {"id","name","engine","audio_path","transcript","created_at"}.
void append_saved_voice_json(std::string& out, const SavedTtsVoice& voice);

// The index as the compact JSON array of such objects.
void append_saved_voices_json(std::string& out, const std::vector<SavedTtsVoice>& voices);

}  // namespace zelvane::local_ai
