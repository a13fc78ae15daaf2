/*
 * Checks the commands that write an export file piece by piece: open answers a handle, write puts
 * bytes at a position through it, and close ends it. The fixture runs them through the router on
 * real files below one temporary folder, with HOME and the XDG variables pointing there, because
 * these decide where an open is allowed. Open handles are kept in the disk_sinks store of
 * AppState, which some tests inspect or poison directly. The lookup of user folders that open
 * depends on is first tested alone, with an environment made from a map.
 */
#include "zelvane/desktop/export/export_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

app_folders::EnvLookup env_of(std::map<std::string, std::string> vars) {
  // The map is moved into the callable, so the lookup does not depend on the argument's lifetime.
  // A name not in the map gives nullopt, like an unset variable.
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

TEST(XdgUserDir, UserDirsFileEnvironmentAndDefaults) {
  TempDir dir;
  // Never created: the lookup is expected to build paths from it without needing the folder to
  // exist.
  const std::string home = "/home/u";
  // The rows pin the order of sources: an entry in the file, then the environment, then a default
  // that DESKTOP has and DOCUMENTS lacks. An entry naming the home folder itself turns the folder
  // off, so DESKTOP then gives nothing and does not fall back to its default.
  const struct {
    const char* name;
    const char* dirs_file;  // user-dirs.dirs; nullptr: no file
    std::optional<std::string> want;
    const char* env = nullptr;  // the environment's XDG_NAME_DIR
  } cases[] = {
      {"DOWNLOAD", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home + "/Downloads"},
      {"DOWNLOAD", "  XDG_DOWNLOAD_DIR = \"/srv/dl\"  # moved\n", "/srv/dl"},
      {"VIDEOS", "XDG_VIDEOS_DIR=\"$HOME/My \\\"Clips\\\"\"\n", home + "/My \"Clips\""},
      {"MUSIC", "XDG_MUSIC_DIR=\"$HOME/a\"\nXDG_MUSIC_DIR=\"$HOME/b\"\n", home + "/b"},  // the last wins
      {"MUSIC", "#XDG_MUSIC_DIR=\"$HOME/a\"\n", std::nullopt},
      {"MUSIC", "XDG_MUSIC_DIR=\"Music\"\n", std::nullopt},         // relative: ignored
      {"MUSIC", "XDG_MUSIC_DIR=\"$HOMEx/Music\"\n", std::nullopt},  // not $HOME
      {"MUSIC", "XDG_MUSIC_DIR=\"$HOME/Music\n", std::nullopt},     // unclosed quote
      {"MUSIC", "XDG_MUSIC_DIRX=\"$HOME/Music\"\n", std::nullopt},  // another key
      {"PICTURES", "XDG_PICTURES_DIR=\"$HOME/\"\n", std::nullopt},  // the home folder: turned off
      {"DESKTOP", nullptr, home + "/Desktop"},
      {"DESKTOP", "XDG_DESKTOP_DIR=\"$HOME\"\n", std::nullopt},
      {"DOCUMENTS", nullptr, std::nullopt},
      {"DOCUMENTS", "XDG_DESKTOP_DIR=\"$HOME/D\"\n", "/from/env", "/from/env"},
      {"DOCUMENTS", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", home + "/Docs", "/from/env"},  // the file wins
      {"DOCUMENTS", nullptr, std::nullopt, "relative"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.dirs_file ? c.dirs_file : "(no file)"));
    // Each case gets a config folder of its own. In a shared one, the cases without a file would
    // find the file of an earlier case.
    const fs::path config = dir.path() / std::to_string(n++);
    fs::create_directories(config);
    if (c.dirs_file != nullptr) write_file(config / "user-dirs.dirs", c.dirs_file);
    std::map<std::string, std::string> vars{{"HOME", home}, {"XDG_CONFIG_HOME", config.string()}};
    if (c.env != nullptr) vars["XDG_" + std::string(c.name) + "_DIR"] = c.env;
    const auto got = export_jobs::xdg_user_dir(c.name, env_of(vars));
    // Turned into text so that a mismatch is compared and printed as plain strings, with nullopt
    // kept apart from an empty path.
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.want);
  }
  // Without HOME there is nothing to build even the Desktop default from.
  EXPECT_EQ(export_jobs::xdg_user_dir("DESKTOP", env_of({})), std::nullopt);  // no home
}

// A home with Downloads from user-dirs.dirs, the data, cache and config bases
// inside the temporary folder, and a router whose state holds the sinks.
class ExportSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The other locations are not created here, so tests opening files there also depend on open
    // making the folders.
    fs::create_directories(downloads());
    fs::create_directories(elsewhere());
    write_file(dir_.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    ASSERT_TRUE(router_.manage(state_));
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path downloads() const { return home() / "Downloads"; }
  // Lies beside home inside the temporary folder and belongs to no allowed location, unless a test
  // links one to it.
  fs::path elsewhere() const { return dir_.path() / "elsewhere"; }

  CommandAnswer call(std::string_view name, const std::string& payload) {
    // The payload is passed as text so that numbers reach the command as they were written, such
    // as 9223372036854775808 or 1.5.
    return router_.call(CommandMessage{std::string(name), JsonPayload::from_text(payload).value()});
  }
  CommandAnswer open(const std::string& path) {
    // json_text adds the quotes and escapes, which the paths with backslashes or quotes need.
    return call("export_file_open", R"({"path":)" + json_text(path) + "}");
  }
  // The handle of a successful open.
  std::string open_ok(const fs::path& path) {
    const auto answer = open(path.string());
    EXPECT_TRUE(answer.ok()) << answer.text;
    // The answer is a JSON string with its quotes, so it has to be parsed before it can be used as
    // a handle. After a refusal the result is empty and the failure is already recorded.
    auto value = project_model::parse_json_text(answer.text);
    return value && value->is_string() ? value->get<std::string>() : std::string();
  }
  CommandAnswer write(const std::string& handle, std::string_view bytes, std::string_view position) {
    // Bytes and position are inserted as raw JSON, so callers pass text such as "[1,2,3]" and "0".
    return call("export_file_write", R"({"handle":)" + json_text(handle) + R"(,"bytes":)" + std::string(bytes) +
                                         R"(,"position":)" + std::string(position) + "}");
  }
  CommandAnswer close(const std::string& handle) {
    return call("export_file_close", R"({"handle":)" + json_text(handle) + "}");
  }
  CommandAnswer exists(const fs::path& path) {
    return call("export_file_exists", R"({"path":)" + json_text(path.string()) + "}");
  }

  // Must stay the first member: the initialisers below use home() and dir_.path(), and members are
  // built in the order they are declared. It is also destroyed last, after the router and the
  // state.
  TempDir dir_;
  ScopedEnv home_env_{"HOME", home().string()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
  ScopedEnv data_env_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
  ScopedEnv cache_env_{"XDG_CACHE_HOME", (dir_.path() / "cache").string()};
  // Comes after the environment members, so the variables already point into the temporary folder
  // when the state is built.
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  CommandRouter router_;
};

TEST_F(ExportSinkTest, RefusalTexts) {
  // Two obstacles inside an allowed location: a file used as if it were a folder, and a folder
  // opened as if it were a file. Both get past the location check and fail in the file system.
  write_file(downloads() / "plain.txt", "x");
  fs::create_directories(downloads() / "folder");
  const std::string d = downloads().string();
  const std::string invalid_position = "invalid args `position` for command `export_file_write`: ";
  // The write cases need a real handle, or they would stop at "unknown handle" before their
  // position is tried.
  const auto handle = open_ok(downloads() / "ok.bin");
  // A path of blanks counts as empty, but a blank before a real path is not trimmed and makes it
  // relative. The check for ".." also treats backslashes as separators. A folder whose name merely
  // begins like an allowed one, Downloadsx beside Downloads, is outside.
  const struct {
    const char* command;
    std::string payload;
    // For write, the position 9223372036854775808 is 2^63: it fits an unsigned 64-bit number but
    // is one more than a signed file offset can hold, so it passes argument reading and fails in
    // the seek. The values -1, 1.5 and a byte of 256 are already refused while the arguments are
    // read.
    std::string text;
  } cases[] = {
      {"export_file_open", R"({"path":"   "})", "export_file_open: empty path"},
      {"export_file_open", R"({"path":""})", "export_file_open: empty path"},
      {"export_file_open", R"({"path":"rel/a.mp4"})", "export_file_open: path must be absolute: rel/a.mp4"},
      {"export_file_open", R"({"path":"C:\\Users\\a.mp4"})",
       "export_file_open: path must be absolute: C:\\Users\\a.mp4"},
      {"export_file_open", R"({"path":)" + json_text(" " + d + "/a.mp4") + "}",
       "export_file_open: path must be absolute:  " + d + "/a.mp4"},
      {"export_file_open", R"({"path":)" + json_text(d + "/x/../a.mp4") + "}",
       "export_file_open: path must not contain '..': " + d + "/x/../a.mp4"},
      {"export_file_open", R"({"path":)" + json_text(d + "\\..\\a.mp4") + "}",
       "export_file_open: path must not contain '..': " + d + "\\..\\a.mp4"},
      {"export_file_open", R"({"path":)" + json_text(elsewhere().string() + "/a.mp4") + "}",
       "export_file_open: path is outside the allowed export locations: " + elsewhere().string() + "/a.mp4"},
      {"export_file_open", R"({"path":)" + json_text(d + "x/a.mp4") + "}",  // a sibling sharing the prefix
       "export_file_open: path is outside the allowed export locations: " + d + "x/a.mp4"},
      {"export_file_open", R"({"path":)" + json_text(home().string() + "/.profile") + "}",
       "export_file_open: path is outside the allowed export locations: " + home().string() + "/.profile"},
      {"export_file_open", R"({"path":)" + json_text(d + "/plain.txt/a.mp4") + "}",
       "export_file_open: create dir failed: Not a directory"},
      {"export_file_open", R"({"path":)" + json_text(d + "/folder") + "}",
       "export_file_open: open failed for " + d + "/folder: Is a directory"},
      {"export_file_open", R"({"path":1})",
       "invalid args `path` for command `export_file_open`: invalid type: integer `1`, expected a string"},
      {"export_file_write", R"({"handle":"disk-sink-9","bytes":[1],"position":0})",
       "export_file_write: unknown handle disk-sink-9"},
      {"export_file_write", R"({"handle":")" + handle + R"(","bytes":[1],"position":9223372036854775808})",
       "export_file_write: seek failed: Invalid argument"},
      {"export_file_write", R"({"handle":")" + handle + R"(","bytes":[1],"position":-1})",
       invalid_position + "invalid value: integer `-1`, expected u64"},
      {"export_file_write", R"({"handle":")" + handle + R"(","bytes":[1],"position":1.5})",
       invalid_position + "invalid type: floating point `1.5`, expected u64"},
      {"export_file_write", R"({"handle":")" + handle + R"(","bytes":[256],"position":0})",
       "invalid args `bytes` for command `export_file_write`: invalid value: integer `256`, expected u8"},
      {"export_file_close", R"({"handle":"disk-sink-9"})", "export_file_close: unknown handle disk-sink-9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    const auto answer = call(c.command, c.payload);
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.text, c.text);
  }
  // A refusal must come before the file is created, not after.
  EXPECT_FALSE(fs::exists(elsewhere() / "a.mp4"));
  EXPECT_TRUE(close(handle).ok());  // a failed write leaves the handle usable

  // Done last, because from here on every command that takes this lock is refused.
  state_->disk_sinks.lock().value().poison();
  EXPECT_EQ(open((downloads() / "p.bin").string()).text, "export_file_open: registry lock poisoned");
  // This handle was closed above, yet the answer names the lock: the store is locked before the
  // handle is looked up.
  EXPECT_EQ(write("disk-sink-0", "[1]", "0").text, "export_file_write: registry lock poisoned");
  EXPECT_EQ(close("disk-sink-0").text, "export_file_close: registry lock poisoned");
}

TEST_F(ExportSinkTest, EveryKindOfLocationOpens) {
  // Makes the Videos location a link to the outside folder. Its target then counts as allowed too,
  // which the last path in the list relies on.
  fs::create_directory_symlink(elsewhere(), home() / "Videos");
  // Takes the place of the file written by SetUp, so the Downloads entry has to be repeated for
  // the first two paths.
  write_file(dir_.path() / "config" / "user-dirs.dirs",
             "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
  const std::string d = downloads().string();
  const std::vector<std::string> paths{
      d + "/a.mp4",
      d + "//sub/./deeper//b.mp4",              // folders made, "." and "//" ignored
      (home() / "Desktop" / "c.mp4").string(),  // the default Desktop
      (dir_.path() / "data" / "com.zelvane.desktop" / "d.mp4").string(),
      (dir_.path() / "cache" / "com.zelvane.desktop" / "tmp" / "e.mp4").string(),
      (home() / "Videos" / "f.mp4").string(),  // a location that is a link
      (elsewhere() / "g.mp4").string(),        // ... by its canonical form
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto handle = open_ok(path);
    ASSERT_TRUE(write(handle, "[7]", "0").ok());
    ASSERT_TRUE(close(handle).ok());
    // Read after close, and exactly one byte long: the file holds the byte 7, not the digit.
    EXPECT_EQ(slurp(path), "\x07");
  }
}

TEST_F(ExportSinkTest, LinksLeadingOutsideAreRefused) {
  const fs::path secret = elsewhere() / "secret.txt";
  write_file(secret, "keep me");
  // One link stands for the file itself, the other for a folder on the way to it. Both are spelled
  // as paths inside Downloads but lead out of it, so a check of the text alone would let them
  // pass.
  fs::create_symlink(secret, downloads() / "final-link.mp4");
  fs::create_directory_symlink(elsewhere(), downloads() / "parent-link");
  const std::string refused = "export_file_open: path is outside the allowed export locations: ";
  // The third path goes through the link to a folder that does not exist yet. Open makes missing
  // folders, so it has to find out where the link leads before it makes any.
  for (const fs::path& path : {downloads() / "final-link.mp4", downloads() / "parent-link" / "secret.txt",
                               downloads() / "parent-link" / "new" / "x.mp4"}) {
    SCOPED_TRACE(path);
    // The message repeats the path as the caller gave it, not the place the link leads to.
    EXPECT_EQ(open(path.string()).text, refused + path.string());
  }
  EXPECT_EQ(slurp(secret), "keep me");            // not truncated through either link
  EXPECT_FALSE(fs::exists(elsewhere() / "new"));  // nothing made outside before the refusal

  // A link between two locations stays inside.
  const fs::path data = dir_.path() / "data" / "com.zelvane.desktop";
  // The target is made first, so that the link points at an existing folder when open follows it.
  fs::create_directories(data);
  fs::create_directory_symlink(data, downloads() / "to-data");
  const auto handle = open_ok(downloads() / "to-data" / "h.mp4");
  EXPECT_TRUE(close(handle).ok());
  // The file shows up in the linked folder, so the link was followed and not replaced.
  EXPECT_TRUE(fs::exists(data / "h.mp4"));
}

TEST_F(ExportSinkTest, BlocksAtAnyPositionInAnyOrder) {
  const auto forward = open_ok(downloads() / "forward.bin");
  const auto reverse = open_ok(downloads() / "reverse.bin");
  // The blocks join without gaps: bytes 0 to 2, then 3 and 4, then 5. Written in any order they
  // must give the same six bytes.
  const std::vector<std::pair<std::string, std::string>> blocks{{"[1,2,3]", "0"}, {"[4,5]", "3"}, {"[6]", "5"}};
  for (const auto& [bytes, at] : blocks) ASSERT_TRUE(write(forward, bytes, at).ok());
  // Starts with position 5 in an empty file. The hole before it is filled by the two later writes,
  // which must not cut off what already lies behind them.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) ASSERT_TRUE(write(reverse, it->first, it->second).ok());
  // Had this grown the file to 100 bytes, the comparison of the two files below would fail.
  EXPECT_TRUE(write(reverse, "[]", "100").ok());  // writes nothing, grows nothing
  ASSERT_TRUE(close(forward).ok());
  ASSERT_TRUE(close(reverse).ok());
  EXPECT_EQ(slurp(downloads() / "forward.bin"), std::string("\1\2\3\4\5\6"));
  EXPECT_EQ(slurp(downloads() / "reverse.bin"), slurp(downloads() / "forward.bin"));

  const auto gap = open_ok(downloads() / "gap.bin");
  ASSERT_TRUE(write(gap, "[255]", "10").ok());
  ASSERT_TRUE(close(gap).ok());
  // Bytes never written read as zero, so one byte at position 10 makes a file of eleven: ten zeros
  // and then 255.
  EXPECT_EQ(slurp(downloads() / "gap.bin"), std::string(10, '\0') + "\xff");

  // Opening an existing file empties it; two opens of one path share the file.
  const auto first = open_ok(downloads() / "gap.bin");
  // Checked before any write: the eleven bytes from above are gone as soon as the file is opened.
  EXPECT_EQ(fs::file_size(downloads() / "gap.bin"), 0u);
  // Must come before the first write, since this open empties the file again.
  const auto second = open_ok(downloads() / "gap.bin");
  ASSERT_TRUE(write(first, "[65]", "0").ok());
  // Each write names its own position, so A at 0 and B at 1 end up side by side although they came
  // through different handles.
  ASSERT_TRUE(write(second, "[66]", "1").ok());
  ASSERT_TRUE(close(first).ok());
  ASSERT_TRUE(close(second).ok());
  EXPECT_EQ(slurp(downloads() / "gap.bin"), "AB");
}

TEST_F(ExportSinkTest, HandlesCountFromZeroAndEndAtClose) {
  const auto first = open_ok(downloads() / "a.bin");
  EXPECT_EQ(first, "disk-sink-0");
  ASSERT_TRUE(close(first).ok());
  EXPECT_EQ(open_ok(downloads() / "a.bin"), "disk-sink-1");  // numbers are not reused
  EXPECT_FALSE(open(elsewhere().string() + "/x").ok());
  EXPECT_EQ(open_ok(downloads() / "b.bin"), "disk-sink-2");  // a refused open takes no number
  EXPECT_EQ(write(first, "[1]", "0").text, "export_file_write: unknown handle disk-sink-0");
  EXPECT_EQ(close(first).text, "export_file_close: unknown handle disk-sink-0");
  // The closed handle has left the store, and only disk-sink-1 and disk-sink-2 remain.
  EXPECT_EQ(state_->disk_sinks.lock().value()->size(), 2u);
}

TEST_F(ExportSinkTest, ExistsAnswersForRegularFilesAnywhere) {
  write_file(elsewhere() / "file.txt", "x");
  fs::create_symlink(elsewhere() / "file.txt", elsewhere() / "link");
  // Its target is never made. Links are followed, so this one answers false while the link to a
  // real file answers true.
  fs::create_symlink(elsewhere() / "gone", elsewhere() / "dangling");
  EXPECT_EQ(exists(elsewhere() / "file.txt").text, "true");  // outside every location
  EXPECT_EQ(exists(elsewhere() / "link").text, "true");
  EXPECT_EQ(exists(elsewhere() / "dangling").text, "false");
  // A folder exists but is not a regular file, so the answer is false.
  EXPECT_EQ(exists(elsewhere()).text, "false");
  EXPECT_EQ(exists(elsewhere() / "missing").text, "false");
  EXPECT_EQ(exists("").text, "false");
}

}  // namespace
}  // namespace zelvane::desktop
