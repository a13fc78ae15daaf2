/*
 * Starts the inference and media servers through their spawn functions, with a shell script
 * standing in for the Python runtime, and checks what the child received and what the program
 * printed. The script leaves its arguments, environment and process id as files in the record
 * folder; the tests wait for those files, stop the child, wait until its output has been
 * forwarded, and only then compare. The remaining tests cover the adapter configuration file and
 * start no process.
 */
#include "zelvane/local_ai/sidecar_launch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/local_ai/sidecar_process.h"
#include "zelvane/local_ai/test_support.h"
#include "zelvane/process/test_support.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::local_ai {
namespace {

using test::slurp;
using test::TempDir;
using test::write_file;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Env;
using test::lines_of;
using test::touch;

// A value of `NAME=...` in a recorded environment, or none.
std::optional<std::string> recorded(const fs::path& env_file, std::string_view name) {
  // The "=" is part of the match, so PATH does not match a longer name that begins with it. For
  // "PATH=/usr/bin:/bin" the first five characters are dropped. A variable set to nothing gives an
  // empty string, which differs from none.
  for (const auto& line : lines_of(env_file)) {
    if (line.starts_with(std::string(name) + "=")) return line.substr(name.size() + 1);
  }
  return std::nullopt;
}

// How long a wait for a child's next step may take before the test fails: a
// bound for a broken run only, far beyond a busy machine's slowest start.
constexpr auto kPatience = 120s;

// The shell creates the file before it writes the number, so an empty or unreadable file means
// trying again, not failing. Returns -1 once kPatience has passed; callers must check for a
// positive value before using it as a process id.
pid_t pid_in(const fs::path& file) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  do {
    pid_t pid = 0;
    if (std::ifstream in(file); in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < end);
  return -1;
}

// Waits until `file` exists.
bool appeared(const fs::path& file) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (!fs::exists(file) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  // Asked once more after the loop, so a file that arrives just at the deadline still counts.
  return fs::exists(file);
}

// A fake downloaded runtime (models/python-runtime/bin/python3) that records
// its arguments and environment under record/ and then does what record/mode says.
class SidecarLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    set_resources_dir_override(dir.path() / "resources");
    touch(dir.path() / "resources/inference_server.py");
    fs::create_directories(record);
    // The record path is spliced between two raw strings and lands inside single quotes in the
    // script. The files are named after the first argument, so one script serves both servers:
    // inference_server.py gives inference_server.argv, .env and .pid. The order matters to the
    // tests: the arguments and environment are written before the pid file, and the .up file comes
    // after both output lines. The final exec keeps the recorded process id valid for the long
    // sleep.
    test::write_script(models / "python-runtime/bin/python3", R"sh(rec=')sh" + record.string() + R"sh('
name=$(basename "$1" .py)
printf '%s\n' "$@" > "$rec/$name.argv"
env > "$rec/$name.env"
echo $$ > "$rec/$name.pid"
case "$(cat "$rec/mode" 2>/dev/null)" in
  exit) printf 'ready\r\n' >&2; exit 1 ;;
  grandchild) sleep 300 & echo $! > "$rec/grandchild.pid" ;;
esac
printf 'ready\r\n' >&2
echo "listening"
echo up > "$rec/$name.up"
exec sleep 300)sh");
    runtime.models_dir = models;
    runtime.inference_port = 8342;
    runtime.media_port = 8344;
    runtime.machine = test::fixed_machine(env);
    // Pauses are noted instead of taken, which keeps the tests quick and lets them compare the
    // exact waits.
    runtime.machine.sleep = [this](std::chrono::milliseconds d) { waits.push_back(d); };
  }
  void TearDown() override { set_resources_dir_override(std::nullopt); }

  // Must stay ahead of models, record and env, whose initial values are built from its path;
  // members are initialized in the order they are declared.
  TempDir dir;
  fs::path models = dir.path() / "models";
  fs::path record = dir.path() / "record";
  // The values cover the awkward forms: a variable set but empty, a path with "~" and blanks
  // around it, and a path with "~" alone.
  Env env{{"HOME", (dir.path() / "home").string()},
          {"PATH", "/usr/bin:/bin"},
          {"FFMPEG_PATH", ""},
          {"GEMMA4_TOKENIZER_DIR", " ~/tokenizer "},
          {"GEMMA4_GGUF_DIR", "~/gguf"}};
  Runtime runtime;
  std::vector<std::chrono::milliseconds> waits;
};

TEST_F(SidecarLaunch, TheInferenceServerGetsItsCommandLineEnvironmentAndCheck) {
  // Of the two versions that have weights, v5 must win over v4.
  touch(models / "tessary_workflow_lfm2_v5/adapters/adapters.safetensors");
  touch(models / "tessary_workflow_lfm2_v4/adapters/adapters.safetensors");
  fs::create_directories(models / "tessary_workflow_lfm2_v6/adapters");  // without the weights: passed over
  const std::string python = (models / "python-runtime/bin/python3").string();
  const std::string script = (dir.path() / "resources/inference_server.py").string();
  const std::string adapter = (models / "tessary_workflow_lfm2_v5/adapters").string();
  // This folder is never created, yet its path is still passed on the command line.
  const std::string vision = (models / "tessary_vision_vl_lfm2/adapters").string();

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto child = spawn_inference_server(runtime);
  ASSERT_TRUE(child.has_value()) << child.error();
  ASSERT_GT(pid_in(record / "inference_server.pid"), 0);
  // Without this wait the stop could hit the script before it had printed, and the output checks
  // below would fail now and then.
  ASSERT_TRUE(appeared(record / "inference_server.up")) << "the server printed its lines";
  (*child)->kill_and_wait();
  // The child's lines reach the program's streams asynchronously, so the captures may be read only
  // after the forwarding has finished.
  ASSERT_TRUE(wait_for_sidecar_output(kPatience));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  // One start-up pause of 500 ms, requested through the replaced sleep.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{500ms});
  // The program's own start line comes first, then the child's line with its prefix. The streams
  // stay apart: what the child wrote to stderr appears on stderr, without its carriage return.
  EXPECT_EQ(out, "[quorval] Starting Python server: " + python + " " + script +
                     " --port 8342 --host 127.0.0.1 --model-dir " + models.string() + " --adapter " + adapter +
                     " --vision-adapter " + vision + "\n[inference] listening\n");
  EXPECT_EQ(err, "[inference] ready\n");
  EXPECT_EQ(lines_of(record / "inference_server.argv"),
            (std::vector<std::string>{script, "--port", "8342", "--host", "127.0.0.1", "--model-dir", models.string(),
                                      "--adapter", adapter, "--vision-adapter", vision}));
  const fs::path recorded_env = record / "inference_server.env";
  // "~/gguf" is expanded with the HOME of the test's environment.
  EXPECT_EQ(recorded(recorded_env, "GEMMA4_GGUF_DIR"), (dir.path() / "home/gguf").string());
  // The tokenizer folder the installed check tested, not the default.
  EXPECT_EQ(recorded(recorded_env, "GEMMA4_TOKENIZER_DIR"), (dir.path() / "home/tokenizer").string());
  EXPECT_EQ(recorded(recorded_env, "LLAMA_RUNTIME_DIR"), (models / "llama-runtime").string());
  EXPECT_EQ(recorded(recorded_env, "PATH"), "/usr/bin:/bin");
  // An empty value is handed on as empty, not left out.
  EXPECT_EQ(recorded(recorded_env, "FFMPEG_PATH"), "");
}

TEST_F(SidecarLaunch, AServerThatExitsAtOnceIsReportedAndItsOutputNotShown) {
  // In this mode the script writes "ready" to stderr and leaves with code 1, before it would
  // create its .up file.
  write_file(record / "mode", "exit");
  // The start-up check's pause lasts until the server has exited, however
  // slow the machine: a real pause of 500 ms can end before it does.
  runtime.machine.sleep = [this](std::chrono::milliseconds) {
    // The pid file is written before the script exits and stays afterwards, so it can be read even
    // if the server has already ended.
    const pid_t server = pid_in(record / "inference_server.pid");
    if (server > 0) (void)process::test::gone_within(server, kPatience);
  };
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const auto child = spawn_inference_server(runtime);
  ASSERT_TRUE(wait_for_sidecar_output(kPatience));
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), "Python server exited immediately: exit code: 1");
}

TEST_F(SidecarLaunch, WithoutARuntimeNothingStarts) {
  fs::remove_all(models / "python-runtime");
  // The assignment inside the call replaces the fixture's whole environment with these two
  // entries. The useless PATH matters: an interpreter found there would serve as the runtime.
  runtime.machine.env = test::lookup(env = {{"HOME", (dir.path() / "home").string()}, {"PATH", "/nonexistent"}});
  const std::string message = "On-device AI runtime is not installed. Use Set up on-device AI to download it.";
  testing::internal::CaptureStdout();
  EXPECT_EQ(spawn_inference_server(runtime).error(), message);
  EXPECT_EQ(spawn_media_server(runtime).error(), message);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(waits.empty());
  EXPECT_FALSE(fs::exists(record / "inference_server.argv"));
}

TEST_F(SidecarLaunch, TheMediaServerGetsItsModelFoldersAtOnce) {
  // The script starts a background sleep of its own, records its process id and then goes on as
  // usual.
  write_file(record / "mode", "grandchild");
  testing::internal::CaptureStderr();
  auto child = spawn_media_server(runtime);
  ASSERT_TRUE(child.has_value()) << child.error();
  const pid_t server = pid_in(record / "media_server.pid");
  const pid_t grandchild = pid_in(record / "grandchild.pid");
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(appeared(record / "media_server.up"));
  // Unlike the inference server, the media server is started without a start-up pause.
  EXPECT_TRUE(waits.empty());
  (*child)->kill_and_wait();
  ASSERT_TRUE(wait_for_sidecar_output(kPatience));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[media] ready\n");
  EXPECT_TRUE(process::test::gone_within(server, kPatience));
  EXPECT_TRUE(process::test::gone_within(grandchild, kPatience)) << "the stop reaches the server's own children";

  // No model folder appears among the arguments; they are passed through the environment, checked
  // below.
  EXPECT_EQ(lines_of(record / "media_server.argv"),
            (std::vector<std::string>{(dir.path() / "resources/media_server.py").string(), "--port", "8344", "--host",
                                      "127.0.0.1"}));
  const fs::path recorded_env = record / "media_server.env";
  // None of these folders exists in the test, so the paths are passed without regard to what is
  // installed. The backend name is held as a path too, and string() gives it back unchanged.
  const struct {
    const char* name;
    fs::path value;
  } rows[] = {
      {"ACE_STEP_MODEL_DIR", models / "ace-step"},
      {"REAL_ESRGAN_MODEL_DIR", models / "real-esrgan"},
      {"SD_CPP_BIN_DIR", models / "sd-runtime"},
      {"FISH_S2_MODEL_DIR", models / "fish-s2"},
      {"FISH_S2_BACKEND", "vulkan"},
      {"KOKORO_MODEL_DIR", models / "kokoro"},
      {"QWEN3_TTS_MODEL_DIR", models / "qwen3-tts"},
      {"SD_CPP_MODEL_DIR_4B", models / "flux-klein-gguf"},
      {"SD_CPP_MODEL_DIR_9B", models / "flux-klein-9b-gguf"},
      {"MINIMAX_H3_MODEL_DIR", models / "minimax-h3"},
  };
  for (const auto& row : rows) EXPECT_EQ(recorded(recorded_env, row.name), row.value.string()) << row.name;
}

TEST_F(SidecarLaunch, TheWorkflowAdapterFallsBackToTheUnversionedFolder) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto child = spawn_inference_server(runtime);
  ASSERT_TRUE(child.has_value()) << child.error();
  // The arguments are written before the pid file, so they are complete once it can be read. The
  // output is discarded here, so there is no need to wait for the .up file.
  ASSERT_GT(pid_in(record / "inference_server.pid"), 0);
  (*child)->kill_and_wait();
  ASSERT_TRUE(wait_for_sidecar_output(kPatience));
  (void)testing::internal::GetCapturedStdout();
  (void)testing::internal::GetCapturedStderr();
  // Index 8 is the value after --adapter: the script is 0, the port pair 1 and 2, the host pair 3
  // and 4, the model folder pair 5 and 6, and --adapter itself 7.
  EXPECT_EQ(lines_of(record / "inference_server.argv").at(8), (models / "tessary_workflow_lfm2/adapters").string());
}

TEST_F(SidecarLaunch, TheAdapterConfigurationIsWrittenOnlyWhenMissing) {
  const fs::path adapters = models / "tessary_workflow_lfm2/adapters";
  // A missing adapters folder is an error and is not created on the way.
  EXPECT_EQ(ensure_adapter_config(models).error(), "Failed to write adapter_config.json: No such file or directory");
  EXPECT_FALSE(fs::exists(models / "tessary_workflow_lfm2"));

  fs::create_directories(adapters);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ensure_adapter_config(models).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[quorval] Created default adapter_config.json\n");
  EXPECT_EQ(slurp(adapters / "adapter_config.json"), default_adapter_config());
  EXPECT_EQ(default_adapter_config().size(), 267u);
  EXPECT_EQ(project_model::parse_json_text(default_adapter_config()).value()["lora_parameters"]["rank"], 16);

  // Even an empty file counts as present: it is neither filled nor reported as created.
  write_file(adapters / "adapter_config.json", "");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ensure_adapter_config(models).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(slurp(adapters / "adapter_config.json"), "");

  EXPECT_FALSE(adapters_installed(models));
  touch(models / "tessary_workflow_lfm2_v6/adapters/adapters.safetensors");
  // Weights in a versioned folder alone are not enough; the unversioned folder must have its own.
  EXPECT_FALSE(adapters_installed(models));
  touch(adapters / "adapters.safetensors");
  EXPECT_TRUE(adapters_installed(models));
}

// Installed by an older build, a link on the way to the adapters folder could
// lead into any folder of the user's: nothing is written through it.
TEST_F(SidecarLaunch, TheAdapterConfigurationIsNotWrittenThroughALink) {
  // The link targets are real folders, so a write through a link would succeed; the refusal has to
  // come from noticing the link.
  const fs::path elsewhere = models.parent_path() / "elsewhere";
  fs::create_directories(elsewhere / "adapters");
  fs::create_directories(models);
  fs::create_directory_symlink(elsewhere, models / "tessary_workflow_lfm2");
  EXPECT_EQ(ensure_adapter_config(models).error(),
            "Failed to write adapter_config.json: " + (models / "tessary_workflow_lfm2").string() + " is a link");
  // Removes the link only and leaves its target. The second half moves the link one level down, to
  // the adapters folder itself.
  fs::remove(models / "tessary_workflow_lfm2");
  fs::create_directories(models / "tessary_workflow_lfm2");
  fs::create_directory_symlink(elsewhere / "adapters", models / "tessary_workflow_lfm2/adapters");
  EXPECT_EQ(
      ensure_adapter_config(models).error(),
      "Failed to write adapter_config.json: " + (models / "tessary_workflow_lfm2/adapters").string() + " is a link");
  EXPECT_TRUE(fs::is_empty(elsewhere / "adapters"));
}

}  // namespace
}  // namespace zelvane::local_ai
