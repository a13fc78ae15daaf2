/*
 * Runs the saved-voice storage against a temporary folder and checks its results on disk, byte for
 * byte where the format matters. Samples and their index, voices.json, live in tts-voices beside
 * the config file. Saves, listings, deletes and reference lookups meet only through that folder,
 * so several tests rewrite the index or remove a sample between calls to see how the next call
 * copes. Most tests call the storage functions directly; the last sends the same work through the
 * command router to check argument reading and JSON answers.
 */
#include "zelvane/desktop/local_ai/saved_voices.h"

#include <gtest/gtest.h>

#include <set>

#include "local_ai_test_support.h"
#include "zelvane/base/base64.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"

namespace zelvane::desktop::local_ai {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNameMessage = "Give the voice a name so you can find it later.";
constexpr std::string_view kTranscriptMessage =
    "Type exactly what is said in the sample. The model matches the words to the audio, and a missing or approximate "
    "transcript makes the cloned voice drift.";
constexpr std::string_view kSampleMessage = "Pick a short sample of the voice (about 10-20 seconds).";

class SavedVoices : public ::testing::Test {
 protected:
  // The default initializers of dir, config and voices run before this body, so config already
  // holds its path here although it is declared further down.
  SavedVoices() {
    AppStateSettings settings;
    settings.config_path = config;
    state = std::make_shared<AppState>(std::move(settings));
  }
  // The defaults supply a valid file name and transcript, so a test spells out only the arguments
  // it is about.
  std::expected<SavedTtsVoice, std::string> save(std::string_view name, std::string_view engine, std::string_view audio,
                                                 std::string_view filename = "take.wav",
                                                 std::string_view transcript = "Hello there.") {
    return store_voice_sample(*state, name, engine, audio, filename, transcript);
  }
  std::string index_text() { return slurp(voices / "voices.json"); }

  // Has to stay above config and voices: members initialize in declaration order and both of those
  // read dir.path(). Destruction runs the other way, so the fixture lets go of state before dir.
  TempDir dir;
  fs::path config = dir.path() / "config" / "config.json";
  fs::path voices = dir.path() / "config" / "tts-voices";
  std::shared_ptr<AppState> state;
};

TEST_F(SavedVoices, ChecksComeInOrderAndLeaveTheDiskUntouched) {
  // The first three rows break several rules at once, so the message shows which check wins: name,
  // then transcript, then sample, then engine. The engine must match exactly, with neither case
  // folding nor trimming. The remaining rows fail in decoding and pin its offsets: in "UklG\nRg=="
  // the newline is byte 10 at offset 4. "UklGRh==" fails at 'h' (104) because it leaves non-zero
  // bits after the last whole byte, where 'g' leaves none.
  const struct {
    std::string_view name, engine, audio, transcript;
    std::string want;
  } rows[] = {
      {"  ", "kokoro", "", "", std::string(kNameMessage)},
      {"Anna", "kokoro", "", "  ", std::string(kTranscriptMessage)},
      {"Anna", "Kokoro", " \n", "words", std::string(kSampleMessage)},
      {"Anna", "Kokoro", "UklGRg==", "words", "Unknown narration engine \"Kokoro\"."},
      {"Anna", " kokoro", "UklGRg==", "words", "Unknown narration engine \" kokoro\"."},
      {"Anna", "kokoro", "UklG\nRg==", "words", "Could not read the voice sample: Invalid symbol 10, offset 4."},
      {"Anna", "kokoro", "data:audio/wav;base64,UklGRg==", "words",
       "Could not read the voice sample: Invalid symbol 58, offset 4."},
      {"Anna", "kokoro", "UklGRh==", "words", "Could not read the voice sample: Invalid last symbol 104, offset 5."},
      {"Anna", "kokoro", "UklGR===", "words", "Could not read the voice sample: Invalid padding"},
      {"Anna", "kokoro", "Uk=GRg==", "words", "Could not read the voice sample: Invalid symbol 71, offset 3."},
      {"Anna", "kokoro", "UklGRg", "words", "Could not read the voice sample: Invalid input length"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want);
    const auto saved = save(row.name, row.engine, row.audio, "a.wav", row.transcript);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), row.want);
  }
  // Holds after every refusal above, so the folder may be created only once all checks, decoding
  // included, have passed.
  EXPECT_FALSE(fs::exists(voices));
}

TEST_F(SavedVoices, ASaveWritesTheSampleAndTheIndexByteForByte) {
  // Outer whitespace is trimmed from the name, the audio and the transcript. A newline inside the
  // base64 text is still refused, as the table in the previous test shows.
  const auto saved = save("  Anna  ", "fish_s2_pro", "\n UklGRg== \n", "Take1.WAV", "  Hello there.  ");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->id, "voice_" + saved->created_at);
  EXPECT_EQ(saved->name, "Anna");
  EXPECT_EQ(saved->transcript, "Hello there.");
  const fs::path sample = voices / (saved->id + ".wav");
  EXPECT_EQ(saved->audio_path, sample.string());
  // "UklG" decodes to "RIF" and "Rg==" to the final "F", so the file holds the decoded bytes and
  // not the base64 text.
  EXPECT_EQ(slurp(sample), "RIFF");
  // The index is indented by two spaces and has no newline at its end. The sample path is pasted
  // in without JSON escaping, so the comparison relies on a temporary path free of quotes and
  // backslashes.
  EXPECT_EQ(index_text(), "[\n  {\n    \"id\": \"" + saved->id + "\",\n    \"name\": \"Anna\",\n    \"engine\": " +
                              "\"fish_s2_pro\",\n    \"audio_path\": \"" + sample.string() +
                              "\",\n    \"transcript\": \"Hello there.\",\n    \"created_at\": \"" + saved->created_at +
                              "\"\n  }\n]");
  EXPECT_EQ(read_voice_index(config), std::vector<SavedTtsVoice>{*saved});
  std::string json;
  // The command form carries the same keys in the same order as the index, but on one line without
  // spaces.
  append_saved_voice_json(json, *saved);
  EXPECT_EQ(json, "{\"id\":\"" + saved->id + "\",\"name\":\"Anna\",\"engine\":\"fish_s2_pro\",\"audio_path\":\"" +
                      sample.string() + "\",\"transcript\":\"Hello there.\",\"created_at\":\"" + saved->created_at +
                      "\"}");
}

TEST_F(SavedVoices, SampleExtensionsAreLowerCasedOrWav) {
  // The extension is lower-cased and kept when it is wav, flac, mp3 or m4a; the other names here
  // fall back to wav. In "dir.mp3/x" the dot belongs to the folder part, so it does not count as
  // an mp3.
  const struct {
    std::string_view filename, extension;
  } rows[] = {{"Take1.WAV", "wav"}, {"a.flac", "flac"}, {"clip.Mp3", "mp3"}, {"x.m4a", "m4a"},    {"take.ogg", "wav"},
              {"noext", "wav"},     {"ends.", "wav"},   {".wav", "wav"},     {"dir.mp3/x", "wav"}};
  for (const auto& row : rows) {
    const auto saved = save("Anna", "kokoro", "UklGRg==", row.filename);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(fs::path(saved->audio_path).extension().string(), "." + std::string(row.extension)) << row.filename;
  }
}

TEST_F(SavedVoices, SavesInOneMillisecondGetDistinctIds) {
  std::set<std::string> ids;
  // The id is "voice_" plus created_at, so saves that read the same clock value would collide
  // unless the stamp is made unique. The set drops duplicates, which makes its size the number of
  // distinct ids.
  for (int i = 0; i < 20; ++i) ids.insert(save("Anna", "kokoro", "UklGRg==")->id);
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(read_voice_index(config).size(), 20u);
}

TEST_F(SavedVoices, ADamagedIndexListsEmptyAndIsSetAsideBeforeItIsReplaced) {
  const auto first = save("Anna", "kokoro", "UklGRg==");
  ASSERT_TRUE(first.has_value());
  const std::string good = index_text();
  // Dropping the first and last characters removes the array brackets. The newlines and
  // indentation stay, which JSON allows around an element.
  const std::string entry = good.substr(1, good.size() - 2);  // the object, for the damaged forms
  // Three of these forms still contain the valid entry in full, so an empty listing shows that one
  // fault rejects the whole index and that no entries are salvaged from it.
  const std::string damaged_forms[] = {
      "not json",
      "\xEF\xBB\xBF" + good,                                            // a byte-order mark
      "[" + entry + ",{\"id\":\"x\"}]",                                 // an entry without created_at
      "[" + entry.substr(0, entry.rfind('}')) + ",\"id\":\"again\"}]",  // a repeated key
      good + " x",
  };
  for (const auto& damaged : damaged_forms) {
    SCOPED_TRACE(damaged);
    write_file(voices / "voices.json", damaged);
    // Listing a damaged index is silent and leaves the file alone. The warning and the move to
    // voices.json.bak belong to the calls that write.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(read_voice_index(config).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(index_text(), damaged) << "the listing writes nothing";
  }
  // Whitespace around the array, unknown keys and the array form read.
  write_file(voices / "voices.json", "\r\n\t [[\"voice_1\",\"B\",\"kokoro\",\"" + first->audio_path +
                                         "\",\"t\",\"1\"]," + entry.substr(0, entry.rfind('}')) +
                                         ",\"extra\":[1]}] \n");
  // The array form gives its values in the order id, name, engine, audio_path, transcript,
  // created_at. Both entries point at the first sample, which exists.
  EXPECT_EQ(read_voice_index(config).size(), 2u) << index_text();

  write_file(voices / "voices.json", "not json");
  testing::internal::CaptureStderr();
  // The save cannot read the old list, so it moves the file away, reports that on stderr and
  // starts a new index that holds Bert alone.
  const auto second = save("Bert", "kokoro", "UklGRg==");
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(said, "[quorval] " + (voices / "voices.json").string() +
                      " does not read as the voices index; moved it to " + (voices / "voices.json.bak").string() +
                      "\n");
  EXPECT_EQ(slurp(voices / "voices.json.bak"), "not json");
  EXPECT_EQ(read_voice_index(config), std::vector<SavedTtsVoice>{*second});

  // A delete sets a damaged index aside too, replacing the earlier copy.
  write_file(voices / "voices.json", "[{]");
  testing::internal::CaptureStderr();
  // The id matches nothing and the call still succeeds: it sets the damaged file aside and writes
  // an empty array in its place.
  ASSERT_TRUE(delete_saved_voice(config, "none").has_value());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("does not read as the voices index"), std::string::npos);
  EXPECT_EQ(slurp(voices / "voices.json.bak"), "[{]");
  EXPECT_EQ(index_text(), "[]");
}

TEST_F(SavedVoices, DeletesRemoveEveryMatchAndOnlySamplesInsideTheFolder) {
  const auto a = save("Anna", "kokoro", "UklGRg==");
  const auto b = save("Bert", "kokoro", "UklGRg==");
  ASSERT_TRUE(a && b);
  // An entry edited by hand to name a file outside the folder, sharing b's id.
  const fs::path outside = dir.path() / "precious.wav";
  write_file(outside, "keep me");
  // Three entries end up sharing b's id: the real one, one naming the outside file directly and
  // one reaching it from config/tts-voices through two ".." steps.
  auto list = read_voice_index(config);
  list.push_back({b->id, "Copy", "kokoro", outside.string(), "t", b->created_at});
  // And one whose path climbs out of the folder through "..".
  list.push_back({b->id, "Climb", "kokoro", (voices / ".." / ".." / "precious.wav").string(), "t", "1"});
  ASSERT_TRUE(write_voice_index(config, list).has_value());
  // With a's entry that makes four. The listing keeps entries that point outside the folder; the
  // restriction applies when files are deleted.
  ASSERT_EQ(read_voice_index(config).size(), 4u);

  ASSERT_TRUE(delete_saved_voice(config, b->id).has_value());
  // One delete drops all three entries with the id, yet of their files only the sample inside the
  // folder is removed.
  EXPECT_EQ(read_voice_index(config), std::vector<SavedTtsVoice>{*a});
  EXPECT_FALSE(fs::exists(b->audio_path));
  EXPECT_EQ(slurp(outside), "keep me");

  // Unknown id: nothing listed goes; an entry whose sample was removed by hand does.
  fs::remove(a->audio_path);
  ASSERT_TRUE(delete_saved_voice(config, "voice_0").has_value());
  EXPECT_EQ(index_text(), "[]");
}

TEST_F(SavedVoices, AReferenceIsTheFirstVoiceOfThatIdForItsEngine) {
  // No index has been written yet, and the lookup answers as it would for a deleted voice.
  EXPECT_EQ(load_saved_voice_reference(config, "voice_1", "kokoro").error(),
            "That saved voice is no longer on this machine (id voice_1). Pick another voice, or make a new one from a "
            "sample.");
  const auto a = save("Anna", "kokoro", "UklGRg==");
  auto list = read_voice_index(config);
  write_file(voices / "other.wav", "other");
  // Same id and engine as Anna but later in the list, so the lookups below show that list order
  // decides.
  list.push_back({a->id, "Second", "kokoro", (voices / "other.wav").string(), "second", "1"});
  ASSERT_TRUE(write_voice_index(config, list).has_value());
  const auto reference = load_saved_voice_reference(config, a->id, "kokoro");
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ(reference->audio_base64, "UklGRg==");
  EXPECT_EQ(reference->transcript, "Hello there.");
  // The message names Anna, the first entry with that id, and the engine her voice was made for.
  EXPECT_EQ(load_saved_voice_reference(config, a->id, "fish_s2_pro").error(),
            "\"Anna\" was made for the kokoro voice model, not this one. Pick that model, or make a new voice for this "
            "one.");
  // Once Anna's sample is gone her entry no longer counts, and the same id resolves to the second
  // one.
  fs::remove(a->audio_path);
  EXPECT_EQ(load_saved_voice_reference(config, a->id, "kokoro")->transcript, "second");
}

TEST_F(SavedVoices, TheCommandsReadTheirArgumentsInOrder) {
  CommandRouter router;
  router.manage(state);
  EXPECT_EQ(router.call("list_saved_tts_voices", project_model::JsonValue::object()).text, "[]");
  // Listing before the first save answers an empty array and must not create the folder.
  EXPECT_FALSE(fs::exists(voices));
  // The audio, file name and transcript are missing too, so an error about `engine` shows that it
  // is read before them.
  const auto missing = router.call("save_tts_voice", parse(R"({"name":"A","engine":1})"));
  EXPECT_EQ(missing.text,
            "invalid args `engine` for command `save_tts_voice`: invalid type: integer `1`, expected a string");
  const auto saved = router.call(
      "save_tts_voice",
      parse(R"({"name":"A","engine":"kokoro","audioBase64":"UklGRg==","filename":"a.mp3","transcript":"t"})"));
  ASSERT_TRUE(saved.ok()) << saved.text;
  const auto value = parse(saved.text);
  // The listing wraps exactly the text the save returned, so a caller can treat both answers
  // alike.
  EXPECT_EQ(router.call("list_saved_tts_voices", project_model::JsonValue::object()).text, "[" + saved.text + "]");
  EXPECT_EQ(router.call("delete_tts_voice", parse(R"({})")).text,
            "invalid args `id` for command `delete_tts_voice`: command delete_tts_voice missing required key id");
  // Deleting an unknown id is a success and answers null, the same as deleting a real one.
  EXPECT_EQ(router.call("delete_tts_voice", parse(R"({"id":"voice_0"})")).text, "null");
  EXPECT_EQ(router.call("delete_tts_voice", project_model::JsonValue{{"id", value["id"]}}).text, "null");
  EXPECT_EQ(router.call("list_saved_tts_voices", project_model::JsonValue::object()).text, "[]");
}

}  // namespace
}  // namespace zelvane::desktop::local_ai
