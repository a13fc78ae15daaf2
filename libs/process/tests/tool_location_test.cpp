/*
 * Checks the order in which a tool's path is looked up, and which files count as a tool. The
 * ToolTree fixture builds a small folder tree with a pretended executable, whose path goes to the
 * overloads that accept one, so the place of the real test binary has no influence. Environment
 * variables are set through ScopedEnv in each test, and ZELVANE_BIN_DIR is given or cleared
 * explicitly because a value from outside would change the result. A table covers the order;
 * separate tests cover file types, text encoding and a missing executable.
 */
#include "zelvane/process/tool_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "zelvane/process/test_support.h"

namespace zelvane::process {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// A temporary tree: <root>/App/MacOS/x is the executable, so the candidate
// folders are App/Resources/bin, App/MacOS/bin and <root>/bin.
class ToolTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zelvane-tools-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "App" / "MacOS");
    // Never run: only its path matters, because the candidate folders are derived from it.
    touch("App/MacOS/x");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Makes the parent folders as needed and returns the full path; an existing file is overwritten.
  fs::path touch(const std::string& relative) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    return path;
  }
  fs::path exe() const { return root_ / "App" / "MacOS" / "x"; }
  fs::path root_;
};

TEST_F(ToolTree, LookupOrderTable) {
  struct Case {
    const char* name;
    std::vector<std::string> files;         // created under the root
    std::optional<std::string> ffmpeg_var;  // relative to the root
    std::optional<std::string> bin_var;     // relative to the root
    const char* variable;
    const char* tool;
    std::string expected;  // relative to the root, or a bare name when it has no '/'
  };
  // Most rows hold files in more than one candidate place, so that a wrong order gives another
  // path and not merely a missing one. In "bin variable without ffmpeg is passed over",
  // side/ffprobe exists, but the folder lacks ffmpeg, so the search moves on to App/MacOS/bin and
  // takes ffprobe from there.
  const std::vector<Case> cases = {
      {"nothing anywhere gives the bare name", {}, std::nullopt, std::nullopt, "FFMPEG_PATH", "ffmpeg", "ffmpeg"},
      {"variable naming a file wins over the sidecar folder",
       {"own/ffmpeg", "App/MacOS/bin/ffmpeg"},
       "own/ffmpeg",
       std::nullopt,
       "FFMPEG_PATH",
       "ffmpeg",
       "own/ffmpeg"},
      {"variable naming a folder is ignored",
       {"App/MacOS/bin/ffmpeg", "own/keep"},
       "own",
       std::nullopt,
       "FFMPEG_PATH",
       "ffmpeg",
       "App/MacOS/bin/ffmpeg"},
      {"variable naming a missing path is ignored",
       {"App/MacOS/bin/ffmpeg"},
       "nowhere/ffmpeg",
       std::nullopt,
       "FFMPEG_PATH",
       "ffmpeg",
       "App/MacOS/bin/ffmpeg"},
      {"bin variable comes before the executable's folders",
       {"side/ffmpeg", "side/ffprobe", "App/Resources/bin/ffmpeg", "App/Resources/bin/ffprobe"},
       std::nullopt,
       "side",
       "FFPROBE_PATH",
       "ffprobe",
       "side/ffprobe"},
      {"bin variable without ffmpeg is passed over",
       {"side/ffprobe", "App/MacOS/bin/ffmpeg", "App/MacOS/bin/ffprobe"},
       std::nullopt,
       "side",
       "FFPROBE_PATH",
       "ffprobe",
       "App/MacOS/bin/ffprobe"},
      {"Resources/bin, then bin, then two folders up",
       {"App/Resources/bin/ffmpeg.exe", "App/MacOS/bin/ffmpeg.exe", "bin/ffmpeg.exe"},
       std::nullopt,
       std::nullopt,
       "FFMPEG_PATH",
       "ffmpeg",
       "App/Resources/bin/ffmpeg.exe"},
      {"executable's own bin before two folders up",
       {"App/MacOS/bin/ffmpeg", "bin/ffmpeg"},
       std::nullopt,
       std::nullopt,
       "FFMPEG_PATH",
       "ffmpeg",
       "App/MacOS/bin/ffmpeg"},
      {"two folders up", {"bin/ffmpeg"}, std::nullopt, std::nullopt, "FFMPEG_PATH", "ffmpeg", "bin/ffmpeg"},
      {"name before name.exe",
       {"bin/ffmpeg", "bin/ffmpeg.exe"},
       std::nullopt,
       std::nullopt,
       "FFMPEG_PATH",
       "ffmpeg",
       "bin/ffmpeg"},
      {"folder with ffmpeg.exe but no ffprobe gives the bare ffprobe",
       {"bin/ffmpeg.exe"},
       std::nullopt,
       std::nullopt,
       "FFPROBE_PATH",
       "ffprobe",
       "ffprobe"},
      {"folder with ffprobe only is never the sidecar folder",
       {"App/MacOS/bin/ffprobe"},
       std::nullopt,
       std::nullopt,
       "FFPROBE_PATH",
       "ffprobe",
       "ffprobe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : c.files) touch(f);
    // An absent value must stay absent: joined to the root as an empty path, it would name the
    // root folder instead of leaving the variable unset.
    const auto abs = [&](const std::optional<std::string>& rel) -> std::optional<std::string> {
      if (!rel) return std::nullopt;
      return (root_ / *rel).string();
    };
    ScopedEnv ffmpeg_var("FFMPEG_PATH", abs(c.ffmpeg_var));
    // No row sets FFPROBE_PATH, but rows look it up, so a value from the user's environment must
    // not decide them.
    ScopedEnv ffprobe_var("FFPROBE_PATH", std::nullopt);
    ScopedEnv bin_var("ZELVANE_BIN_DIR", abs(c.bin_var));
    // "ffprobe" has no slash and stays bare, while "bin/ffmpeg" becomes a full path under the
    // root.
    const std::string expected = c.expected.find('/') == std::string::npos ? c.expected : (root_ / c.expected).string();
    EXPECT_EQ(resolve_tool_path(c.variable, c.tool, exe()), expected);
    // Removes the whole top folder of each file: "App/MacOS/bin/ffmpeg" takes away all of "App".
    // Files left over would be found by the next row. A second file under the same top folder
    // finds it already gone, which remove_all does not treat as an error.
    for (const auto& f : c.files) fs::remove_all(root_ / fs::path(f).begin()->string());
    // The line above may have removed the executable with "App", so it is made again for the next
    // row.
    touch("App/MacOS/x");
  }
}

// Only regular files count: a FIFO or a dangling link is not a file, a link
// to a regular file is.
TEST_F(ToolTree, OnlyRegularFilesAfterLinksCount) {
  fs::create_directories(root_ / "v");
  ASSERT_EQ(::mkfifo((root_ / "v" / "fifo").c_str(), 0600), 0);
  fs::create_symlink(root_ / "v" / "missing", root_ / "v" / "dangling");
  const fs::path real = touch("v/real");
  fs::create_symlink(real, root_ / "v" / "link");
  // With no folder variable and no bin folder in the tree yet, the bare name is the only possible
  // fallback.
  ScopedEnv bin_var("ZELVANE_BIN_DIR", std::nullopt);

  // A FIFO, a link to nothing and a character device: /dev/null exists and can be opened, but it
  // is not a regular file.
  for (const char* name : {"fifo", "dangling", "/dev/null"}) {
    SCOPED_TRACE(name);
    const std::string value = name[0] == '/' ? std::string(name) : (root_ / "v" / name).string();
    ScopedEnv var("FFMPEG_PATH", value);
    EXPECT_EQ(resolve_tool_path("FFMPEG_PATH", "ffmpeg", exe()), "ffmpeg");
  }
  ScopedEnv var("FFMPEG_PATH", (root_ / "v" / "link").string());
  // The answer is the link's own path, not the file it leads to.
  EXPECT_EQ(resolve_tool_path("FFMPEG_PATH", "ffmpeg", exe()), (root_ / "v" / "link").string());

  // A sidecar folder whose ffmpeg is a FIFO does not hold ffmpeg.
  ASSERT_EQ(::mkfifo((root_ / "App" / "MacOS" / "fifo-bin").c_str(), 0600), 0);
  fs::create_directories(root_ / "App" / "MacOS" / "bin");
  // The FIFO was made under another name and is moved in as "ffmpeg", so the name matches and only
  // the file type can rule the folder out.
  fs::rename(root_ / "App" / "MacOS" / "fifo-bin", root_ / "App" / "MacOS" / "bin" / "ffmpeg");
  EXPECT_FALSE(dir_has_ffmpeg(root_ / "App" / "MacOS" / "bin"));
}

TEST_F(ToolTree, NonUnicodeVariableIsUnset) {
  // The byte 0xff cannot occur in UTF-8. The file is regular and does exist, so nothing but the
  // encoding check can make the lookup pass over it.
  const fs::path odd = root_ / "odd\xff";
  std::ofstream(odd) << "x";
  ScopedEnv var("FFMPEG_PATH", odd.string());
  ScopedEnv bin_var("ZELVANE_BIN_DIR", std::nullopt);
  EXPECT_EQ(unicode_env("FFMPEG_PATH"), std::nullopt);
  EXPECT_EQ(resolve_tool_path("FFMPEG_PATH", "ffmpeg", exe()), "ffmpeg");
}

TEST_F(ToolTree, NoExecutableLeavesOnlyTheVariableFolder) {
  touch("side/ffmpeg");
  ScopedEnv bin_var("ZELVANE_BIN_DIR", (root_ / "side").string());
  // The variable's folder is tried before the executable is looked at, so it works without one.
  EXPECT_EQ(find_sidecar_bin_dir(std::nullopt), root_ / "side");
  ScopedEnv unset("ZELVANE_BIN_DIR", std::nullopt);
  // With the variable unset and no executable to start from, no candidate folder is left.
  EXPECT_EQ(find_sidecar_bin_dir(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zelvane::process
