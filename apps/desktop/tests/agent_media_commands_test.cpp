/*
 * Drives execute_ffmpeg, read_temp_media and write_temp_media through a router, with the cache and
 * data folders redirected into a temporary one. One test needs a real ffmpeg; the others use a
 * fake script or none, so they can fix exit codes and prove whether a process was started. They
 * cover output and exit codes, refused commands and planted files, a replaced private folder, the
 * naming of written files and the limits on reading. Answers are mostly compared as exact text.
 */
#include "zelvane/desktop/agent/agent_media_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "test_dirs.h"
#include "zelvane/base/base64.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/process/test_support.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using process::test::ScopedEnv;

// XDG_CACHE_HOME and XDG_DATA_HOME inside one temporary folder; the real
// ffmpeg unless a test names a fake.
class AgentMedia : public ::testing::Test {
 protected:
  // Only computes the path. The commands create the folder themselves, which lets a test assert
  // that a refused command left nothing behind.
  fs::path agent() const { return dir_.path() / "cache" / "com.zelvane.desktop" / "tmp" / "quorval-agent"; }
  fs::path data() const { return dir_.path() / "data" / "com.zelvane.desktop"; }

  // Leaves the working_dir key out altogether when none is given, and quotes both values through
  // json_text, so a command may hold quotes or line breaks.
  CommandAnswer ffmpeg(std::string_view command, std::optional<std::string> working_dir = std::nullopt) {
    std::string payload = R"({"payload":{"command":)" + json_text(command);
    if (working_dir) payload += R"(,"working_dir":)" + json_text(*working_dir);
    payload += "}}";
    return router_.call("execute_ffmpeg", parse(payload));
  }
  CommandAnswer read(const fs::path& path) {
    return router_.call("read_temp_media", parse(R"({"path":)" + json_text(path.string()) + "}"));
  }
  // A fake ffmpeg that records each start in `starts` and then runs `body`.
  fs::path fake(const std::string& body) {
    // Each call writes the same path, so a later fake replaces an earlier one.
    const fs::path path = dir_.path() / "fake-ffmpeg";
    // The mark goes to a file and not to stdout, so it doesn't mix with the output under test. It
    // is written before the body, so even a body that kills itself leaves one.
    write_file(path, "#!/bin/sh\necho started >> '" + starts().string() + "'\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  fs::path starts() const { return dir_.path() / "starts"; }

  // Members are built in this order: dir_ must come first because both variables take their paths
  // from it, and the router comes last, when the environment is already set.
  TempDir dir_;
  ScopedEnv cache_{"XDG_CACHE_HOME", (dir_.path() / "cache").string()};
  ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
  CommandRouter router_;
};

// The command has blanks in front and a line break at the end, which must not matter. Its picture
// comes from a lavfi source, so no input file is needed, and the error log level keeps stderr
// empty for the exact comparison.
TEST_F(AgentMedia, RealFfmpegWritesIntoTheAgentFolderAndTheFileReadsBack) {
  const auto made =
      ffmpeg("  ffmpeg -hide_banner -loglevel error -f lavfi -i color=c=red:s=16x16:d=0.1 -frames:v 1 -y out.png\n");
  ASSERT_TRUE(made.ok()) << made.text;
  EXPECT_EQ(made.text, R"({"success":true,"stdout":"","stderr":"","exit_code":0})");
  ASSERT_TRUE(fs::is_regular_file(agent() / "out.png"));

  const auto answer = read(agent() / "out.png");
  ASSERT_TRUE(answer.ok()) << answer.text;
  const JsonValue payload = parse(answer.text);
  // Position 0 in the raw text shows that "data" is the first key.
  EXPECT_EQ(answer.text.find(R"({"data":")"), 0u);
  EXPECT_EQ(payload["content_type"].get<std::string>(), "image/png");
  const auto png = base::base64_decode(payload["data"].get<std::string>());
  ASSERT_TRUE(png.has_value());
  ASSERT_GT(png->size(), 8u);
  // A PNG file starts with the byte 0x89 and then these three letters, so the check begins at
  // index 1.
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");

  // A failing run answers, with ffmpeg's complaint; the call itself succeeds.
  const auto failed = ffmpeg("ffmpeg -hide_banner -i missing-input.mp4 out.mp4");
  ASSERT_TRUE(failed.ok()) << failed.text;
  const JsonValue result = parse(failed.text);
  EXPECT_FALSE(result["success"].get<bool>());
  EXPECT_EQ(result["exit_code"].get<std::int64_t>(), 1);
  EXPECT_NE(result["stderr"].get<std::string>().find("missing-input.mp4"), std::string::npos);
}

// A run that ends badly still counts as an answered call, so ok() holds for each case and the
// outcome is in the JSON.
TEST_F(AgentMedia, ExitCodesOfAFakeFfmpeg) {
  struct Case {
    const char* body;
    std::string answer;
  };
  // The octal \377 is the byte 0xFF, which is not valid UTF-8, so it comes back as the replacement
  // character EF BF BD. Death by signal 9 is reported the way a shell does it, 128 + 9 = 137.
  const Case cases[] = {
      {"printf 'out\\377' ; echo err >&2; exit 3", R"({"success":false,"stdout":"out)"
                                                   "\xEF\xBF\xBD"
                                                   R"(","stderr":"err\n","exit_code":3})"},
      {"kill -9 $$", R"({"success":false,"stdout":"","stderr":"","exit_code":137})"},
      {"pwd", ""},  // checked below: runs in the agent temp folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ScopedEnv tool("FFMPEG_PATH", fake(c.body).string());
    const auto answer = ffmpeg("ffmpeg -version");
    ASSERT_TRUE(answer.ok()) << answer.text;
    if (!c.answer.empty()) {
      EXPECT_EQ(answer.text, c.answer);
    } else {
      // The temporary folder may be reached through a link while pwd prints the resolved path, so
      // the expected side is made canonical. The line break is pwd's own.
      EXPECT_EQ(parse(answer.text)["stdout"].get<std::string>(), fs::canonical(agent()).string() + "\n");
    }
  }
}

TEST_F(AgentMedia, RefusedCommandsStartNothing) {
  // The folder really exists, so a refusal can't come from a missing path.
  fs::create_directories(dir_.path() / "outside");
  const std::string outside = (dir_.path() / "outside").string();
  ScopedEnv tool("FFMPEG_PATH", fake("exit 0").string());
  struct Case {
    std::string command;
    std::optional<std::string> working_dir;
    std::string refusal;
  };
  const std::string escape = "ffmpeg path escapes the allowed directories: ";
  // The same outside path is tried as a plain input, behind tee's [f=mp4] options, inside a movie=
  // filter and as the working folder. The refusal names the bare path, without the brackets or the
  // filter name around it.
  const Case cases[] = {
      {"ffmpeg -i " + outside + "/in.mp4 out.mp4", std::nullopt, escape + outside + "/in.mp4"},
      {"ffmpeg -i in.mp4 -f tee [f=mp4]" + outside + "/x.mp4", std::nullopt, escape + outside + "/x.mp4"},
      {"ffmpeg -i http://127.0.0.1:1/x.mp4 out.mp4", std::nullopt,
       "ffmpeg protocol is not allowed: http://127.0.0.1:1/x.mp4"},
      {"ffmpeg -f lavfi -i movie=" + outside + "/in.mp4 out.mp4", std::nullopt,
       "ffmpeg filtergraph opens a path outside the allowed directories: " + outside + "/in.mp4"},
      {"ffmpeg -version", outside, escape + outside},
      {"ls -la", std::nullopt, "Only ffmpeg commands are supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto answer = ffmpeg(c.command, c.working_dir);
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.text, c.refusal);
  }
  // The fake leaves this file on any start, so its absence after the loop covers all the cases at
  // once.
  EXPECT_FALSE(fs::exists(starts()));
  EXPECT_FALSE(fs::exists(agent())) << "nothing made before every word passed";

  // The payload is read by the frame before the body runs.
  const auto missing = router_.call("execute_ffmpeg", parse(R"({"payload":{"working_dir":null}})"));
  EXPECT_EQ(missing.text, "invalid args `payload` for command `execute_ffmpeg`: missing field `command`");
}

TEST_F(AgentMedia, FailuresToRun) {
  {
    ScopedEnv tool("FFMPEG_PATH", std::nullopt);
    ScopedEnv bin("ZELVANE_BIN_DIR", std::nullopt);
    // PATH leads to a folder with no ffmpeg in it, and the two other variables are unset, so the
    // search finds nothing.
    ScopedEnv path("PATH", dir_.path().string());
    const auto answer = ffmpeg("ffmpeg -version");
    EXPECT_EQ(answer.text, "Failed to run ffmpeg: No such file or directory");
  }
  ScopedEnv tool("FFMPEG_PATH", fake("exit 0").string());
  // The tool exists this time; what is missing is the relative folder "renders". The system's
  // message is the same for both.
  const auto missing_dir = ffmpeg("ffmpeg -version", std::string("renders"));
  EXPECT_EQ(missing_dir.text, "Failed to run ffmpeg: No such file or directory");

  // A planted link in place of the private folder refuses before anything runs.
  fs::remove_all(agent().parent_path());
  // The link leads to a real folder, so it is refused for being a link and not for a missing
  // target. The old folder had to go first, as a link can't be made over an existing name.
  fs::create_directory_symlink(dir_.path(), agent().parent_path());
  const std::string not_private = "temporary folder is not private: " + agent().parent_path().string();
  EXPECT_EQ(ffmpeg("ffmpeg -version").text, not_private);
  EXPECT_EQ(router_.call("write_temp_media", parse(R"({"bytes":[1],"ext":"mp4"})")).text, not_private);
  EXPECT_EQ(read(agent() / "x.mp4").text, not_private);
  // Covers the whole test: the missing working folder didn't let the fake start either.
  EXPECT_FALSE(fs::exists(starts()));
}

// What the assistant writes into its folder is read by the guard like a word
// when a command makes ffmpeg read names or a filtergraph from it.
TEST_F(AgentMedia, PlantedFilesCannotNameWhatTheGuardRefuses) {
  ScopedEnv tool("FFMPEG_PATH", fake("exit 0").string());
  const std::string outside = (dir_.path() / "outside").string();
  // Sends the content as a JSON array of byte values, so "ab" becomes [97,98]. The cast keeps
  // bytes above 127 from turning negative. The content must not be empty, because the closing
  // bracket replaces the last comma.
  const auto plant = [&](std::string_view content, std::string_view ext) {
    std::string bytes = "[";
    for (const char c : content) bytes += std::to_string(static_cast<unsigned char>(c)) + ",";
    bytes.back() = ']';
    const auto written =
        router_.call("write_temp_media", parse(R"({"bytes":)" + bytes + R"(,"ext":")" + std::string(ext) + R"("})"));
    EXPECT_TRUE(written.ok()) << written.text;
    return parse(written.text).get<std::string>();
  };
  // The playlist itself lies in the agent folder, so its name on the command line is allowed. The
  // refusal comes from the path on its last line.
  const std::string playlist = plant("#EXTM3U\n#EXTINF:1,\n" + outside + "/in.ts\n", "m3u8");
  EXPECT_EQ(ffmpeg("ffmpeg -i " + playlist + " out.mp4").text,
            "ffmpeg input list names a path outside the allowed directories: " + outside + "/in.ts");
  const std::string script = plant("movie=" + outside + "/in.png", "txt");
  EXPECT_EQ(ffmpeg("ffmpeg -filter_complex_script " + script + " out.png").text,
            "ffmpeg filtergraph opens a path outside the allowed directories: " + outside + "/in.png");
  EXPECT_FALSE(fs::exists(starts()));
}

// Letters and digits of the wanted extension are kept, beyond ASCII too, and the rest is dropped:
// "m p-3" becomes "mp3". If nothing is left, "mp4" is used. The content type depends on case, so
// "MP3" gets the video/mp4 default while "mp3" gets audio/mpeg.
TEST_F(AgentMedia, WrittenFilesReadBackExactly) {
  struct Case {
    const char* payload;
    std::string extension;
    std::string bytes;
    std::string content_type;
  };
  // The first row gives the length 5 because its bytes start with a zero, which would otherwise
  // end the string at once.
  const Case cases[] = {
      {R"({"bytes":[0,1,2,255,254],"ext":"mp4"})", "mp4", std::string("\0\1\2\xFF\xFE", 5), "video/mp4"},
      {R"({"bytes":[],"ext":".webm"})", "webm", "", "video/mp4"},
      {R"({"bytes":[73,68,51],"ext":"MP3"})", "MP3", "ID3", "video/mp4"},
      {R"({"bytes":[82],"ext":"m p-3"})", "mp3", "R", "audio/mpeg"},
      {R"({"bytes":[1],"ext":".jpeg"})", "jpeg", "\1", "image/jpeg"},
      {R"({"bytes":[1],"ext":""})", "mp4", "\1", "video/mp4"},
      {R"({"bytes":[1],"ext":"-.!"})", "mp4", "\1", "video/mp4"},
      {R"({"bytes":[1],"ext":"\u00e9\u0663x"})", "\xC3\xA9\xD9\xA3x", "\1", "video/mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto written = router_.call("write_temp_media", parse(c.payload));
    ASSERT_TRUE(written.ok()) << written.text;
    const fs::path path = parse(written.text).get<std::string>();
    EXPECT_EQ(path.parent_path(), agent());
    const std::string name = path.filename().string();
    EXPECT_TRUE(name.starts_with("media_")) << name;
    EXPECT_TRUE(name.ends_with("." + c.extension)) << name;
    // The digits sit between "media_", six characters, and the dot with the extension. For
    // media_12.mp4 the size is 12, and 12 - 7 - 3 leaves the two digits.
    EXPECT_EQ(name.substr(6, name.size() - 7 - c.extension.size()).find_first_not_of("0123456789"), std::string::npos)
        << name;

    const auto answer = read(path);
    ASSERT_TRUE(answer.ok()) << answer.text;
    const JsonValue payload = parse(answer.text);
    EXPECT_EQ(payload["content_type"].get<std::string>(), c.content_type);
    const std::string data = payload["data"].get<std::string>();
    if (c.bytes.empty()) {
      EXPECT_EQ(data, "");
    } else {
      const auto decoded = base::base64_decode(data);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
    }
  }
  // 256 is one more than a byte can hold, and the argument is rejected instead of being cut down
  // to 0.
  EXPECT_EQ(router_.call("write_temp_media", parse(R"({"bytes":[256],"ext":"mp4"})")).text,
            "invalid args `bytes` for command `write_temp_media`: invalid value: integer `256`, expected u8");
}

TEST_F(AgentMedia, ReadsOnlyInsideTheAgentFolder) {
  // This write creates the agent folder, which must exist before a link can be placed in it.
  ASSERT_TRUE(router_.call("write_temp_media", parse(R"({"bytes":[1],"ext":"mp4"})")).ok());
  write_file(data() / "projects" / "p" / "media" / "a.mp4", "x");
  write_file(dir_.path() / "outside.png", "x");
  fs::create_symlink(dir_.path() / "outside.png", agent() / "link.png");
  const fs::path cases[] = {
      data() / "projects" / "p" / "media" / "a.mp4",  // the other root of execute_ffmpeg does not count
      agent() / ".." / ".." / ".." / "outside.png",
      agent() / "missing.mp4",
      agent() / "link.png",
  };
  // A missing file, a file elsewhere and a link leading out all get the same answer.
  for (const auto& path : cases) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(read(path).text, "Invalid temp media path");
  }
  // The folder itself passes the check on its place, so the failure comes from trying to read a
  // directory.
  EXPECT_EQ(read(agent()).text, "Is a directory");
}

}  // namespace
}  // namespace zelvane::desktop
