/*
 * Drives the audio job commands through CommandRouter with fake ffmpeg and separation scripts, so
 * that arguments, answers, rejections and job events can be compared exactly. The fixture points
 * the cache and resources folders into a temporary tree and collects what the router emits. A test
 * installs a fake, calls a command, and then fetches the events, which first waits for background
 * work to finish. The collected events are guarded by a mutex, because they can arrive from other
 * threads. The last test uses the installed ffmpeg and is skipped when there is none.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/local_ai/runtime_discovery.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using project_model::JsonValue;

struct JobEvent {
  std::string name;
  JsonValue payload;
};

// A file that cannot be opened reads as "", so callers that need to know whether it exists check
// that separately.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The execute permission matters for the fake ffmpeg, which is started by its path through its #!
// line.
void write_script(const fs::path& p, std::string_view text) {
  write_file(p, text);
  fs::permissions(p, fs::perms::owner_all);
}

// Asks the shell, so it finds ffmpeg on PATH and ignores FFMPEG_PATH; a missing program gives a
// nonzero status and thus false.
bool ffmpeg_runs() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Each test has its own folder, state and router, but the environment variables and the resources
// override belong to the whole process. TearDown has to undo them, or the next test would look
// into a folder of this one.
class AudioJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_shared<AppState>();
    ASSERT_TRUE(router_.manage(state_));
    router_.events().set_sink([this](std::string_view name, std::string_view payload) {
      // The views are copied into owned values here, since they need not outlive the sink call.
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), JsonValue::parse(payload)});
    });
    // The space in the name would split the path if it ever went through a shell unquoted, and it
    // has to survive into the derived output name.
    input_ = (dir_.path() / "take 1.mp3").string();
    write_file(input_, "not really audio");
    ::setenv("XDG_CACHE_HOME", (dir_.path() / "cache").c_str(), 1);
    local_ai::set_resources_dir_override(dir_.path() / "resources");
    // The scripts' virtual environment is the first interpreter looked for.
    if (fs::exists("/usr/bin/python3")) {
      fs::create_directories(dir_.path() / "resources" / ".venv" / "bin");
      fs::create_symlink("/usr/bin/python3", dir_.path() / "resources" / ".venv" / "bin" / "python3");
    }
  }
  void TearDown() override {
    ::unsetenv("FFMPEG_PATH");
    ::unsetenv("XDG_CACHE_HOME");
    local_ai::set_resources_dir_override(std::nullopt);
  }

  // A fake ffmpeg that records its arguments, one per line, then runs `tail`.
  void fake_ffmpeg(std::string_view tail = "exit 0") {
    const auto script = dir_.path() / "bin" / "ffmpeg";
    // The arguments are written before `tail` runs, so they are on record even when the fake then
    // fails or is cancelled. The redirection truncates the file, so it shows the latest run only.
    // The fake creates no output file; success rests on its exit status.
    write_script(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                             (dir_.path() / "ffmpeg-args").string() + "'\n" + std::string(tail) + "\n");
    ::setenv("FFMPEG_PATH", script.c_str(), 1);
  }
  std::vector<std::string> ffmpeg_args() {
    std::vector<std::string> out;
    // Splitting on newlines gives the arguments back only as long as none of them contains a
    // newline itself.
    std::istringstream in(read_all(dir_.path() / "ffmpeg-args"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // A fake stems.py in the resources folder.
  void fake_script(std::string_view python) { write_script(dir_.path() / "resources" / "stems.py", python); }

  std::vector<JobEvent> events() {
    // Waiting first keeps a late event from being missed. The wait must come before the lock,
    // because the sink needs the same mutex to finish. The caller gets a copy and can read it
    // without locking.
    EXPECT_TRUE(router_.wait_for_background(std::chrono::seconds(30)));
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Cancels every job that registers from now on, `after` later.
  void cancel_jobs_after(std::chrono::milliseconds after) {
    // The delay runs on a thread of its own so that the observer returns at once and the job can
    // start. The thread uses the fixture, so the test has to outlast the delay and the cancel
    // call. The observer stays in place for later jobs of the same test.
    state_->audio_ml_jobs.set_observer([this, after](const std::string& id) {
      std::thread([this, id, after] {
        std::this_thread::sleep_for(after);
        (void)router_.call("cancel_audio_ml_job", JsonValue{{"jobId", id}});
      }).detach();
    });
  }

  TempDir dir_;
  std::shared_ptr<AppState> state_;
  CommandRouter router_;
  std::mutex mutex_;
  std::vector<JobEvent> events_;
  std::string input_;
};

TEST_F(AudioJobsTest, VoiceChangerRunsFfmpegAndReportsOnce) {
  fake_ffmpeg();
  const auto answer =
      router_.call("apply_voice_changer", JsonValue{{"audioPath", input_}, {"request", {{"preset", "deep"}}}});
  ASSERT_TRUE(answer.ok()) << answer.text;
  const JsonValue result = JsonValue::parse(answer.text);
  const std::string out = result["outputPath"];
  // The inner replacement puts a backslash before each regex special character of the temporary
  // path, so the folder matches literally. The file name is the input's stem, "-vc-", and then a
  // part shaped like the job id, as in "vc-" plus digits.
  EXPECT_TRUE(std::regex_match(
      out, std::regex(std::regex_replace(dir_.path().string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                      R"(/take 1-vc-vc-\d+\.wav)")))
      << out;
  // The pitch ratio is 2^(n/12) for n semitones: 0.707107 is 2^(-6/12), six semitones down.
  EXPECT_EQ(result["filter"], "rubberband=pitch=0.707107:formant=preserved,bass=g=0.60:f=120,treble=g=-1.60:f=6000");
  // The input carries "file:" so that ffmpeg takes it as a file name and does not look for another
  // protocol in it. The whole filter chain is one argument, commas included.
  EXPECT_EQ(ffmpeg_args(),
            (std::vector<std::string>{"-hide_banner", "-y", "-i", "file:" + input_, "-af", result["filter"], out}));
  const auto ev = events();
  // The voice changer emits no progress event, so a successful run gives just the final one.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "audio_ml:done");
  EXPECT_TRUE(ev[0].payload["jobId"].get<std::string>().starts_with("vc-"));
  EXPECT_EQ(ev[0].payload["kind"], "apply_voice_changer");
  EXPECT_EQ(ev[0].payload["outputPath"], out);
  EXPECT_EQ(ev[0].payload["filter"], result["filter"]);
  // A finished job must leave the registry, or its id would still look like something that can be
  // cancelled.
  EXPECT_TRUE(state_->audio_ml_jobs.ids().empty());
}

TEST_F(AudioJobsTest, VoiceChangerRequests) {
  fake_ffmpeg();
  const std::string out = (dir_.path() / "out.wav").string();
  struct Case {
    JsonValue request;
    std::string expected;  // filter, or rejection text
  };
  const std::string invalid = "invalid args `request` for command `apply_voice_changer`: ";
  // The array form gives the four fields by position, with the semitones second: 3 yields 2^(3/12)
  // = 1.189207, and -4 yields 0.793701. Formant switches at 0.5, so 0.49 is "shifted" and 0.5
  // "preserved". A preset wins over a pitch given beside it, which is why "robot" keeps 1.0. A
  // tone alone or a blank preset does not count as a request.
  const Case cases[] = {
      {JsonValue::array({nullptr, 3, nullptr, nullptr}), "rubberband=pitch=1.189207:formant=preserved"},
      {{{"pitchSemitones", -4}, {"formant", 0.49}}, "rubberband=pitch=0.793701:formant=shifted"},
      {{{"pitchSemitones", -4}, {"formant", 0.5}}, "rubberband=pitch=0.793701:formant=preserved"},
      {{{"preset", "robot"}, {"pitchSemitones", 3}}, "rubberband=pitch=1.0:formant=preserved"},
      {{{"tone", 0.5}}, "voice changer needs a preset or custom params"},
      {{{"preset", "   "}}, "voice changer needs a preset or custom params"},
      {JsonValue::array({nullptr, 3, nullptr}),
       invalid + "invalid length 3, expected struct VoiceChangerRequest with 4 elements"},
      {JsonValue::array({nullptr, 3, nullptr, nullptr, 1}),
       invalid + "invalid length 5, expected fewer elements in array"},
      {{{"formant", true}}, invalid + "invalid type: boolean `true`, expected f32"},
      {{{"pitchSemitones", "3"}}, invalid + "invalid type: string \"3\", expected f32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    const auto answer = router_.call("apply_voice_changer",
                                     JsonValue{{"audioPath", input_}, {"request", c.request}, {"outputPath", out}});
    // One string stands for either outcome, the filter on success and the rejection text
    // otherwise, so a single prefix check serves the whole table.
    const std::string got = answer.ok() ? JsonValue::parse(answer.text)["filter"].get<std::string>() : answer.text;
    EXPECT_TRUE(got.starts_with(c.expected)) << got;
  }
}

TEST_F(AudioJobsTest, RefusalsComeBeforeAnyJob) {
  fake_ffmpeg();
  // The link has another name but leads to the input, so comparing path texts would not notice
  // that the output overwrites it.
  const auto link = dir_.path() / "link.mp3";
  fs::create_symlink(input_, link);
  const std::string folder = dir_.path().string();
  struct Case {
    JsonValue args;
    std::string expected;
  };
  // The missing file comes with an empty request, which would be refused too, so that row also
  // fixes the order: the path is checked first. A folder is no audio file, and the preset is
  // trimmed before it is named in the message. A URL is refused by the same rule as a relative
  // path.
  const Case cases[] = {
      {{{"audioPath", dir_.path() / "missing.mp3"}, {"request", JsonValue::object()}},
       "audio not found: " + (dir_.path() / "missing.mp3").string()},
      {{{"audioPath", folder}, {"request", {{"preset", "deep"}}}}, "audio not found: " + folder},
      {{{"audioPath", input_}, {"request", {{"preset", " Whisper "}}}}, "Unknown voice-changer preset: Whisper"},
      {{{"audioPath", input_}, {"request", {{"preset", "deep"}}}, {"outputPath", "out.wav"}},
       "outputPath must be an absolute path: out.wav"},
      {{{"audioPath", input_}, {"request", {{"preset", "deep"}}}, {"outputPath", "http://example.invalid/x.wav"}},
       "outputPath must be an absolute path: http://example.invalid/x.wav"},
      {{{"audioPath", input_}, {"request", {{"preset", "deep"}}}, {"outputPath", link.string()}},
       "output path is the input file: " + link.string()},
      {{{"audioPath", input_}, {"request", {{"preset", "deep"}}}, {"outputPath", folder + "/./take 1.mp3"}},
       "output path is the input file: " + folder + "/./take 1.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(router_.call("apply_voice_changer", c.args).text, c.expected);
  }
  // The input must keep its bytes, since ffmpeg is run with -y and would overwrite it without
  // asking.
  EXPECT_EQ(read_all(input_), "not really audio");
  // A refusal happens before a job exists, so there is not even an error event.
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(fs::exists(dir_.path() / "ffmpeg-args")) << "ffmpeg ran";
}

TEST_F(AudioJobsTest, FfmpegFailureAndCancel) {
  // The reported text is trimmed at its outer ends only: the spaces after "words" go, while the
  // indentation of the second line, being inside the text, stays.
  fake_ffmpeg("echo 'Unknown encoder' >&2\necho '  last words  ' >&2\nexit 1");
  const JsonValue args{
      {"audioPath", input_}, {"request", {{"preset", "phone"}}}, {"outputPath", (dir_.path() / "o.wav").string()}};
  const auto failed = router_.call("apply_voice_changer", args);
  EXPECT_EQ(failed.text, "ffmpeg failed (exit code: 1): Unknown encoder\n  last words");
  // With exec the shell becomes the sleep, so ending the started process ends it. A child sleep
  // could live on and hold the output pipes open for 30 seconds.
  fake_ffmpeg("exec sleep 30");
  // Set only now, after the first call, so that the failing job above runs to its own end.
  cancel_jobs_after(std::chrono::milliseconds(300));
  const auto cancelled = router_.call("apply_voice_changer", args);
  EXPECT_EQ(cancelled.text, "cancelled");
  const auto ev = events();
  // Each of the two jobs ends in one error event; a cancel is reported in the same way as a
  // failure, with "cancelled" as its text.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].name, "audio_ml:error");
  EXPECT_EQ(ev[0].payload["error"], failed.text);
  EXPECT_EQ(ev[1].name, "audio_ml:error");
  EXPECT_EQ(ev[1].payload["error"], "cancelled");
  EXPECT_NE(ev[0].payload["jobId"], ev[1].payload["jobId"]);
}

TEST_F(AudioJobsTest, StemMixInputs) {
  fake_ffmpeg();
  const fs::path stems = dir_.path() / "stems";
  write_file(stems / "vocals.wav", "v");
  write_file(stems / "drums.wav", "d");
  // Present in the folder but left out of the manifest below, so it must not turn up among the
  // ffmpeg inputs.
  write_file(stems / "bass.wav", "b");
  write_file(
      stems / "manifest.json",
      JsonValue{{"ok", true},
                {"stems", {{"drums", (stems / "drums.wav").string()}, {"vocals", (stems / "vocals.wav").string()}}}}
          .dump(2));
  const auto answer = router_.call("set_stem_mix", JsonValue{{"stemsDir", stems}, {"gains", {{"vocals", 0.5}}}});
  ASSERT_TRUE(answer.ok()) << answer.text;
  const std::string out = JsonValue::parse(answer.text)["outputPath"];
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(/stems/remix-mix-\d+\.wav$)"))) << out;
  // Vocals come first although the manifest names drums first. The stem's place decides its label:
  // vocals is input 0 with the given 0.5, drums is input 1 with the default gain of 1. normalize=0
  // keeps amix from scaling the inputs down.
  EXPECT_EQ(ffmpeg_args(), (std::vector<std::string>{
                               "-hide_banner", "-y", "-i", "file:" + (stems / "vocals.wav").string(), "-i",
                               "file:" + (stems / "drums.wav").string(), "-filter_complex",
                               "[0:a]volume=0.5000[s0];[1:a]volume=1.0000[s1];[s0][s1]amix=inputs=2:normalize=0[mix]",
                               "-map", "[mix]", out}));
  const auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].name, "audio_ml:progress");
  EXPECT_EQ(ev[0].payload, (JsonValue{{"jobId", ev[1].payload["jobId"]}, {"kind", "set_stem_mix"}, {"progress", 0.0}}));
  EXPECT_EQ(ev[1].name, "audio_ml:done");
  EXPECT_EQ(ev[1].payload["outputPath"], out);

  // With no manifest the stems are found by looking through the folder, where vocals.wav and
  // other.wav are left after these removals.
  fs::remove(stems / "manifest.json");
  write_file(stems / "other.wav", "o");
  fs::remove(stems / "drums.wav");
  fs::remove(stems / "bass.wav");
  ASSERT_TRUE(router_
                  .call("set_stem_mix", JsonValue{{"stemsDir", stems},
                                                  {"gains", JsonValue::object()},
                                                  {"outputPath", (dir_.path() / "mix.wav").string()}})
                  .ok());
  const auto args = ffmpeg_args();
  // Guards the fixed positions below: after "-hide_banner", "-y" and "-i" the first input is at 3,
  // and the second follows its own "-i" at 5. Vocals lead again, though "other" sorts before them.
  ASSERT_GE(args.size(), 6u);
  EXPECT_EQ(args[3], "file:" + (stems / "vocals.wav").string());
  EXPECT_EQ(args[5], "file:" + (stems / "other.wav").string());
}

TEST_F(AudioJobsTest, StemMixRefusals) {
  fake_ffmpeg();
  const fs::path stems = dir_.path() / "stems";
  write_file(stems / "vocals.wav", "v");
  const std::string dir = stems.string();
  struct Case {
    std::string manifest;  // "" : none
    JsonValue args;
    std::string expected;
  };
  const std::string bad_gains = "invalid args `gains` for command `set_stem_mix`: ";
  // A manifest with no stems is final: vocals.wav lies in the folder, yet there is no search for
  // it. A URL as a stem is looked up as a file and not found. A null gain is an error and does not
  // mean the default.
  const Case cases[] = {
      {R"({"ok":true,"stems":{}})",
       {{"stemsDir", dir}, {"gains", JsonValue::object()}},
       "no stem files found in " + dir},
      {"{", {{"stemsDir", dir}, {"gains", JsonValue::object()}}, "bad manifest: "},
      {R"({"stems":{}})", {{"stemsDir", dir}, {"gains", JsonValue::object()}}, "bad manifest: missing field `ok`"},
      {R"({"ok":true,"stems":{"vocals":"http://example.invalid/v.wav"}})",
       {{"stemsDir", dir}, {"gains", JsonValue::object()}},
       "stem file not found: http://example.invalid/v.wav"},
      {"",
       {{"stemsDir", dir + "/nowhere"}, {"gains", JsonValue::object()}},
       "no stem files found in " + dir + "/nowhere"},
      {"",
       {{"stemsDir", dir}, {"gains", JsonValue::object()}, {"outputPath", "-f"}},
       "outputPath must be an absolute path: -f"},
      {"",
       {{"stemsDir", dir}, {"gains", JsonValue::object()}, {"outputPath", dir + "/vocals.wav"}},
       "output path is the input file: " + dir + "/vocals.wav"},
      {"",
       {{"stemsDir", dir}, {"gains", {{"vocals", "1.0"}}}},
       bad_gains + "invalid type: string \"1.0\", expected f32"},
      {"", {{"stemsDir", dir}, {"gains", {{"drums", nullptr}}}}, bad_gains + "invalid type: null, expected f32"},
      {"", {{"stemsDir", dir}, {"gains", JsonValue::array()}}, bad_gains + "invalid type: sequence, expected a map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // Each case sets the manifest anew, because the one from the case before would otherwise still
    // be there. Removing a file that does not exist is no error.
    if (c.manifest.empty()) {
      fs::remove(stems / "manifest.json");
    } else {
      write_file(stems / "manifest.json", c.manifest);
    }
    const auto answer = router_.call("set_stem_mix", c.args);
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.text.starts_with(c.expected)) << answer.text;
  }
  // Checked once after the loop, so it covers all the cases: none of them may start a job or run
  // ffmpeg.
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(fs::exists(dir_.path() / "ffmpeg-args")) << "ffmpeg ran";
}

// A fake separation script: records its arguments, writes `err` to standard
// error, prints `out` and exits with `code`.
std::string script(std::string_view args_file, std::string_view err, std::string_view out, int code = 0,
                   double sleep = 0) {
  // Standard error is carried as hex digits, so bytes that are not valid UTF-8 can pass through
  // the Python source; "a" becomes 61. The unsigned char keeps the shift of a byte such as 0xff
  // from giving a negative index.
  std::string hex;
  for (unsigned char c : err) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  // Dumping as JSON supplies the quotes and escapes for the Python literals, which needs `out` to
  // be valid UTF-8. Standard error is flushed before the sleep, so its lines can arrive while the
  // script is still running.
  return "#!/usr/bin/env python3\nimport sys, time, json\nopen(" + JsonValue(std::string(args_file)).dump() +
         ", 'w').write(json.dumps(sys.argv))\nsys.stderr.buffer.write(bytes.fromhex('" + hex +
         "'))\nsys.stderr.flush()\ntime.sleep(" + std::to_string(sleep) + ")\nsys.stdout.write(" +
         JsonValue(std::string(out)).dump() + ")\nsys.exit(" + std::to_string(code) + ")\n";
}

TEST_F(AudioJobsTest, SeparationForwardsLogsAndAnswersTheManifest) {
  const std::string args_file = (dir_.path() / "script-args").string();
  const std::string manifest =
      R"({"ok":true,"cacheKey":"k1","stemsDir":"/s","stems":{"vocals":"/s/vocals.wav"},"stub":true})";
  // The script exits with 1, yet the call succeeds, because the manifest on the last output line
  // decides and the "loading" line before it is passed over.
  fake_script(script(args_file, "a\r\nb\n\nc", "loading\n" + manifest + "\n", 1));
  const auto answer = router_.call("separate_stems", JsonValue{{"audioPath", input_}, {"model", nullptr}});
  ASSERT_TRUE(answer.ok()) << answer.text;
  // Fields the manifest leaves out are answered as null, and "cached" as false, so the caller gets
  // the same set of fields each time.
  EXPECT_EQ(answer.text, R"({"ok":true,"source":null,"model":null,"cacheKey":"k1","stemsDir":"/s",)"
                         R"("stems":{"vocals":"/s/vocals.wav"},"sampleRate":null,"stub":true,"cached":false,)"
                         R"("error":null,"detail":null})");
  const JsonValue argv = JsonValue::parse(read_all(args_file));
  // A null model turns into "htdemucs", and the output folder lies under the XDG_CACHE_HOME that
  // the fixture set.
  EXPECT_EQ(argv, JsonValue::array({(dir_.path() / "resources" / "stems.py").string(), "separate", "--input", input_,
                                    "--model", "htdemucs", "--out",
                                    (dir_.path() / "cache" / "com.zelvane.desktop" / "audio-ml").string()}));
  const auto ev = events();
  std::vector<std::string> logs;
  // Points into ev, so ev has to stay alive and unchanged until the last use below.
  const JobEvent* done = nullptr;
  for (const JobEvent& e : ev) {
    if (e.name == "audio_ml:progress") logs.push_back(e.payload["log"]);
    if (e.name == "audio_ml:done") done = &e;
    EXPECT_EQ(e.payload["kind"], "separate_stems");
  }
  // The carriage return is stripped, the blank line is kept as an empty log, and the last line
  // counts although no newline ends it.
  EXPECT_EQ(logs, (std::vector<std::string>{"a", "b", "", "c"}));
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->payload["cacheKey"], "k1");
  EXPECT_EQ(done->payload["stems"], (JsonValue{{"vocals", "/s/vocals.wav"}}));
  EXPECT_EQ(ev.size(), 5u);
}

TEST_F(AudioJobsTest, SeparationOutcomes) {
  const std::string args_file = (dir_.path() / "script-args").string();
  struct Case {
    const char* what;
    std::string command;
    std::string err;
    std::string out;
    std::string expected;  // answer prefix, or rejection prefix after "!"
    std::string final_event;
  };
  // A manifest spread over lines fails, because the last line alone is just "}". Isolating without
  // a vocals stem is rejected although the event says done: the separation itself succeeded. A bad
  // byte stops the log forwarding after "one" but does not fail the run.
  const Case cases[] = {
      {"manifest over lines", "separate_stems", "", "{\n\"ok\": true\n}\n", "!bad sidecar output: ", "audio_ml:error"},
      {"ok false", "separate_stems", "", R"({"ok":false,"error":"E","detail":"D"})",
       "!stem separation unavailable (E): D", "audio_ml:error"},
      {"isolate without vocals", "isolate_voice", "", R"({"ok":true,"stems":{"drums":"/d.wav"}})",
       "!vocals stem not produced", "audio_ml:done"},
      {"isolate", "isolate_voice", "", R"({"ok":true,"stems":{"vocals":"/v.wav"},"stemsDir":"/s"})",
       R"({"vocalsPath":"/v.wav","stemsDir":"/s","cacheKey":null})", "audio_ml:done"},
      {"invalid UTF-8 ends forwarding", "separate_stems", "one\n\xff\ntwo\n", R"({"ok":true})", R"({"ok":true)",
       "audio_ml:done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The events of the case before are dropped; its events() call has already waited for
      // background work, so none can arrive late.
      std::lock_guard lock(mutex_);
      events_.clear();
    }
    fake_script(script(args_file, c.err, c.out));
    const auto answer = router_.call(c.command, JsonValue{{"audioPath", input_}, {"model", ""}});
    if (c.expected.starts_with('!')) {
      EXPECT_TRUE(answer.text.starts_with(c.expected.substr(1))) << answer.text;
      EXPECT_FALSE(answer.ok());
    } else {
      EXPECT_TRUE(answer.text.starts_with(c.expected)) << answer.text;
    }
    const auto ev = events();
    ASSERT_FALSE(ev.empty());
    // Whatever the outcome, a job has to report its end exactly once, beside any number of
    // progress events.
    int finals = 0;
    std::vector<std::string> logs;
    for (const JobEvent& e : ev) {
      if (e.name != "audio_ml:progress") {
        ++finals;
        EXPECT_EQ(e.name, c.final_event);
      } else {
        logs.push_back(e.payload["log"]);
      }
    }
    EXPECT_EQ(finals, 1);
    if (!c.err.empty()) {
      EXPECT_EQ(logs, std::vector<std::string>{"one"});
    }
    // Index 5 is the value after "--model", counting the script's own path as 0. Only a null or
    // absent model gets the default.
    EXPECT_EQ(JsonValue::parse(read_all(args_file))[5], "") << "an empty model is passed on";
  }
}

TEST_F(AudioJobsTest, SeparationCancelAndMissingScript) {
  // No script has been written yet, so the command is refused before a job starts and no event
  // follows.
  const auto missing = router_.call("separate_stems", JsonValue{{"audioPath", input_}});
  EXPECT_EQ(missing.text, "stem sidecar missing: " + (dir_.path() / "resources" / "stems.py").string());
  EXPECT_TRUE(events().empty());

  // The script would sleep for 30 seconds, so finishing in under 20 shows that the cancel stopped
  // it and the call did not wait it out.
  fake_script(script((dir_.path() / "script-args").string(), "working\n", R"({"ok":true})", 0, 30));
  cancel_jobs_after(std::chrono::milliseconds(500));
  const auto start = std::chrono::steady_clock::now();
  const auto cancelled = router_.call("isolate_voice", JsonValue{{"audioPath", input_}});
  EXPECT_EQ(cancelled.text, "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  const auto ev = events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().name == "audio_ml:error" || ev.front().name == "audio_ml:progress", true);
  // Only the error events are counted, since the "working" line may or may not have been forwarded
  // by the time of the cancel.
  int errors = 0;
  for (const JobEvent& e : ev) {
    if (e.name == "audio_ml:error") {
      ++errors;
      EXPECT_EQ(e.payload["error"], "cancelled");
      // The id begins with "stems-" for isolate_voice as well, because it runs the same separation
      // job.
      EXPECT_TRUE(e.payload["jobId"].get<std::string>().starts_with("stems-"));
    }
  }
  EXPECT_EQ(errors, 1);
}

// Puts a descriptor that cannot be read (/dev/null opened for writing) in the
// place of this process's reading end of the pipe `link` names ("pipe:[N]"),
// so that the next read of it fails with EBADF. False when there is none.
bool spoil_reading_end(const std::string& link) {
  int found = -1;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // A descriptor can be closed between the listing and this read, so a failing link is skipped
    // and does not throw.
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (error || target.string() != link) continue;
    const int fd = std::stoi(entry.path().filename().string());
    // Both ends of a pipe show the same link text, so the access mode is what tells the reading
    // end from the writing one.
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) found = fd;
  }
  if (found < 0) return false;
  const int unreadable = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // dup3 closes the old descriptor and fills its number in one step, so no other thread can be
  // given that number in between. The copy stays open after the original is closed below.
  const bool put = unreadable >= 0 && ::dup3(unreadable, found, O_CLOEXEC) == found;
  if (unreadable >= 0) ::close(unreadable);
  return put;
}

// A read error on the script's standard output fails the run with its reason
// instead of passing for the end of the output; standard error is still read
// and the script runs to its end.
TEST_F(AudioJobsTest, SeparationOutputReadErrorIsNotTheEndOfTheOutput) {
  // The script names its standard output's pipe, waits (at most 20 s) for
  // "spoiled" beside it, writes a line to each stream and leaves "ended".
  fake_script(R"(#!/usr/bin/env python3
import os, sys, time
here = os.path.dirname(sys.argv[0])
sys.stderr.write(os.readlink('/proc/self/fd/1') + '\n')
sys.stderr.flush()
start = time.time()
while not os.path.exists(os.path.join(here, 'spoiled')) and time.time() - start < 20:
    time.sleep(0.01)
sys.stderr.write('after the error\n')
sys.stderr.flush()
try:
    os.write(1, b'{"ok":true}\n')
except OSError:
    pass
open(os.path.join(here, 'ended'), 'w').close()
)");
  const fs::path resources = dir_.path() / "resources";
  // Atomic because the sink sets it, possibly on another thread, while the test reads it after the
  // call.
  std::atomic<bool> put{false};
  router_.events().set_sink([&](std::string_view name, std::string_view payload) {
    JsonValue parsed = JsonValue::parse(payload);
    if (name == "audio_ml:progress" && parsed["log"].get<std::string>().starts_with("pipe:[")) {
      // The swap has to be done before "spoiled" appears, since that file is what releases the
      // script to write its manifest line.
      put = spoil_reading_end(parsed["log"]);
      std::ofstream(resources / "spoiled").close();
    }
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(parsed)});
  });

  const auto answer = router_.call("separate_stems", JsonValue{{"audioPath", input_}});
  EXPECT_TRUE(put) << "no reading end of the script's output";
  EXPECT_FALSE(answer.ok());
  // The answer carries the system's text for EBADF; had the error passed for the end of the
  // output, the message would have been about a bad manifest.
  EXPECT_EQ(answer.text, "sidecar output failed: Bad file descriptor");
  EXPECT_TRUE(fs::exists(resources / "ended")) << "the script was stopped at the error";
  std::vector<std::string> names;
  std::string last_log;
  for (const JobEvent& e : events()) {
    names.push_back(e.name);
    if (e.name == "audio_ml:progress") last_log = e.payload["log"];
    if (e.name == "audio_ml:error") {
      EXPECT_EQ(e.payload["error"], answer.text);
    }
  }
  // The first progress event is the pipe's name and the second was written after the swap, which
  // shows that standard error was still read to its end.
  EXPECT_EQ(names, (std::vector<std::string>{"audio_ml:progress", "audio_ml:progress", "audio_ml:error"}));
  EXPECT_EQ(last_log, "after the error");
}

TEST_F(AudioJobsTest, RealFfmpegHeliumAndMix) {
  // No fake is installed in this test, so FFMPEG_PATH stays unset and the commands have to find
  // the real program.
  if (!ffmpeg_runs()) GTEST_SKIP() << "ffmpeg not installed";
  const auto tone = dir_.path() / "tone.wav";
  const auto stems = dir_.path() / "stems";
  fs::create_directories(stems);
  ASSERT_EQ(
      std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=220:duration=0.5 '" + tone.string() + "'").c_str()),
      0);
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=330:duration=0.5 '" +
                         (stems / "vocals.wav").string() + "' -f lavfi -i anoisesrc=d=0.5:a=0.1 '" +
                         (stems / "drums.wav").string() + "'")
                            .c_str()),
            0);
  const auto helium =
      router_.call("apply_voice_changer", JsonValue{{"audioPath", tone}, {"request", {{"preset", "helium"}}}});
  ASSERT_TRUE(helium.ok()) << helium.text;
  const std::string changed = JsonValue::parse(helium.text)["outputPath"];
  // A WAV header alone takes well under 1000 bytes, so this size means that half a second of sound
  // was really written.
  EXPECT_GT(fs::file_size(changed), 1000u);
  const auto mix = router_.call("set_stem_mix", JsonValue{{"stemsDir", stems}, {"gains", {{"drums", 0.5}}}});
  ASSERT_TRUE(mix.ok()) << mix.text;
  const std::string mixed = JsonValue::parse(mix.text)["outputPath"];
  // A WAV file begins with the four bytes "RIFF", so this confirms the container and not just that
  // some file exists.
  EXPECT_EQ(read_all(mixed).substr(0, 4), "RIFF");
  EXPECT_GT(fs::file_size(mixed), 1000u);
}

}  // namespace
}  // namespace zelvane::desktop
