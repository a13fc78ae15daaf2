/*
 * Pins the exact text that the voice changer and stem mixer hand to ffmpeg, and the way the
 * separation script's answer is read and written back. These functions work on plain values, so
 * most checks compare whole strings or argument lists and start no process. Only the search for
 * stem files needs a real directory. A change to a filter string, a number format or an error text
 * shows up here first.
 */
#include "zelvane/audio_ml/audio_ml.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "zelvane/base/test_support.h"

namespace zelvane::audio_ml {
namespace {

using base::test::TempDir;
using base::test::write_file;

TEST(VoiceChangerFilter, PresetsAndCustomParameters) {
  const std::string phone = "highpass=f=300,lowpass=f=3400,acompressor=ratio=4:threshold=-18dB,volume=2";
  const std::string robot =
      "rubberband=pitch=1.0:formant=preserved,flanger=delay=2:depth=10:regen=60:width=100,aphaser=type=t:speed=1.5:"
      "decay=0.5";
  // The literal is joined from two pieces, and the lengths guard against a character lost or added
  // in the copies.
  EXPECT_EQ(robot.size(), 117u);
  EXPECT_EQ(phone.size(), 74u);
  struct Case {
    std::optional<std::string> preset;
    std::optional<VoiceChangerParams> params;
    std::string expected;  // the chain, or the failure text
  };
  // The rows cover the named presets, then the choice between preset and params, then failures.
  // For helium, 9 semitones give 2^(9/12) = 1.681793, and tone 0.15 gives bass -0.45 and treble
  // 1.20. A tone of exactly 0.01 stays without an equalizer because the comparison is strict. The
  // robot row also carries params, which must be ignored.
  const Case cases[] = {
      {"deep", {}, "rubberband=pitch=0.707107:formant=preserved,bass=g=0.60:f=120,treble=g=-1.60:f=6000"},
      {"monster", {}, "rubberband=pitch=0.707107:formant=shifted,bass=g=0.60:f=120,treble=g=-1.60:f=6000"},
      {"helium", {}, "rubberband=pitch=1.681793:formant=shifted,bass=g=-0.45:f=120,treble=g=1.20:f=6000"},
      {"chipmunk", {}, "rubberband=pitch=1.498307:formant=shifted,bass=g=-0.75:f=120,treble=g=2.00:f=6000"},
      {" Telephone ", {}, phone},
      {"PHONE", {}, phone},
      {"Robot", VoiceChangerParams{3, 0.5f, false}, robot},
      {{}, VoiceChangerParams{0, 0, true}, "rubberband=pitch=1.000000:formant=preserved"},
      {{}, VoiceChangerParams{0, 0.01f, true}, "rubberband=pitch=1.000000:formant=preserved"},
      {{}, VoiceChangerParams{0, -0.01f, true}, "rubberband=pitch=1.000000:formant=preserved"},
      {{},
       VoiceChangerParams{0, 5, true},
       "rubberband=pitch=1.000000:formant=preserved,bass=g=-3.00:f=120,treble=g=8.00:f=6000"},
      {{},
       VoiceChangerParams{12, -1, false},
       "rubberband=pitch=2.000000:formant=shifted,bass=g=3.00:f=120,treble=g=-8.00:f=6000"},
      {"  ", VoiceChangerParams{0, 0, false}, "rubberband=pitch=1.000000:formant=shifted"},
      {"", {}, "voice changer needs a preset or custom params"},
      {{}, {}, "voice changer needs a preset or custom params"},
      {" Whisper ", VoiceChangerParams{}, "Unknown voice-changer preset: Whisper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset.value_or("(none)"));
    const auto got = build_voice_changer_filter(c.preset, c.params);
    // Chain and failure text share one expected field, so a failure where a chain was due shows
    // its message in the mismatch.
    EXPECT_EQ(got ? *got : got.error(), c.expected);
  }
  // Only the input gets the "file:" prefix; the output path is passed as given.
  EXPECT_EQ(build_voice_changer_command("in.mp3", "out.wav", "volume=2"),
            (std::vector<std::string>{"-hide_banner", "-y", "-i", "file:in.mp3", "-af", "volume=2", "out.wav"}));
}

TEST(StemMixGraph, FiltersAndArguments) {
  const std::vector<StemInput> two{{"vocals", "/s/vocals.wav"}, {"other", "/s/other.wav"}};
  // Gains are found by stem name, and a stem without one plays at 1.0000. normalize=0 keeps amix
  // from scaling its inputs down, so the gains alone set the levels.
  EXPECT_EQ(build_stem_mix_filter(two, {{"vocals", 0.25f}}),
            "[0:a]volume=0.2500[s0];[1:a]volume=1.0000[s1];[s0][s1]amix=inputs=2:normalize=0[mix]");
  // Names match by case: "Vocals" does not reach "vocals", whose gain stays 1.0000 and not 0. A
  // single stem still goes through amix, so the output label is [mix] here too.
  EXPECT_EQ(build_stem_mix_filter({{"vocals", "v"}}, {{"Vocals", 0.0f}}),
            "[0:a]volume=1.0000[s0];[s0]amix=inputs=1:normalize=0[mix]");
  // Negative gains are raised to 0, gains above 1 are kept as boosts, and the text has four
  // decimals.
  for (const auto& [gain, text] : std::vector<std::pair<float, std::string>>{
           {-2.0f, "volume=0.0000"}, {1.5f, "volume=1.5000"}, {0.33333f, "volume=0.3333"}}) {
    EXPECT_NE(build_stem_mix_filter({{"bass", "b"}}, {{"bass", gain}}).find(text), std::string::npos) << gain;
  }
  // The -i words must follow the stem order, because [0:a] and [1:a] in the graph count inputs by
  // position.
  EXPECT_EQ(build_stem_mix_args(two, {{"vocals", 0.25f}}, "out.wav"),
            (std::vector<std::string>{
                "-hide_banner", "-y", "-i", "file:/s/vocals.wav", "-i", "file:/s/other.wav", "-filter_complex",
                "[0:a]volume=0.2500[s0];[1:a]volume=1.0000[s1];[s0][s1]amix=inputs=2:normalize=0[mix]", "-map", "[mix]",
                "out.wav"}));

  StemManifest m;
  // Known stems come out in a fixed order, vocals before other, whatever order the manifest lists
  // them in. The unknown name "piano" is dropped.
  m.stems = {{"other", "o.wav"}, {"vocals", "v.wav"}, {"piano", "p.wav"}};
  EXPECT_EQ(stems_from_manifest(m), (std::vector<StemInput>{{"vocals", "v.wav"}, {"other", "o.wav"}}));
  EXPECT_TRUE(stems_from_manifest(StemManifest{}).empty());

  TempDir dir;
  write_file(dir.path() / "drums.wav", "x");
  write_file(dir.path() / "bass.wav", "x");
  write_file(dir.path() / "vocals.mp3", "x");
  // A directory with a stem's name is not a stem file, and neither is vocals.mp3 with its other
  // extension. That leaves two results, with drums ahead of bass, so the order is not
  // alphabetical.
  std::filesystem::create_directories(dir.path() / "other.wav");
  const auto found = find_stem_files(dir.path());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (StemInput{"drums", (dir.path() / "drums.wav").string()}));
  EXPECT_EQ(found[1].name, "bass");

  EXPECT_EQ(build_separation_args("a.wav", "htdemucs", std::string("/c/audio-ml")),
            (std::vector<std::string>{"separate", "--input", "a.wav", "--model", "htdemucs", "--out", "/c/audio-ml"}));
  // An absent output root drops --out altogether, while an empty model is still passed as an empty
  // word.
  EXPECT_EQ(build_separation_args("a.wav", "", std::nullopt),
            (std::vector<std::string>{"separate", "--input", "a.wav", "--model", ""}));
}

TEST(StemManifestReading, ScriptOutput) {
  // The unknown key "extra" must be skipped, not refused.
  const std::string record =
      R"({"ok":true,"cacheKey":"k","stemsDir":"/d","stems":{"vocals":"/d/v.wav"},"sampleRate":44100,"extra":1})";
  struct Case {
    const char* what;
    std::string output;
    std::string expected;  // "" : success
  };
  // The script may print log lines before its record, but the record must fit on one line. A
  // broken brace line after a good record is an error, so the reader does not go back to the
  // earlier one. Text after the record on its own line is refused as well. When ok is false, an
  // absent error reads "unknown", while an empty one stays empty.
  const Case cases[] = {
      {"log line then record", "loading model\n" + record + "\n", ""},
      {"record with blanks and CRLF", "  " + record + "  \r\n", ""},
      {"no newline at all", record, ""},
      {"record then a broken brace line", record + "\n{\"ok\":\n", "bad sidecar output: "},
      {"pretty-printed record", "{\n  \"ok\": true\n}\n", "bad sidecar output: "},
      {"empty", "", "bad sidecar output: "},
      {"blank", " \n \n", "bad sidecar output: "},
      {"traceback", "Traceback (most recent call last):\n  boom\n", "bad sidecar output: "},
      {"ok missing", R"({"stems":{}})", "bad sidecar output: missing field `ok`"},
      {"fractional rate", R"({"ok":true,"sampleRate":44100.5})", "bad sidecar output: "},
      {"stem path a number", R"({"ok":true,"stems":{"vocals":3}})", "bad sidecar output: "},
      {"stub null", R"({"ok":true,"stub":null})", "bad sidecar output: "},
      {"repeated key", R"({"ok":true,"ok":true})", "bad sidecar output: duplicate field `ok`"},
      {"ok false", R"({"ok":false,"error":"E","detail":"D"})", "stem separation unavailable (E): D"},
      {"ok false bare", R"({"ok":false})", "stem separation unavailable (unknown): "},
      {"ok false empty error", R"({"ok":false,"error":"","detail":"D"})", "stem separation unavailable (): D"},
      {"trailing text", record + " x", "bad sidecar output: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = parse_stem_separation_result(c.output);
    if (c.expected.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->cache_key, "k");
      EXPECT_EQ(got->stems.at("vocals"), "/d/v.wav");
      EXPECT_EQ(got->sample_rate, 44100u);
    } else {
      ASSERT_FALSE(got);
      // Only the start is compared, because the rest may be the JSON reader's own wording. Where
      // the bare prefix is expected, the next check requires some text after it.
      EXPECT_TRUE(got.error().starts_with(c.expected)) << got.error();
      if (c.expected == "bad sidecar output: ") {
        EXPECT_GT(got.error().size(), c.expected.size()) << "no reader message";
      }
    }
  }
  // Array form, a later repeated stem name wins, absent values written as null.
  const auto array = read_stem_manifest(R"([true, null, "m"])");
  // Array elements are taken in field order, ok, source, model, so "m" lands in model. Fields past
  // the end of the array keep their defaults.
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->model, "m");
  // An empty array lacks the required ok.
  EXPECT_FALSE(read_stem_manifest("[]"));
  // Repeats are tolerated only inside the stems map; a repeated key of the record itself, such as
  // ok above, is an error.
  EXPECT_EQ(read_stem_manifest(R"({"ok":true,"stems":{"vocals":"a","vocals":"b"}})")->stems.at("vocals"), "b");
  // The writer names each field even when it has no value, whereas the event text leaves such
  // fields out.
  EXPECT_EQ(stem_manifest_json(*array),
            R"({"ok":true,"source":null,"model":"m","cacheKey":null,"stemsDir":null,"stems":{},"sampleRate":null,)"
            R"("stub":false,"cached":false,"error":null,"detail":null})");
}

}  // namespace
}  // namespace zelvane::audio_ml
