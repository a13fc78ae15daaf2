/*
 * Checks where the private temporary folder lies, which modes it gets and what is refused in its
 * place. The CacheHome fixture points XDG_CACHE_HOME at a fresh folder, so the functions work on
 * real files without touching the user's own cache. Tests then plant links, files, wide modes or
 * another owner at the expected path and compare the result or the exact error text.
 */
#include "zelvane/process/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "zelvane/process/test_support.h"

namespace zelvane::process {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // The mask keeps the set-id and sticky bits too, so comparing with 0700 also proves that those
  // are clear.
  return info.st_mode & 07777;
}

class CacheHome : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("zelvane-cache-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(base_);
    cache_.emplace("XDG_CACHE_HOME", base_.string());
  }
  void TearDown() override {
    // The variable is put back before the folder it names is removed.
    cache_.reset();
    fs::remove_all(base_);
  }
  fs::path tmp() const { return base_ / "com.zelvane.desktop" / "tmp"; }

  fs::path base_;
  std::optional<ScopedEnv> cache_;
};

TEST_F(CacheHome, MadePrivateOnFirstUseAndNarrowedLater) {
  // The agent path alone creates nothing.
  auto path = agent_temp_path();
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, tmp() / "quorval-agent");
  EXPECT_FALSE(fs::exists(tmp()));

  auto agent = ensure_agent_temp_dir();
  ASSERT_TRUE(agent.has_value()) << agent.error();
  EXPECT_EQ(*agent, tmp() / "quorval-agent");
  EXPECT_EQ(mode_of(tmp()), 0700u);
  EXPECT_EQ(mode_of(*agent), 0700u);

  // Ours with wider bits (an older version, a user's chmod): set back.
  ::chmod(tmp().c_str(), 0777);
  auto again = private_temp_dir();
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(mode_of(tmp()), 0700u);
  ::chmod(tmp().c_str(), 0755);
  // Asking only for the agent path also narrows an existing folder: 0755 becomes 0700, although
  // this call creates nothing.
  ASSERT_TRUE(agent_temp_path().has_value());
  EXPECT_EQ(mode_of(tmp()), 0700u);
}

TEST_F(CacheHome, PlantedFolderOrLinkIsRefused) {
  // Only the parent is made, which leaves the name "tmp" free for the link and the file planted
  // below.
  fs::create_directories(tmp().parent_path());
  const fs::path elsewhere = base_ / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string refusal = "temporary folder is not private: " + tmp().string();

  fs::create_directory_symlink(elsewhere, tmp());
  // The list is built before the loop starts, so all three calls meet the same link.
  for (auto result : {private_temp_dir(), agent_temp_path(), ensure_agent_temp_dir()}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), refusal);
  }
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing made through the link";
  fs::remove(tmp());

  // mkdir reports EEXIST for a plain file as well, so it is the later check that refuses it.
  std::ofstream(tmp()) << "not a folder";
  auto file = private_temp_dir();
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), refusal);
  fs::remove(tmp());

  // The agent folder inside is held to the same rule.
  ASSERT_TRUE(private_temp_dir().has_value());
  fs::create_directory_symlink(elsewhere, tmp() / "quorval-agent");
  auto agent = ensure_agent_temp_dir();
  ASSERT_FALSE(agent.has_value());
  EXPECT_EQ(agent.error(), "temporary folder is not private: " + (tmp() / "quorval-agent").string());
}

TEST_F(CacheHome, SomeoneElsesFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  fs::create_directories(tmp());
  ::chmod(tmp().c_str(), 0700);
  // The mode is already 0700, so the owner is the only thing left to refuse.
  ASSERT_EQ(::chown(tmp().c_str(), 65534, 65534), 0);
  auto result = private_temp_dir();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "temporary folder is not private: " + tmp().string());
}

TEST(TempFolder, CacheBaseFromTheEnvironment) {
  {
    // A relative cache path is passed over, and the result is built from HOME and ".cache".
    ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(private_temp_dir_path().value(), fs::path("/home/someone/.cache/com.zelvane.desktop/tmp"));
  }
  {
    // An empty value is not absolute either, and with HOME unset no base is left.
    ScopedEnv cache("XDG_CACHE_HOME", "");
    ScopedEnv home("HOME", std::nullopt);
    auto path = private_temp_dir_path();
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error(), "XDG_CACHE_HOME is not an absolute path and HOME is not set");
  }
}

}  // namespace
}  // namespace zelvane::process
