/*
 * Checks what delete_local_model and cleanup_stale_download remove from the models folder and, as
 * much, what they leave. The fixture routes both commands to an AppState whose models folder lies
 * in a temporary directory; tests lay out files with touch, send a command, then compare the
 * answer and the disk. Calling manage again swaps in another models folder, which the last test
 * uses for unset and relative paths.
 */
#include "zelvane/desktop/local_ai/local_ai_commands.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/local_ai/model_removal.h"
#include "zelvane/local_ai/test_support.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using local_ai::test::Env;
using local_ai::test::fixed_machine;
using local_ai::test::touch;

// Makes the removal of `folder`'s entries fail, or undoes that: its mode for
// a user, the immutable flag for root (whom modes do not bind). False when
// neither can be set here.
bool lock_entries(const fs::path& folder, bool lock) {
  if (::geteuid() != 0) {
    // Removing an entry needs write permission on the folder that holds it. Read and execute stay,
    // so the entries can still be listed and reached.
    fs::permissions(folder, lock ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
    return true;
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (set) {
    // The flags just read are written back with one bit changed, so the folder's other attributes
    // survive.
    flags = lock ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  // False also covers a file system without these flags; the caller then skips its test.
  return set;
}

class ModelRemoval : public testing::Test {
 protected:
  void SetUp() override { manage(models()); }

  // Builds a new state and a new router each time, so remove() and cleanup() act on the folder
  // given last and nothing carries over from the one before.
  void manage(fs::path models_dir) {
    AppStateSettings settings;
    settings.models_dir = std::move(models_dir);
    auto state = std::make_shared<AppState>(std::move(settings));
    state->machine = fixed_machine(env_);
    router_ = std::make_unique<CommandRouter>();
    ASSERT_TRUE(router_->manage(state));
  }

  [[nodiscard]] fs::path models() const { return temp_.path() / "models"; }
  CommandAnswer remove(std::string_view id) {
    return router_->call("delete_local_model", project_model::JsonValue{{"modelId", std::string(id)}});
  }
  CommandAnswer cleanup() { return router_->call("cleanup_stale_download", project_model::JsonValue::object()); }

  TempDir temp_;
  Env env_;
  std::unique_ptr<CommandRouter> router_;
};

TEST_F(ModelRemoval, AnInstalledFolderGoesWholeAndAnAbsentOneIsAnAnswer) {
  touch(models() / "flux-klein-gguf" / "flux-2-klein-4b-Q4_0.gguf");
  // A nested file makes sure the removal goes down into subfolders.
  touch(models() / "flux-klein-gguf" / "nested" / "part");
  touch(models() / "kokoro" / "kokoro.onnx");
  EXPECT_EQ(remove("flux_klein_4b").text, R"("Image generation removed")");
  EXPECT_FALSE(fs::exists(models() / "flux-klein-gguf"));
  EXPECT_TRUE(fs::exists(models() / "kokoro" / "kokoro.onnx"));
  // A second removal is still an answer, with other words, so repeating the command does no harm.
  EXPECT_EQ(remove("flux_klein_4b").text, R"("Image generation was not installed")");
  // Without the models folder at all.
  fs::remove_all(models());
  const auto absent = remove("kokoro_82m");
  EXPECT_TRUE(absent.ok());
  EXPECT_EQ(absent.text, R"("Fast narration voice was not installed")");
  // The command must not create the models folder while looking for a model in it.
  EXPECT_FALSE(fs::exists(models()));
}

// A link in a model folder's place goes as the link: what it points at is
// the user's and stays. A dangling link reads as nothing installed.
TEST_F(ModelRemoval, ALinkGoesAsTheLinkItsTargetKept) {
  const fs::path target = temp_.path() / "elsewhere" / "kokoro-weights";
  touch(target / "kokoro.onnx");
  fs::create_directories(models());
  fs::create_directory_symlink(target, models() / "kokoro");
  EXPECT_EQ(remove("kokoro_82m").text, R"("Fast narration voice removed")");
  // symlink_status looks at the link itself. A plain exists() follows it, and would also be false
  // for a link left behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(models() / "kokoro")));
  EXPECT_TRUE(fs::exists(target / "kokoro.onnx"));

  // The target was never created, so following this link finds nothing. The command answers "not
  // installed" and the link stays, which is_symlink can see without following it.
  fs::create_directory_symlink(temp_.path() / "gone", models() / "ace-step");
  EXPECT_EQ(remove("ace_step_3b").text, R"("Music generation was not installed")");
  EXPECT_TRUE(fs::is_symlink(models() / "ace-step"));
}

// The folder is filled first, so the refusal has to come from the id and not from an absent model.
TEST_F(ModelRemoval, AnIdThisMachineDoesNotOfferIsRefusedBeforeAnythingIsTouched) {
  touch(models() / "flux-klein-9b-gguf" / "w");
  const auto refused = remove("flux_klein_9b");
  EXPECT_FALSE(refused.ok());
  // Only the start is compared; the rest of the list of available ids is left open.
  EXPECT_TRUE(
      refused.text.starts_with("Unknown or unavailable local model \"flux_klein_9b\". Available on this "
                               "machine: flux_klein_4b, "))
      << refused.text;
  EXPECT_TRUE(fs::exists(models() / "flux-klein-9b-gguf" / "w"));
}

TEST_F(ModelRemoval, AFailedRemovalNamesTheModelAndKeepsWhatItCouldNotRemove) {
  const fs::path locked = models() / "real-esrgan" / "locked";
  touch(locked / "weights.bin");
  // Skipped where the lock cannot be set, since the removal would then succeed and the expected
  // failure never come.
  if (!lock_entries(locked, true)) GTEST_SKIP() << "no way to make a removal fail on this file system";
  const auto failed = remove("real_esrgan_x4");
  // Unlocked straight after the call and before the result is checked, so a failed check cannot
  // leave behind a folder that resists removal.
  ASSERT_TRUE(lock_entries(locked, false));
  EXPECT_FALSE(failed.ok());
  // The system's reason depends on the lock: the immutable flag gives "Operation not permitted", a
  // missing write permission "Permission denied".
  EXPECT_EQ(failed.text, ::geteuid() == 0 ? "Failed to delete Upscaling: Operation not permitted"
                                          : "Failed to delete Upscaling: Permission denied");
  EXPECT_TRUE(fs::exists(locked / "weights.bin"));
}

TEST_F(ModelRemoval, CleanupRemovesOnlyItsThreeEntries) {
  touch(models() / "quorval-models-v1.tar.zst");
  touch(models() / "tessary_workflow_lfm2" / "adapters" / "adapters.safetensors");
  // A folder named "models" inside the models folder, one of the three entries to go.
  touch(models() / "models" / "stale.bin");
  // This name and the _v5 one begin with the removed "tessary_workflow_lfm2", so a match by prefix
  // would take them as well. The v2 archive does the same for the v1 one.
  touch(models() / "tessary_workflow_lfm2_v6" / "adapters" / "adapters.safetensors");
  touch(models() / "tessary_workflow_lfm2_v5" / "adapters" / "adapters.safetensors");
  touch(models() / "kokoro" / "kokoro.onnx");
  touch(models() / "quorval-models-v2.tar.zst");
  testing::internal::CaptureStdout();
  EXPECT_EQ(cleanup().text, "null");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[quorval] Cleaned up stale download data\n");
  for (const char* gone : {"quorval-models-v1.tar.zst", "tessary_workflow_lfm2", "models"}) {
    EXPECT_FALSE(fs::exists(models() / gone)) << gone;
  }
  for (const char* kept :
       {"tessary_workflow_lfm2_v6/adapters/adapters.safetensors",
        "tessary_workflow_lfm2_v5/adapters/adapters.safetensors", "kokoro/kokoro.onnx", "quorval-models-v2.tar.zst"}) {
    EXPECT_TRUE(fs::exists(models() / kept)) << kept;
  }

  // Nothing to remove, and then no models folder: still null.
  testing::internal::CaptureStdout();
  // The answer is the same null whether or not something was removed. What these two runs print is
  // captured and dropped unchecked.
  EXPECT_EQ(cleanup().text, "null");
  fs::remove_all(models());
  EXPECT_EQ(cleanup().text, "null");
  (void)testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(models()));
}

// A state registered without the start-up has no models folder: a relative
// one would name the working folder's own "models".
TEST_F(ModelRemoval, AnUnsetOrRelativeModelsFolderIsRefusedAndNothingIsTouched) {
  const fs::path work = temp_.path() / "work";
  // These files lie where a relative folder would lead from `work`: for "." cleanup would reach
  // models/precious.txt and the archive, and removal kokoro/kokoro.onnx; for "rel" the same names
  // under rel.
  touch(work / "models" / "precious.txt");
  touch(work / "quorval-models-v1.tar.zst");
  touch(work / "kokoro" / "kokoro.onnx");
  touch(work / "rel" / "models" / "precious.txt");
  touch(work / "rel" / "kokoro" / "kokoro.onnx");
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so it is put back after the loop for the
  // tests that follow.
  fs::current_path(work);
  for (const fs::path& unset : {fs::path(), fs::path("rel"), fs::path(".")}) {
    SCOPED_TRACE(unset.string());
    manage(unset);
    testing::internal::CaptureStdout();
    EXPECT_EQ(cleanup().text, local_ai::kModelsFolderNotSet);
    EXPECT_EQ(remove("kokoro_82m").text, local_ai::kModelsFolderNotSet);
    // A refused cleanup must not print its "Cleaned up" line either.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  fs::current_path(before);
  for (const char* kept : {"models/precious.txt", "quorval-models-v1.tar.zst", "kokoro/kokoro.onnx",
                           "rel/models/precious.txt", "rel/kokoro/kokoro.onnx"}) {
    EXPECT_TRUE(fs::exists(work / kept)) << kept;
  }
}

}  // namespace
}  // namespace zelvane::desktop
