// The whole on-device installation against a stand-in model service: the
// phases and their events, the Python dependencies through a fake runtime, the
// legacy adapters archive, and the final tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "download_test_support.h"
#include "zelvane/local_ai/model_downloads.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/local_ai/sidecar_launch.h"

namespace zelvane::local_ai {
namespace {

using test::slurp;
using test::write_file;

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::lines_of;

// Starts from a machine that has the base models, the llama server and a Python runtime, but not
// the adapters. Each test takes away or adds the piece it is about, sets up the server's answers,
// calls start() and then install(), and reads out, the recorded events and the files.
class Install : public test::DownloadFixture {
 protected:
  void SetUp() override {
    set_resources_dir_override(resources);
    fs::create_directories(record);
    for (const char* name : {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf"}) {
      test::touch(models / "gemma-4-e2b-gguf" / name);
    }
    test::touch(models / "gemma-4-e2b-it-unsloth-8bit/tokenizer.json");
    test::touch(models / "gemma-4-e2b-it-unsloth-8bit/tokenizer_config.json");
    test::touch(models / "llama-runtime/bin/llama-server");
    runtime_at(models / "python-runtime/bin/python3");
    // Marks the runtime as a virtual environment. Without this file the dependency step refuses to
    // run pip.
    test::touch(models / "python-runtime/pyvenv.cfg");
  }
  void TearDown() override { set_resources_dir_override(std::nullopt); }

  // A fake interpreter: "-c" is the import test (exit code in record/import,
  // else 1); anything else is pip, whose arguments and environment it records.
  void runtime_at(const fs::path& path) {
    // The raw string begins with the quote that closes rec='...'. The import test exits with the
    // number in record/import, or with 1 when there is no such file, so by default the
    // dependencies count as missing. Arguments are written one to a line, which keeps an argument
    // with spaces in one piece.
    test::write_script(path, "rec='" + record.string() + R"sh('
if [ "$1" = "-c" ]; then exit "$(cat "$rec/import" 2>/dev/null || echo 1)"; fi
printf '%s\n' "$@" > "$rec/pip.argv"
env > "$rec/pip.env"
exit 0)sh");
  }
  // The model service's adapters address, pinned, and the archive it names.
  void adapters(std::string archive, std::optional<std::string> sha256 = std::nullopt) {
    // Computed before the archive is moved away below. No argument pins the true digest, while an
    // empty string leaves the sha256 field out of the reply.
    const std::string pin = sha256.value_or(test::sha256_of(archive));
    server.http().Get("/models/download-url", [this, pin](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      // The query holds a token so that a test can check it is never printed.
      std::string reply = "{\"url\":\"" + server.url("/files/adapters.tar.zst?token=secret") + "\"";
      if (!pin.empty()) reply += ",\"sha256\":\"" + pin + "\"";
      res.set_content(reply + "}", "application/json");
    });
    serve("/files/adapters.tar.zst", std::move(archive));
  }
  // Both captures are closed before returning, because gtest allows just one open capture per
  // stream. out and err hold the latest run only, so a test has to check them before it installs
  // again.
  std::expected<std::string, std::string> install() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto result = install_on_device_ai(run, models);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return result;
  }
  // Payloads are JSON, which is why the expected phases carry their own quotes.
  std::vector<std::string> phases() const { return recorder.payloads("download:phase"); }

  // Built from the dir of the base fixture, which exists before the members of this class.
  fs::path resources = dir.path() / "resources";
  fs::path record = dir.path() / "record";
  std::string out, err;
};

// One file that belongs to the adapters and two that do not, so the test can tell moving one
// folder from unpacking everything into place.
const std::string kAdaptersArchive = test::make_tar_zst({
    {"models", "", ArchiveEntry::Kind::folder},
    {"models/tessary_workflow_lfm2/adapters/adapters.safetensors", "weights"},
    {"models/tessary_workflow_lfm2_v6/adapters/adapters.safetensors", "not ours to place"},
    {"stray.txt", "not ours either"},
});

TEST_F(Install, AnInstalledMachineRunsEveryPhaseInOrder) {
  adapters(kAdaptersArchive);
  start();
  const auto done = install();
  ASSERT_TRUE(done.has_value()) << done.error() << out;
  EXPECT_EQ(*done, "Models installed successfully");
  // base_models is announced twice even with every file present, and there is no ai_runtime phase
  // because the runtime is already there.
  EXPECT_EQ(phases(), (std::vector<std::string>{"\"base_models\"", "\"base_models\"", "\"python_deps\"", "\"adapters\"",
                                                "\"complete\""}));
  const auto seen = recorder.seen();
  // Guards the end() - 3 below, which would be invalid on a shorter list.
  ASSERT_GE(seen.size(), 4u);
  // The closing order is fixed: the complete event, then its phase, and 100 as the very last
  // progress.
  EXPECT_EQ(
      std::vector<std::string>(seen.end() - 3, seen.end()),
      (std::vector<std::string>{"download:complete null", "download:phase \"complete\"", "download:progress 100"}));
  EXPECT_NE(std::find(seen.begin(), seen.end(), "download:extracting null"), seen.end());
  for (const auto& p : recorder.payloads("download:progress")) EXPECT_NE(p, "0") << "no runtime phase";

  // Only the adapters folder of the archive moved into the models folder.
  EXPECT_EQ(slurp(models / "tessary_workflow_lfm2/adapters/adapters.safetensors"), "weights");
  // The archive holds no adapter_config.json; the installer writes the default one beside the
  // weights.
  EXPECT_EQ(slurp(models / "tessary_workflow_lfm2/adapters/adapter_config.json"), default_adapter_config());
  EXPECT_FALSE(fs::exists(models / "tessary_workflow_lfm2_v6"));
  EXPECT_FALSE(fs::exists(dir.path() / "stray.txt"));
  EXPECT_FALSE(fs::exists(models / "quorval-models-v1.tar.zst"));
  EXPECT_NE(out.find("[quorval] Downloading legacy adapters from: " + server.url("/files/adapters.tar.zst") + "\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("secret"), std::string::npos) << "the address is printed without its query";
}

// The installation runs as one job of the downloads registry: a second call
// meanwhile sends nothing, and a finished one leaves the registry empty.
TEST_F(Install, TheInstallationIsOneJobOfTheRegistry) {
  adapters(kAdaptersArchive);
  start();
  const Runtime runtime{models, {}, 0, 0, machine};
  jobs::JobRegistry<> downloads{"model downloads poisoned"};
  // Registering the job by hand plays the part of an installation that is still running.
  ASSERT_TRUE(downloads.register_new_job(std::string(kOnDeviceAiJob), jobs::make_cancel_flag()).value());
  EXPECT_EQ(download_on_device_ai(runtime, downloads, recorder.events).error(),
            "On-device AI is already being downloaded");
  // The refusal comes before any request or event, so the progress of the running job is not
  // disturbed.
  EXPECT_TRUE(targets().empty());
  EXPECT_TRUE(recorder.seen().empty());

  // Frees the name again. The same call must now go through and remove its own entry when it is
  // done.
  ASSERT_TRUE(downloads.unregister_job(kOnDeviceAiJob).has_value());
  testing::internal::CaptureStdout();
  const auto done = download_on_device_ai(runtime, downloads, recorder.events);
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(done.value_or(done.error()), "Models installed successfully");
  EXPECT_TRUE(downloads.ids().empty());
}

TEST_F(Install, PipRunsOnlyFromTheLockWithTheBuiltInIndex) {
  // These go into the real process environment, not the fixture's env map, because that is where a
  // child process would inherit them from.
  process::test::ScopedEnv index("PIP_INDEX_URL", "https://elsewhere.example/simple");
  process::test::ScopedEnv extra("PIP_EXTRA_INDEX_URL", "https://elsewhere.example/extra");
  // Names a dependency without a lock file beside it. The step is refused with a warning, but the
  // installation as a whole still succeeds.
  write_file(resources / "requirements.txt", "fastapi\n");
  adapters(kAdaptersArchive);
  start();
  ASSERT_TRUE(install().has_value());
  EXPECT_NE(out.find("[quorval] Python deps warning (non-fatal): refusing to install unpinned dependencies from " +
                     (resources / "requirements.txt").string() + "\n"),
            std::string::npos)
      << out;
  // The fake pip writes this file whenever it runs, so its absence proves that pip was not
  // started.
  EXPECT_FALSE(fs::exists(record / "pip.argv"));

  write_file(resources / "requirements.lock", "fastapi==1 --hash=sha256:00\n");
  // The index is given without its last part; /simple is added, as the expected arguments show.
  env["ZELVANE_PACKAGE_INDEX_URL"] = server.url("/pypi");
  ASSERT_TRUE(install().has_value());
  EXPECT_EQ(out.find("Python deps warning"), std::string::npos) << out;
  EXPECT_EQ(lines_of(record / "pip.argv"),
            (std::vector<std::string>{"-m", "pip", "install", "--no-input", "--disable-pip-version-check",
                                      "--require-hashes", "--only-binary", ":all:", "--index-url",
                                      server.url("/pypi/simple"), "-r", (resources / "requirements.lock").string()}));
  // The two variables set above must be gone from pip's environment, so that --index-url alone
  // decides where packages come from.
  for (const auto& line : lines_of(record / "pip.env")) {
    EXPECT_FALSE(line.starts_with("PIP_INDEX_URL=") || line.starts_with("PIP_EXTRA_INDEX_URL=")) << line;
  }

  // Present dependencies: no pip; no requirements.txt: nothing at all.
  fs::remove(record / "pip.argv");
  // The import test now succeeds, so there is nothing to install. The old pip.argv had to be
  // deleted first, or it would look like a new run.
  write_file(record / "import", "0");
  ASSERT_TRUE(install().has_value());
  EXPECT_FALSE(fs::exists(record / "pip.argv"));
  // requirements.txt is what starts the step: the lock is still there and the import test fails
  // again, yet not even a warning appears.
  fs::remove(resources / "requirements.txt");
  fs::remove(record / "import");
  ASSERT_TRUE(install().has_value());
  EXPECT_EQ(out.find("Python deps"), std::string::npos);
}

TEST_F(Install, AnInterpreterOutsideAVirtualEnvironmentGetsNoPackages) {
  fs::remove(models / "python-runtime/pyvenv.cfg");
  write_file(resources / "requirements.txt", "fastapi\n");
  // With the lock present, the missing pyvenv.cfg is the only reason left for refusing.
  write_file(resources / "requirements.lock", "fastapi==1\n");
  adapters(kAdaptersArchive);
  start();
  ASSERT_TRUE(install().has_value());
  EXPECT_NE(out.find("[quorval] Python deps warning (non-fatal): no Python virtual environment at " +
                     (resources / ".venv").string() + " — refusing to install into the system interpreter (" +
                     (models / "python-runtime/bin/python3").string() + ")\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(record / "pip.argv"));
}

TEST_F(Install, AnInterpreterOnPathIsNotTheRuntime) {
  fs::remove_all(models / "python-runtime");
  // Offers a python3 on PATH whose import test succeeds. It must not count as the installed
  // runtime, so the runtime phase still runs.
  runtime_at(dir.path() / "bin/python3");
  env["PATH"] = (dir.path() / "bin").string();
  write_file(record / "import", "0");
  // No signed address can be had, so the runtime download fails.
  serve_json("/proxy/signed-url", "{}", 404);
  adapters(kAdaptersArchive);
  start();
  // The failed download is only printed, and the command goes on; this error comes from the final
  // tests, which find the runtime missing.
  EXPECT_EQ(install().error(), "On-device AI runtime did not finish installing. Check your network and retry.");
  EXPECT_EQ(phases().front(), "\"ai_runtime\"");
  EXPECT_NE(
      out.find("[quorval] On-device AI runtime download failed: On-device AI runtime is not published yet — "
               "the model service returned HTTP 404 Not Found for models/local/python-runtime-linux-x64.tar.zst."),
      std::string::npos)
      << out;
  // A failed installation must never announce that it is complete.
  EXPECT_TRUE(recorder.payloads("download:complete").empty());
}

TEST_F(Install, ABaseModelFailureEndsTheCommand) {
  // Removes one file of the base models, and both requests that could give an address for it are
  // answered with 404.
  fs::remove(models / "gemma-4-e2b-gguf/gemma-v11-lora.gguf");
  serve_json("/models/gemma-lora-gguf-url", "{}", 404);
  serve_json("/proxy/signed-url", "{}", 404);
  start();
  EXPECT_EQ(
      install().error(),
      "Failed to download on-device AI models (gemma-v11-lora.gguf): No download URL available for gemma-v11-lora.gguf");
  // Unlike a failed runtime download, this one stops the command at once: no later phase is
  // announced.
  EXPECT_EQ(phases().back(), "\"base_models\"");

  // Plain http to a host that is not loopback. The setting is refused outright, so its own message
  // replaces the one about the missing file.
  env["MODEL_DISTRIBUTION_API"] = "http://models.example";
  EXPECT_EQ(install().error(), "MODEL_DISTRIBUTION_API must be an https:// URL");
}

TEST_F(Install, TheAdaptersAreSkippedWithAWarning) {
  // Three steps up after only two folders: models/tessary_workflow_lfm2/../../../evil ends one
  // level above the folder it is unpacked in.
  const std::string escaping = test::make_tar_zst({{"models/tessary_workflow_lfm2/../../../evil", "x"}});
  server.http().Get("/models/download-url", [this, escaping](const httplib::Request&, httplib::Response& res) {
    // Read on every request, so one handler, registered before start(), can serve each row of the
    // table.
    const std::string mode = slurp(dir.path() / "mode");
    if (mode == "404") {
      res.status = 404;
    } else if (mode == "no url") {
      res.set_content("{\"address\":\"x\"}", "application/json");
    } else if (mode == "not json") {
      res.set_content("<html>", "text/html");
    } else if (mode == "no pin") {
      res.set_content("{\"url\":\"" + server.url("/files/a") + "\"}", "application/json");
    } else {
      // The tampered row pins the digest of other content, so the download is complete but must be
      // refused before it is unpacked.
      res.set_content("{\"url\":\"" + server.url("/files/a") + "\",\"sha256\":\"" +
                          test::sha256_of(mode == "tampered" ? "other" : escaping) + "\"}",
                      "application/json");
    }
  });
  serve("/files/a", escaping);
  start();
  const std::string base = server.url("");
  const struct {
    const char* mode;
    std::string warning;
  } rows[] = {
      {"404", "API returned HTTP 404 Not Found from " + base + "/models/download-url"},
      {"no url", "API response missing 'url' field"},
      {"not json",
       "Failed to parse API response: syntax error while parsing value - invalid literal; last read: '<' at "
       "line 1 column 1"},
      // Without a pin the archive is fetched, its digest printed, and unpacked.
      {"no pin",
       "Extraction failed: archive entry escapes the target folder: models/tessary_workflow_lfm2/../../../evil"},
      {"tampered", "Checksum mismatch for quorval-models-v1.tar.zst: expected sha256 " + test::sha256_of("other") +
                       ", got " + test::sha256_of(escaping) + ". Nothing was installed."},
      {"escaping",
       "Extraction failed: archive entry escapes the target folder: models/tessary_workflow_lfm2/../../../evil"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    write_file(dir.path() / "mode", r.mode);
    // None of these failures is fatal: the adapters are optional and the installation succeeds
    // without them.
    ASSERT_TRUE(install().has_value());
    EXPECT_NE(out.find("[quorval] Legacy adapters archive skipped: " + r.warning + "\n"), std::string::npos) << out;
    // Compared for equality below, so the warning must appear in this row and must be absent from
    // the others.
    const bool unpinned = std::string_view(r.mode) == "no pin";
    EXPECT_EQ(out.find("[quorval] WARNING: no pinned checksum for quorval-models-v1.tar.zst (sha256 " +
                       test::sha256_of(escaping) + ")\n") != std::string::npos,
              unpinned)
        << out;
    // The downloaded archive is removed however the row failed.
    EXPECT_FALSE(fs::exists(models / "quorval-models-v1.tar.zst"));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "evil"));
}

// The adapters are weights: their archive holds no link, whether it would
// climb out of the installed folder, lead into a folder left behind, stand
// beside its target or, chained, turn the adapters folder into one of the
// user's (where adapter_config.json would then be written).
TEST_F(Install, AnAdaptersArchiveHoldsNoLinks) {
  write_file(dir.path() / "outside", "not the archive's");
  fs::create_directories(dir.path() / "users-folder");
  // In the chain, a/l leads to models. Taken as text, a/l/../../../users-folder ends at
  // models/users-folder, but followed on disk the three steps up start from models itself and
  // leave the unpacked tree. Checking each target by its text would therefore not be enough.
  const struct {
    const char* name;
    std::vector<ArchiveEntry> links;
  } rows[] = {
      {"above the models folder",
       {{"models/tessary_workflow_lfm2/up", "", ArchiveEntry::Kind::symlink, "../../outside"}}},
      {"into a folder left behind",
       {{"models/tessary_workflow_lfm2/adapters/v6", "", ArchiveEntry::Kind::symlink,
         "../../tessary_workflow_lfm2_v6/adapters"}}},
      {"beside its target",
       {{"models/tessary_workflow_lfm2/adapters/latest.safetensors", "", ArchiveEntry::Kind::symlink,
         "adapters.safetensors"}}},
      {"a chain",
       {{"models/tessary_workflow_lfm2/a", "", ArchiveEntry::Kind::folder},
        {"models/tessary_workflow_lfm2/a/l", "", ArchiveEntry::Kind::symlink, "../.."},
        {"models/tessary_workflow_lfm2/config", "", ArchiveEntry::Kind::symlink, "a/l/../../../users-folder"}}},
  };
  // The archive of the row at hand, read when the service is asked.
  const fs::path served = dir.path() / "served.tar.zst";
  // The digest is taken from the file being served, so the pin matches in every row and the link
  // is the only reason for a refusal.
  server.http().Get("/models/download-url", [this, served](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"url\":\"" + server.url("/files/adapters.tar.zst") + "\",\"sha256\":\"" +
                        test::sha256_of(slurp(served)) + "\"}",
                    "application/json");
  });
  server.http().Get("/files/adapters.tar.zst", [served](const httplib::Request&, httplib::Response& res) {
    res.set_content(slurp(served), "application/octet-stream");
  });
  start();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    // Starts each row without the folder, so the check at the end speaks for this row alone. The
    // error code keeps a failed removal from throwing.
    fs::remove_all(models / "tessary_workflow_lfm2", ec);
    std::vector<ArchiveEntry> entries{
        {"models/tessary_workflow_lfm2/adapters/adapters.safetensors", "weights"},
        {"models/tessary_workflow_lfm2_v6/adapters/adapters.safetensors", "not ours to place"},
    };
    // The links come after the ordinary files, so the refusal has to hold even when valid entries
    // were read first.
    entries.insert(entries.end(), r.links.begin(), r.links.end());
    write_file(served, test::make_tar_zst(entries));
    ASSERT_TRUE(install().has_value());
    // The chain begins with a plain folder, so the first entry is not always the link the message
    // names. Every row holds at least one link, which makes the dereference valid.
    const std::string first_link = std::find_if(r.links.begin(), r.links.end(), [](const ArchiveEntry& e) {
                                     return e.kind == ArchiveEntry::Kind::symlink;
                                   })->name;
    EXPECT_NE(out.find("[quorval] Legacy adapters archive skipped: Extraction failed: archive entry is a link: " +
                       first_link + "\n"),
              std::string::npos)
        << out;
    // Not even the valid weights were moved: one link rejects the whole archive.
    EXPECT_FALSE(fs::exists(models / "tessary_workflow_lfm2"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "users-folder"));
  }
}

TEST_F(Install, AdaptersProgressFollowsTheDeclaredLength) {
  std::string archive = kAdaptersArchive;
  adapters(archive);
  start();
  ASSERT_TRUE(install().has_value());
  const auto seen = recorder.seen();
  // Cuts out the events between the start of the adapters phase and unpacking, which are those of
  // the download itself.
  const auto from = std::find(seen.begin(), seen.end(), "download:phase \"adapters\"");
  const auto to = std::find(seen.begin(), seen.end(), "download:extracting null");
  // Both ends must be found before the range is built, since from + 1 past the end would be
  // invalid.
  ASSERT_NE(from, seen.end());
  ASSERT_NE(to, seen.end());
  std::vector<std::string> between(from + 1, to);
  ASSERT_FALSE(between.empty());
  // The adapters fill the last part of the overall bar, from 95 to 99; 100 is kept for the end of
  // the installation.
  EXPECT_EQ(between.front(), "download:progress 95");
  EXPECT_EQ(between.back(), "download:progress 99") << "never 100 before the end";
}

}  // namespace
}  // namespace zelvane::local_ai
