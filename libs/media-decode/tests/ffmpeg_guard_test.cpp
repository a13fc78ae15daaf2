/*
 * Checks the guard that judges ffmpeg command lines, comparing accepted argument lists and refusal
 * texts word for word. The fixture builds a fresh folder tree for each of its tests and derives
 * the allowed roots from it; tables write those folders as marks such as {A}, which are expanded
 * into real paths before the guard sees them. The larger tests pass whole commands through
 * guard_ffmpeg_command, some with list or script files planted first, and the smaller ones call
 * the path scanners and the word splitter directly. One test also runs the accepted commands, so
 * it needs a working ffmpeg.
 */
#include "zelvane/media_decode/ffmpeg_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "zelvane/media_decode/test_support.h"
#include "zelvane/process/process.h"
#include "zelvane/process/temp_folder.h"

namespace zelvane::media_decode {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// <base>/tmp/quorval-agent (agent temp), <base>/data/com.zelvane.desktop
// (application data, with projects/), <base>/outside (no root), and traps: a
// link inside the agent folder pointing outside, and a sibling whose name
// extends the agent folder's.
class GuardTree : public ::testing::Test {
 protected:
  // The folders are made before the roots are computed, since a root whose folder is missing stays
  // as built instead of being resolved. Tests may therefore rely on agent_ and data_ existing.
  void SetUp() override {
    // The process id and a random number keep test processes that run side by side out of each
    // other's trees.
    base_ = fs::temp_directory_path() /
            ("zelvane-guard-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    // The tables count on this being <base>/tmp/quorval-agent: one row climbs out and back in by
    // that name, and the trap folder below extends it.
    agent_ = process::agent_temp_dir(base_ / "tmp");
    data_ = base_ / "data" / "com.zelvane.desktop";
    outside_ = base_ / "outside";
    fs::create_directories(agent_);
    fs::create_directories(data_ / "projects");
    fs::create_directories(outside_);
    // A comparison of plain text prefixes would take this folder for part of the agent folder, so
    // it shows that roots are compared by whole path components.
    fs::create_directories(base_ / "tmp" / "quorval-agent-evil");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next step. The same holds for the other files written this way below.
    std::ofstream(agent_ / "in.mp4") << "x";
    std::ofstream(outside_ / "in.mp4") << "x";
    // {A}/link/in.mp4 reads like a path inside the agent folder but names the file in outside_, so
    // it is refused only if links are resolved before the comparison.
    fs::create_symlink(outside_, agent_ / "link");
    roots_ = ffmpeg_allowed_roots(agent_, data_);
  }
  // Removing the tree deletes the link itself and does not follow it.
  void TearDown() override { fs::remove_all(base_); }

  // {A} agent temp, {D} application data, {O} outside, {B} the base folder.
  std::string expand(std::string text) const {
    const std::pair<std::string, std::string> marks[] = {
        {"{A}", agent_.string()}, {"{D}", data_.string()}, {"{O}", outside_.string()}, {"{B}", base_.string()}};
    for (const auto& [mark, value] : marks) {
      // The search goes on after the inserted value, so inserted text is not expanded again at the
      // same mark. In "{{O}/in,in}.png" the mark is found at position 1, and the outer brace stays
      // as part of the glob.
      for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
        text.replace(at, mark.size(), value);
      }
    }
    return text;
  }

  // A text and the path its filtergraph refusal names, or nullptr when accepted.
  struct JudgeCase {
    const char* text;
    const char* refused;
  };
  // Runs judge, a callable giving std::expected<void, std::string>, over each expanded text. The
  // refused path is expanded too, so both columns of a table use the same marks. A text accepted
  // against expectation ends the table at that row, while the other mismatches are reported and
  // the loop goes on.
  template <typename Judge>
  void expect_judgements(std::span<const JudgeCase> cases, Judge judge) const {
    for (const auto& c : cases) {
      const std::string text = expand(c.text);
      SCOPED_TRACE(text);
      const std::expected<void, std::string> judged = judge(text);
      if (c.refused == nullptr) {
        // The streamed error() is evaluated only when the check fails, which is when judged really
        // holds an error.
        EXPECT_TRUE(judged.has_value()) << judged.error();
      } else {
        ASSERT_FALSE(judged.has_value());
        EXPECT_EQ(judged.error(),
                  "ffmpeg filtergraph opens a path outside the allowed directories: " + expand(c.refused));
      }
    }
  }

  fs::path base_, agent_, data_, outside_;
  AllowedRoots roots_;
};

// One row of the command table. The variant's alternative decides what is checked: Words means the
// command must pass with just these arguments, a string means it must be refused with just this
// text.
struct GuardCase {
  const char* command;
  std::variant<Words, std::string> expected;  // the arguments, or the refusal
};

// Each row is judged without a working directory, so relative names count from the agent folder:
// "../x.mp4" would land in <base>/tmp and is refused. A ".." is refused even where the path leads
// back inside, as in {A}/../quorval-agent/in.mp4.
TEST_F(GuardTree, CommandTable) {
  // The refusals are compared whole, so a change of wording in the guard has to be repeated in
  // these prefixes. What follows this one is the argument as the command gave it, not the resolved
  // path; a "file:" in front stays in the message.
  const std::string escape = "ffmpeg path escapes the allowed directories: ";
  // Here the path is named with the graph's quoting taken off: f='{O}/s.srt' is reported as
  // {O}/s.srt.
  const std::string graph = "ffmpeg filtergraph opens a path outside the allowed directories: ";
  // Protocol names are matched by case, so FILE:{A}/in.mp4 is refused although file:{A}/in.mp4
  // passes. The message repeats the whole argument, not just the scheme.
  const std::string protocol = "ffmpeg protocol is not allowed: ";
  const std::string unbalanced = "Failed to parse ffmpeg command (unbalanced quotes?)";
  // Device names are matched without regard to case and reported in lower case: -f KMSGRAB gives
  // kmsgrab.
  const std::string device = "ffmpeg device is not allowed: ";
  // Many refused rows have an accepted neighbour that differs in one point, which keeps a rule
  // from growing too wide. "-safe 0" is refused but "-safe 1" passes, "-pre" is refused but
  // "-preset" passes, and pulse is refused as a format but pulse.wav passes as a file name. Keep
  // such pairs together when adding rows. Accepted arguments leave out the program word and have
  // the command's own quotes removed.
  const std::vector<GuardCase> cases = {
      // Trimming, the program word and splitting.
      {"  ffmpeg -version\n", Words{"-version"}},
      {"\xC2\xA0\tffmpeg -version\xE3\x80\x80", Words{"-version"}},
      {"ffmpeg.exe -hide_banner -version", Words{"-hide_banner", "-version"}},
      {"FFMPEG -version", std::string("Only ffmpeg commands are supported")},
      {"", std::string("FFmpeg command is empty")},
      {" \t\xC2\xA0\n", std::string("FFmpeg command is empty")},
      {"ffmpeg -i 'my clip.mp4' out.mp4", Words{"-i", "my clip.mp4", "out.mp4"}},
      {"ffmpeg -i \"my clip.mp4 out.mp4", unbalanced},
      {"ffmpeg -i in.mp4 out\\", unbalanced},
      {"ffmpeg -i a\\b.mp4 \"a\\b.mp4\" 'a\\b.mp4'", Words{"-i", "ab.mp4", "a\\b.mp4", "a\\b.mp4"}},
      // -protocol_whitelist anywhere after the program word.
      {"ffmpeg -protocol_whitelist file -i in.mp4", std::string("ffmpeg -protocol_whitelist is not allowed")},
      {"ffmpeg -metadata -protocol_whitelist out.mp4", std::string("ffmpeg -protocol_whitelist is not allowed")},
      // Filtergraphs.
      {"ffmpeg -i in.mp4 -vf scale=1280:-2 out.mp4", Words{"-i", "in.mp4", "-vf", "scale=1280:-2", "out.mp4"}},
      {"ffmpeg -vf movie=../x.mp4", graph + "../x.mp4"},
      {"ffmpeg -filter_complex \"[0:v]subtitles=f='{O}/s.srt'[v]\"", graph + "{O}/s.srt"},
      {"ffmpeg -filter:v:0 amovie={A}/in.mp4", Words{"-filter:v:0", "amovie={A}/in.mp4"}},
      // Protocols.
      {"ffmpeg -i concat:a.mp4|b.mp4", std::string("ffmpeg concat: protocol is not allowed")},
      {"ffmpeg -i file:{A}/in.mp4 pipe:1", Words{"-i", "file:{A}/in.mp4", "pipe:1"}},
      {"ffmpeg -i file:{O}/in.mp4", escape + "file:{O}/in.mp4"},
      {"ffmpeg -i http://example.invalid/x.mp4", protocol + "http://example.invalid/x.mp4"},
      {"ffmpeg -i cache:{O}/in.mp4", protocol + "cache:{O}/in.mp4"},
      {"ffmpeg -i crypto+file:x.mp4", protocol + "crypto+file:x.mp4"},
      {"ffmpeg -i FILE:{A}/in.mp4", protocol + "FILE:{A}/in.mp4"},
      {"ffmpeg -i subfile,,start,0,end,0,,:{O}/in.mp4", protocol + "subfile,,start,0,end,0,,:{O}/in.mp4"},
      // Option values anywhere, not only in the four filters after a filter option.
      {"ffmpeg -f lavfi -i movie={O}/in.mp4", graph + "{O}/in.mp4"},
      {"ffmpeg -i in.mp4 -vf drawtext=textfile={O}/t.txt out.mp4", graph + "{O}/t.txt"},
      {"ffmpeg -vf \"drawtext=text='a:b':fontfile={O}/f.ttf\"", graph + "{O}/f.ttf"},
      {"ffmpeg -vf [in]drawtext=fontfile={D}/f.ttf[out]", Words{"-vf", "[in]drawtext=fontfile={D}/f.ttf[out]"}},
      {"ffmpeg -i in.mp4 -c:v libx264 -x264-params keyint=60:min-keyint=60 -ss 00:00:01 out.mp4",
       Words{"-i", "in.mp4", "-c:v", "libx264", "-x264-params", "keyint=60:min-keyint=60", "-ss", "00:00:01",
             "out.mp4"}},
      // The tee muxer's output list: names after "[options]" and between "|".
      {"ffmpeg -i in.mp4 -f tee \"[f=mp4]{O}/x.mp4\"", escape + "{O}/x.mp4"},
      {"ffmpeg -i in.mp4 -f tee \"[f=mp4]a.mp4|{O}/x.mp4\"", escape + "{O}/x.mp4"},
      {"ffmpeg -i in.mp4 -f tee \"[f=mp4]a.mp4|[f=flv]rtmp://example.invalid/live\"",
       protocol + "rtmp://example.invalid/live"},
      {"ffmpeg -i in.mp4 -f tee \"[f=mp4:onfail=ignore]a.mp4|[f=mpegts]'{A}/b.ts'\"",
       Words{"-i", "in.mp4", "-f", "tee", "[f=mp4:onfail=ignore]a.mp4|[f=mpegts]'{A}/b.ts'"}},
      {"ffmpeg -i in.mp4 -f tee -af aformat=sample_fmts=s16|s32:channel_layouts=stereo \"[f=mp4]a.mp4\"",
       Words{"-i", "in.mp4", "-f", "tee", "-af", "aformat=sample_fmts=s16|s32:channel_layouts=stereo", "[f=mp4]a.mp4"}},
      // Without tee the same word is a relative file name in a folder "[f=mp4]".
      {"ffmpeg -i in.mp4 \"[f=mp4]{O}/x.mp4\"", Words{"-i", "in.mp4", "[f=mp4]{O}/x.mp4"}},
      // Absolute paths against the roots.
      {"ffmpeg -i {A}/in.mp4 {D}/projects/new.mp4", Words{"-i", "{A}/in.mp4", "{D}/projects/new.mp4"}},
      {"ffmpeg -i {O}/in.mp4", escape + "{O}/in.mp4"},
      {"ffmpeg -i {A}/../quorval-agent/in.mp4", escape + "{A}/../quorval-agent/in.mp4"},
      {"ffmpeg -i 'sub\\..\\in.mp4'", escape + "sub\\..\\in.mp4"},
      {"ffmpeg -i {A}/link/in.mp4", escape + "{A}/link/in.mp4"},
      {"ffmpeg -i {B}/tmp/quorval-agent-evil/x.mp4", escape + "{B}/tmp/quorval-agent-evil/x.mp4"},
      {"ffmpeg -i /nonexistent-zelvane/x.mp4", escape + "/nonexistent-zelvane/x.mp4"},
      // A later refusal wins over earlier accepted words: nothing is half-accepted.
      {"ffmpeg -i {A}/in.mp4 -c copy {O}/out.mp4", escape + "{O}/out.mp4"},
      // Paths after white space, under further quoting levels, or given by position.
      {"ffmpeg -f lavfi -i 'movie= {O}/in.mp4'", graph + "{O}/in.mp4"},
      {"ffmpeg -vf 'movie = {O}/in.mp4'", graph + "{O}/in.mp4"},
      {R"(ffmpeg -f lavfi -i "movie=\\'{O}/in.mp4\\'")", graph + "{O}/in.mp4"},
      {R"(ffmpeg -f lavfi -i 'movie=\\{O}/in.mp4')", graph + "{O}/in.mp4"},
      {"ffmpeg -f lavfi -i color,subtitles=s.srt:64x64:{O}", graph + "{O}"},
      {"ffmpeg -i in.mp4 -vf subtitles=s.srt:64x64:../outside out.mp4", graph + "../outside"},
      {"ffmpeg -i in.mp4 -vf drawtext=text='(w-text_w)/2 is 1 / 3':x=(w-text_w)/2 out.mp4",
       Words{"-i", "in.mp4", "-vf", "drawtext=text=(w-text_w)/2 is 1 / 3:x=(w-text_w)/2", "out.mp4"}},
      // Settings that let ffmpeg follow names elsewhere, and filters that load code.
      {"ffmpeg -f concat -safe 0 -i list.txt out.mp4", std::string("ffmpeg -safe is not allowed")},
      {"ffmpeg -f concat -safe true -i list.txt out.mp4", std::string("ffmpeg -safe is not allowed")},
      {"ffmpeg -f concat -i list.txt out.mp4 -safe", std::string("ffmpeg -safe is not allowed")},
      {"ffmpeg -f lavfi -i movie=list.txt:format_opts=safe=0", std::string("ffmpeg -safe is not allowed")},
      {"ffmpeg -f concat -safe 1 -i list.txt out.mp4",
       Words{"-f", "concat", "-safe", "1", "-i", "list.txt", "out.mp4"}},
      // A planted mov file may refer to other files: by climbing ("../") with
      // enable_drefs, anywhere with use_absolute_path as well.
      {"ffmpeg -enable_drefs 1 -i in.mov out.mp4", std::string("ffmpeg -enable_drefs is not allowed")},
      {"ffmpeg -f lavfi -i movie=in.mov:format_opts=use_absolute_path=1",
       std::string("ffmpeg -use_absolute_path is not allowed")},
      {"ffmpeg -enable_drefs 0 -i in.mov out.mp4", Words{"-enable_drefs", "0", "-i", "in.mov", "out.mp4"}},
      // Preset names ffmpeg looks up in its own folders and the home folder's
      // (-pre as codec-prefix.avpreset, the others as .ffpreset files).
      {"ffmpeg -i in.mp4 -c:v libx264 -vpre:v slow out.mp4", std::string("ffmpeg -vpre is not allowed")},
      {"ffmpeg -i in.mp4 -c:v libx264 -pre mine out.mp4", std::string("ffmpeg -pre is not allowed")},
      {"ffmpeg -i in.mp4 -c:v libx264 -pre:v:0 mine out.mp4", std::string("ffmpeg -pre is not allowed")},
      {"ffmpeg -i in.mp4 -c:a aac -apre mine out.mp4", std::string("ffmpeg -apre is not allowed")},
      {"ffmpeg -i in.mkv -c:s ass -spre mine out.mkv", std::string("ffmpeg -spre is not allowed")},
      {"ffmpeg -i in.mp4 -c:v libx264 -preset slow out.mp4",
       Words{"-i", "in.mp4", "-c:v", "libx264", "-preset", "slow", "out.mp4"}},
      {"ffmpeg -dump_attachment:t '' -i in.mkv",
       std::string("ffmpeg -dump_attachment without a file name is not allowed")},
      {"ffmpeg -dump_attachment:t font.ttf -i in.mkv", Words{"-dump_attachment:t", "font.ttf", "-i", "in.mkv"}},
      {"ffmpeg -f lavfi -i sine,ladspa=file=./x.so out.wav", std::string("ffmpeg filter is not allowed: ladspa")},
      {R"(ffmpeg -af 'lad\spa=f=x' out.wav)", std::string("ffmpeg filter is not allowed: ladspa")},
      {"ffmpeg -i in.mp4 -vf frei0r=filter_name=glow out.mp4", std::string("ffmpeg filter is not allowed: frei0r")},
      {"ffmpeg -i in.mp4 -vf zmq,drawtext=text=a out.mp4", std::string("ffmpeg filter is not allowed: zmq")},
      {"ffmpeg -i lv2.wav -af volume=2 lv2-louder.wav", Words{"-i", "lv2.wav", "-af", "volume=2", "lv2-louder.wav"}},
      // Globs: braces, escapes and a dot before a wildcard can match elsewhere.
      {"ffmpeg -pattern_type glob -i '{{O}/in,in}.png' out.mp4", escape + "{{O}/in,in}.png"},
      {"ffmpeg -pattern_type glob -i '.?/outside/*.png' out.mp4", escape + ".?/outside/*.png"},
      {"ffmpeg -pattern_type 1 -i 'sub/{.}./x.png' out.mp4", escape + "sub/{.}./x.png"},
      {"ffmpeg -pattern_type glob -i 'frames/*.png' out.mp4",
       Words{"-pattern_type", "glob", "-i", "frames/*.png", "out.mp4"}},
      {"ffmpeg -pattern_type sequence -i 'a{1}.png' out.mp4",
       Words{"-pattern_type", "sequence", "-i", "a{1}.png", "out.mp4"}},
      // The tee muxer behind the fifo muxer.
      {"ffmpeg -i in.mp4 -f fifo -fifo_format tee '[f=mp4]{O}/x.mp4'", escape + "{O}/x.mp4"},
      // Capture and playback devices, whose input names are no paths.
      {"ffmpeg -f x11grab -i :0 -frames:v 1 out.png", device + "x11grab"},
      {"ffmpeg -f pulse -i default -t 5 out.wav", device + "pulse"},
      {"ffmpeg -f alsa -i default -t 5 out.wav", device + "alsa"},
      {"ffmpeg -f KMSGRAB -i - out.mp4", device + "kmsgrab"},
      {"ffmpeg -f:v jack -i zelvane out.wav", device + "jack"},
      {"ffmpeg -f video4linux2 -i video0 out.mp4", device + "video4linux2"},
      {"ffmpeg -f lavfi -i amovie=default:f=pulse out.wav", device + "pulse"},
      {"ffmpeg -f lavfi -i \"movie=':0':format_name=x11grab\" out.mp4", device + "x11grab"},
      {"ffmpeg -i in.wav -f tee '[f=alsa]default|[f=wav]a.wav'", device + "alsa"},
      {"ffmpeg -i in.wav -f fifo -fifo_format oss default", device + "oss"},
      {"ffmpeg -i in.mp4 -f sdl2 zelvane", device + "sdl2"},
      {"ffmpeg -f lavfi -i anullsrc -t 1 pulse.wav", Words{"-f", "lavfi", "-i", "anullsrc", "-t", "1", "pulse.wav"}},
      {"ffmpeg -i x11grab.mp4 -f mp4 alsa.mp4", Words{"-i", "x11grab.mp4", "-f", "mp4", "alsa.mp4"}},
  };
  for (const auto& c : cases) {
    const std::string command = expand(c.command);
    SCOPED_TRACE(command);
    const auto guarded = guard_ffmpeg_command(command, std::nullopt, agent_, roots_);
    if (const auto* words = std::get_if<Words>(&c.expected)) {
      // A wrong verdict leaves the whole test here, so the rows after it do not run; a wrong text
      // or argument list is reported and the loop continues.
      ASSERT_TRUE(guarded.has_value()) << guarded.error();
      Words expected;
      // The expected words carry marks as well and need the same expansion as the command.
      for (const auto& w : *words) expected.push_back(expand(w));
      EXPECT_EQ(guarded->args, expected);
      // With no working directory given, the agent folder is used and flagged as such.
      EXPECT_EQ(guarded->working_dir, agent_);
      EXPECT_TRUE(guarded->working_dir_is_agent_temp);
    } else {
      ASSERT_FALSE(guarded.has_value());
      EXPECT_EQ(guarded.error(), expand(std::get<std::string>(c.expected)));
    }
  }
}

// Files that make ffmpeg read further words or names: each command is refused
// with its text while a planted file names the outside folder ({X} = {O}),
// and the same command passes and runs with the real ffmpeg when the file
// names the agent folder instead ({X} = {A}).
TEST_F(GuardTree, PlantedFileTable) {
  // The accepted commands really run, so they need readable media. One call makes both files: a
  // single frame as PNG and a 0.2 second MPEG-TS clip that serves as the playlist's segment.
  ASSERT_TRUE(test::run_ffmpeg_quietly({"-f", "lavfi", "-i", "testsrc=s=32x32:d=0.2", "-frames:v", "1",
                                        (agent_ / "in.png").string(), "-c:v", "mpeg2video", "-f", "mpegts",
                                        (agent_ / "in.ts").string()}));
  // Sixteen bytes, the length of the AES-128 key that HLS encryption takes from the file named in
  // the key info.
  std::ofstream(agent_ / "key.bin") << "0123456789abcdef";
  // The row with -attach copies the file's bytes into the output, so they need not form a font.
  std::ofstream(agent_ / "f.ttf") << "not a font";
  // The same names exist in both folders, so a refusal comes from where a path points and not from
  // a file being absent.
  for (const char* name : {"in.png", "in.ts", "key.bin", "f.ttf"}) fs::copy_file(agent_ / name, outside_ / name);
  const std::string graph = "ffmpeg filtergraph opens a path outside the allowed directories: ";
  const std::string listed = "ffmpeg input list names a path outside the allowed directories: ";
  // A playlist with one segment given by absolute path. {X} is filled in when the file is planted,
  // so the same text serves both the refused and the accepted round.
  const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.2,\n{X}/in.ts\n#EXT-X-ENDLIST\n";
  struct Case {
    std::string command;
    std::vector<std::pair<std::string, std::string>> files;  // name in the agent folder, content
    // Holds {X} too, because the refusal names the path found inside the planted file, not the
    // file that the command names.
    std::string refusal;
  };
  // In the nested rows the guard has to follow a chain: the command names list.txt, that names
  // pl.m3u8, and only the playlist names {X}/in.ts. In the row with the long comment, "#" and 998
  // dashes fill the first 999 bytes, so ffmpeg's next read begins exactly at "stats=".
  const Case cases[] = {
      {"ffmpeg -filter_complex_script fs.txt -frames:v 1 out.png",
       {{"fs.txt", "movie={X}/in.png\n"}},
       graph + "{X}/in.png"},
      {"ffmpeg -f lavfi -i color=s=16x16:d=0.1 -filter_script:v fs.txt -frames:v 1 out.png",
       {{"fs.txt", "movie = {X}/in.png [m];\n[in][m] overlay"}},
       graph + "{X}/in.png"},
      {"ffmpeg -i pl.m3u8 -frames:v 1 out.png", {{"pl.m3u8", playlist}}, listed + "{X}/in.ts"},
      // A playlist is known by its content, whatever its name.
      {"ffmpeg -i pl.txt -frames:v 1 out.png", {{"pl.txt", playlist}}, listed + "{X}/in.ts"},
      // A concat list keeps its own names inside its folder, but a playlist it
      // names follows names of its own.
      {"ffmpeg -i list.txt -frames:v 1 out.png",
       {{"list.txt", "ffconcat version 1.0\nfile 'pl.m3u8'\n"}, {"pl.m3u8", playlist}},
       listed + "{X}/in.ts"},
      {"ffmpeg -f concat -i list.txt -frames:v 1 out.png",
       {{"list.txt", "file pl.m3u8\n"}, {"pl.m3u8", playlist}},
       listed + "{X}/in.ts"},
      // Named before as a plain name, the input of -f concat is still read as a list.
      {"ffmpeg -filter_complex color=s=16x16:d=0.1,metadata=mode=add:key=k:value=list.txt -f concat -i list.txt "
       "-frames:v 1 out.png",
       {{"list.txt", "file pl.m3u8\n"}, {"pl.m3u8", playlist}},
       listed + "{X}/in.ts"},
      // A carriage return ends a line for ffmpeg's list readers.
      {"ffmpeg -i list.txt -frames:v 1 out.png",
       {{"list.txt", "ffconcat version 1.0\rfile pl.m3u8"}, {"pl.m3u8", playlist}},
       listed + "{X}/in.ts"},
      {"ffmpeg -f lavfi -i movie=pl.m3u8 -frames:v 1 out.png", {{"pl.m3u8", playlist}}, listed + "{X}/in.ts"},
      {"ffmpeg -f lavfi -i color=s=16x16:d=0.1 -c:v libx264 -fpre x.ffpreset out.mp4",
       {{"x.ffpreset", "# two-pass statistics\nstats={X}/x264.log\n"}},
       graph + "{X}/x264.log"},
      // ffmpeg reads a preset 999 bytes at a time: the rest of a long comment is a setting.
      {"ffmpeg -f lavfi -i color=s=16x16:d=0.1 -c:v libx264 -fpre x.ffpreset out.mp4",
       {{"x.ffpreset", "#" + std::string(998, '-') + "stats={X}/x264.log\n"}},
       graph + "{X}/x264.log"},
      {"ffmpeg -f lavfi -i color=s=16x16:d=0.2 -c:v mpeg2video -f hls -hls_key_info_file ki.txt out.m3u8",
       {{"ki.txt", "key.bin\n{X}/key.bin\n"}},
       "ffmpeg path escapes the allowed directories: {X}/key.bin"},
      {"ffmpeg -f lavfi -i color=s=64x64:d=0.1 -vf sendcmd=f=cmds.txt,drawtext=text=a -frames:v 1 out.png",
       {{"cmds.txt", "0.0 drawtext reinit fontfile={X}/f.ttf;\n"}},
       graph + "{X}/f.ttf"},
      {"ffmpeg -f lavfi -i color=s=16x16:d=0.1 -attach {X}/f.ttf -metadata:s:t mimetype=font/ttf -c:v ffv1 out.mkv",
       {},
       "ffmpeg path escapes the allowed directories: {X}/f.ttf"},
  };
  // Each row plants its files in a working folder of its own; the runs go side by side.
  struct Run {
    std::string command;
    std::vector<std::string> args;
    fs::path working_dir;
    // The thread overwrites this placeholder. A run that never stored a result would hold an error
    // and fail the check below.
    std::expected<process::CapturedRun, std::string> result = std::unexpected(std::string("not run"));
  };
  std::vector<Run> runs;
  for (std::size_t row = 0; row < std::size(cases); ++row) {
    const Case& c = cases[row];
    SCOPED_TRACE(c.command);
    const std::string folder_name = "row" + std::to_string(row);
    // Several rows write out.png or plant list.txt, so sharing one folder would make the parallel
    // runs collide.
    fs::create_directories(agent_ / folder_name);
    // The order matters. The agent round comes second and overwrites the planted files, so what
    // lies on disk when ffmpeg starts names the agent folder. Turned round, the runs would read
    // files that point outside.
    for (const fs::path& folder : {outside_, agent_}) {
      const auto with_folder = [&](const std::string& text) {
        std::string out = text;
        // The search restarts where the folder was put in, which ends because the folder's path
        // contains no {X}. The 3 is the length of the mark.
        for (std::size_t at = out.find("{X}"); at != std::string::npos; at = out.find("{X}", at)) {
          out.replace(at, 3, folder.string());
        }
        return out;
      };
      // Opening the stream truncates the file, so nothing of the outside round is left behind.
      for (const auto& [name, content] : c.files) std::ofstream(agent_ / folder_name / name) << with_folder(content);
      // The relative folder name resolves under the agent folder, so a plain name such as fs.txt
      // in the command means the file planted for this row.
      const auto guarded = guard_ffmpeg_command(with_folder(c.command), folder_name, agent_, roots_);
      if (folder == outside_) {
        ASSERT_FALSE(guarded.has_value());
        EXPECT_EQ(guarded.error(), with_folder(c.refusal));
      } else {
        ASSERT_TRUE(guarded.has_value()) << guarded.error();
        // The run uses the arguments and folder the guard returned, so the test covers what would
        // really be executed and not the command's text.
        runs.push_back({c.command, guarded->args, guarded->working_dir});
      }
    }
  }
  // Started only once runs is complete: the threads keep references to its elements, and a later
  // push_back could move them.
  std::vector<std::thread> threads;
  for (Run& run : runs) {
    // Capturing run by reference reaches the vector element, since the loop variable is itself a
    // reference. Each thread writes the result of its own element, so no lock is needed.
    threads.emplace_back([&run] {
      process::SpawnRequest request;
      request.program = "ffmpeg";
      // Put in front of the guarded arguments. -y stops ffmpeg from asking before it overwrites a
      // file, -nostdin keeps the parallel runs off the terminal, and the log level limits the
      // captured text to errors.
      request.args = {"-y", "-nostdin", "-loglevel", "error"};
      request.args.insert(request.args.end(), run.args.begin(), run.args.end());
      request.working_dir = run.working_dir;
      run.result = process::run_and_capture(request);
    });
  }
  // Joined before any assertion on the results: an ASSERT that returned early with a thread still
  // joinable would terminate the whole program.
  for (auto& thread : threads) thread.join();
  for (const Run& run : runs) {
    SCOPED_TRACE(run.command);
    ASSERT_TRUE(run.result.has_value()) << run.result.error();
    EXPECT_TRUE(run.result->status.success()) << run.result->err;
  }
}

// Lists the guard cannot read name by name are refused wherever they point;
// a file that must be read and cannot be refuses the command.
TEST_F(GuardTree, UnreadableAndUnreadListFiles) {
  // The BaseURL points into the agent folder, which is an allowed root, so the refusal comes from
  // the kind of file and not from where it points.
  std::ofstream(agent_ / "m.mpd") << "<?xml version=\"1.0\"?>\n<MPD><Period><BaseURL>" << agent_.string()
                                  << "/</BaseURL></Period></MPD>\n";
  std::ofstream(agent_ / "cpl.xml") << "<CompositionPlaylist><ContentTitle>x</ContentTitle></CompositionPlaylist>";
  // A folder exists under its name but cannot be read as a script, so it must give the same
  // refusal as a missing file.
  fs::create_directories(agent_ / "folder");
  struct Case {
    const char* command;
    const char* refusal;
  };
  // The first two rows are refused for what the file is, the other three because its text cannot
  // be had. The name in each message is the one given in the command.
  const Case cases[] = {
      {"ffmpeg -i m.mpd out.mp4", "ffmpeg input list is not allowed: m.mpd"},
      {"ffmpeg -f imf -i cpl.xml out.mp4", "ffmpeg input list is not allowed: cpl.xml"},
      {"ffmpeg -filter_complex_script missing.txt out.mp4", "ffmpeg option file cannot be read: missing.txt"},
      {"ffmpeg -f lavfi -i color -filter_script:v folder out.mp4", "ffmpeg option file cannot be read: folder"},
      {"ffmpeg -f lavfi -i color -vf sendcmd=f=missing.cmd out.mp4", "ffmpeg option file cannot be read: missing.cmd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto guarded = guard_ffmpeg_command(c.command, std::nullopt, agent_, roots_);
    ASSERT_FALSE(guarded.has_value());
    EXPECT_EQ(guarded.error(), c.refusal);
  }
}

// The same DASH manifest in each encoding an XML reader tells by its first
// bytes is refused; XML that is no manifest passes in each of them, and a
// declared encoding that could spell the element names otherwise is refused.
TEST_F(GuardTree, ManifestsInEveryEncoding) {
  const std::string manifest =
      "<?xml version=\"1.0\"?>\n<MPD><Period><BaseURL>" + outside_.string() + "/</BaseURL></Period></MPD>\n";
  // Also XML, but with no manifest element. It guards against refusing a file merely for being XML
  // or for its encoding.
  const std::string picture = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
  // Each code point of an ASCII text in `unit` bytes, `order` giving the byte
  // of each significance (most significant first).
  const auto widened = [](std::string_view text, std::vector<std::size_t> order, std::string mark) {
    std::string out = std::move(mark);
    for (const char c : text) {
      std::string unit(order.size(), '\0');
      // The rest of the unit stays zero, which is right for ASCII. order.back() is the place of
      // the least significant byte: "<" becomes 3C 00 with {1, 0}, and 00 00 3C 00 with {1, 0, 3,
      // 2}.
      unit[order.back()] = c;
      out += unit;
    }
    return out;
  };
  struct Encoding {
    const char* name;
    std::function<std::string(std::string_view)> encode;
  };
  // The entries with a mark can be told by it. Those without one must be recognised from where the
  // zero bytes fall around the first characters.
  const Encoding encodings[] = {
      {"utf-8 with mark", [](std::string_view t) { return "\xEF\xBB\xBF" + std::string(t); }},
      {"utf-16le with mark",
       [&](std::string_view t) {
         return widened(t, {1, 0}, "\xFF\xFE");
       }},
      {"utf-16be with mark",
       [&](std::string_view t) {
         return widened(t, {0, 1}, "\xFE\xFF");
       }},
      {"utf-16le",
       [&](std::string_view t) {
         return widened(t, {1, 0}, "");
       }},
      {"utf-16be",
       [&](std::string_view t) {
         return widened(t, {0, 1}, "");
       }},
      {"utf-32le with mark",
       [&](std::string_view t) {
         // The length is given because the mark itself contains zero bytes; built from the bare
         // literal, the string would end after two.
         return widened(t, {3, 2, 1, 0}, std::string("\xFF\xFE\0\0", 4));
       }},
      {"utf-32be",
       [&](std::string_view t) {
         return widened(t, {0, 1, 2, 3}, "");
       }},
      {"ucs-4 2143",
       [&](std::string_view t) {
         return widened(t, {1, 0, 3, 2}, "");
       }},
      {"utf-16le after blanks",
       [&](std::string_view t) {
         // With blanks in front the first character is no longer "<", so recognition cannot depend
         // on the opening of an XML declaration.
         return widened("\n  " + std::string(t), {1, 0}, "");
       }},
  };
  for (const Encoding& encoding : encodings) {
    SCOPED_TRACE(encoding.name);
    // Binary mode keeps newlines from being translated, which would break the wider encodings on
    // some platforms. Both files are replaced in each round.
    std::ofstream(agent_ / "m.mpd", std::ios::binary | std::ios::trunc) << encoding.encode(manifest);
    std::ofstream(agent_ / "p.svg", std::ios::binary | std::ios::trunc) << encoding.encode(picture);
    const auto refused = guard_ffmpeg_command("ffmpeg -f dash -i m.mpd -c copy out.mp4", std::nullopt, agent_, roots_);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "ffmpeg input list is not allowed: m.mpd");
    // No format is forced here, so the picture is judged by its content alone.
    const auto passed = guard_ffmpeg_command("ffmpeg -i p.svg out.png", std::nullopt, agent_, roots_);
    EXPECT_TRUE(passed.has_value()) << passed.error();
  }

  struct Declared {
    std::string content;
    bool refused;
  };
  // Both outcomes appear for declared encodings: ISO-8859-1 and utf-8 pass, UTF-7 and IBM037 do
  // not. The EBCDIC row has no readable declaration at all, its first bytes being the only sign.
  const Declared declared[] = {
      {"<?xml version='1.0' encoding='UTF-7'?><x>+AE0AUABE-</x>", true},
      {"<?xml version=\"1.0\" encoding=\"IBM037\"?><x/>", true},
      {std::string("\x4C\x6F\xA7\x94\x93\x40", 6), true},  // "<?xml " in EBCDIC
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><svg/>", false},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><svg/>", false},
  };
  for (const Declared& d : declared) {
    SCOPED_TRACE(d.content);
    std::ofstream(agent_ / "d.xml", std::ios::binary | std::ios::trunc) << d.content;
    // -f dash is given for the accepted rows as well, which shows that forcing the format does not
    // cause the refusal by itself.
    const auto guarded = guard_ffmpeg_command("ffmpeg -f dash -i d.xml out.mp4", std::nullopt, agent_, roots_);
    if (d.refused) {
      ASSERT_FALSE(guarded.has_value());
      EXPECT_EQ(guarded.error(), "ffmpeg input list is not allowed: d.xml");
    } else {
      EXPECT_TRUE(guarded.has_value()) << guarded.error();
    }
  }
}

// A list naming itself, or lists naming each other, end; a list deeper than
// eight levels is refused.
TEST_F(GuardTree, ListsThatNameEachOther) {
  // The files name each other and a.m3u8 also names itself, so both kinds of loop are met in one
  // command. The names stay inside the agent folder, so the command must pass, not just end.
  std::ofstream(agent_ / "a.m3u8") << "#EXTM3U\nb.m3u8\na.m3u8\n";
  std::ofstream(agent_ / "b.m3u8") << "#EXTM3U\na.m3u8\n";
  const auto cycle = guard_ffmpeg_command("ffmpeg -i a.m3u8 out.mp4", std::nullopt, agent_, roots_);
  EXPECT_TRUE(cycle.has_value()) << cycle.error();

  // Each file names the next, d0 to d9. d10.m3u8 is never written, but the depth limit is reached
  // before it matters.
  for (int i = 0; i < 10; ++i) {
    std::ofstream(agent_ / ("d" + std::to_string(i) + ".m3u8")) << "#EXTM3U\nd" << i + 1 << ".m3u8\n";
  }
  const auto deep = guard_ffmpeg_command("ffmpeg -i d0.m3u8 out.mp4", std::nullopt, agent_, roots_);
  ASSERT_FALSE(deep.has_value());
  // d0 to d7 are the eight levels allowed, so d8 is the first list beyond them and the one named.
  EXPECT_EQ(deep.error(), "ffmpeg input list is not allowed: d8.m3u8");
}

TEST_F(GuardTree, WorkingDirectory) {
  // The renders folder is never created: a relative working directory is joined to the agent
  // folder and accepted without having to exist.
  const auto relative = guard_ffmpeg_command("ffmpeg -version", std::string("renders"), agent_, roots_);
  ASSERT_TRUE(relative.has_value()) << relative.error();
  EXPECT_EQ(relative->working_dir, agent_ / "renders");
  // The flag stands for the agent folder itself, so a folder inside it does not set it.
  EXPECT_FALSE(relative->working_dir_is_agent_temp);

  // An absolute folder is taken as it is when it lies in a root, here the application data.
  const auto in_data = guard_ffmpeg_command("ffmpeg -version", expand("{D}/projects"), agent_, roots_);
  ASSERT_TRUE(in_data.has_value()) << in_data.error();
  EXPECT_EQ(in_data->working_dir, data_ / "projects");

  // An empty text counts as no working directory, the same as std::nullopt.
  const auto empty = guard_ffmpeg_command("ffmpeg -version", std::string(), agent_, roots_);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->working_dir_is_agent_temp);

  const auto outside = guard_ffmpeg_command("ffmpeg -version", outside_.string(), agent_, roots_);
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error(), "ffmpeg path escapes the allowed directories: " + outside_.string());

  const auto up = guard_ffmpeg_command("ffmpeg -version", std::string("../outside"), agent_, roots_);
  ASSERT_FALSE(up.has_value());
  // The message names the joined path, not the text given. It leads to <base>/tmp/outside, which
  // does not exist and is not outside_, but lies in no root either way.
  EXPECT_EQ(up.error(), "ffmpeg path escapes the allowed directories: " + (agent_ / "../outside").string());
}

// Before the agent folder exists its root stays as built, and a path inside
// it resolves to an ancestor outside every root.
TEST_F(GuardTree, MissingAgentFolderRefusesPathsInsideIt) {
  // Nothing creates this folder; agent_temp_dir only yields its path.
  const fs::path missing = process::agent_temp_dir(base_ / "fresh");
  const AllowedRoots roots = ffmpeg_allowed_roots(missing, std::nullopt);
  // Without an application data folder the agent folder is the one root, kept exactly as passed
  // in.
  ASSERT_EQ(roots, AllowedRoots{missing});
  const std::string path = (missing / "out.mp4").string();
  const auto judged = check_ffmpeg_arg_path(path, roots);
  ASSERT_FALSE(judged.has_value());
  EXPECT_EQ(judged.error(), "ffmpeg path escapes the allowed directories: " + path);
  // A plain relative name needs no resolving against the roots, so it passes even while the folder
  // is missing.
  EXPECT_TRUE(check_ffmpeg_arg_path("out.mp4", roots).has_value());
}

// Calls the filter scan by itself, so a text it accepts may still be refused by the value rule in
// a full command. Once a filter it knows is found, the values of its further options count too:
// "movie=in.mp4:f={O}/x" is refused for f. Quotes protect a colon, so '{O}/a:b' is one path and is
// not cut at ":".
TEST_F(GuardTree, FiltergraphScanTable) {
  const JudgeCase cases[] = {
      {"movie={A}/in.mp4,scale=2:2", nullptr},
      {"[in]movie={O}/in.mp4[m]", "{O}/in.mp4"},
      {"movie=x.mp4,amovie={O}/a.wav", "{O}/a.wav"},
      {"movie=x.mp4,movie={O}/y.mp4", "{O}/y.mp4"},
      {"moviemovie={O}/y.mp4", "{O}/y.mp4"},
      {"smovie={O}/y.mp4", nullptr},  // not one of the four filters; the value rule covers it
      {"movie='{O}/a:b'", "{O}/a:b"},
      {"movie=in.mp4:f={O}/x", "{O}/x"},
      {"subtitles=s.srt:force_style='Fontsize=24'", nullptr},
      {"ass={O}/s.ass", "{O}/s.ass"},
      {"movie", nullptr},
  };
  expect_judgements(cases, [&](std::string_view word) { return scan_filtergraph_paths(word, roots_); });
}

// Where a path may begin and end once quoting levels are off.
TEST_F(GuardTree, UnquotedPathTable) {
  // The reported path can be shorter than the text. "'{O}'/in.mp4" is reported up to the closing
  // quote, and "sub/../x" from the climbing part on. Dots alone are no climb, as "wait..." shows,
  // and a slash used for division begins no path when a word or blank stands beside it.
  const JudgeCase cases[] = {
      {"x=(w-text_w)/2:y=h/2", nullptr},
      {"text=1 / 3", nullptr},
      {"[f=mp4]{O}/x.mp4", nullptr},  // "]" begins no path
      {"{A}/new/folder/x.mp4", nullptr},
      {"{A}/in.mp4[m];[m]scale=2:2", nullptr},
      {"comment=wait...", nullptr},
      {"a:{O}", "{O}"},
      {"a=b|{O}/in.mp4", "{O}/in.mp4"},
      {"'{O}'/in.mp4", "{O}"},
      {"\\\\{O}", "{O}"},
      {"{A}/in.mp4:{O}/in.mp4", "{O}/in.mp4"},
      {"{A}/link/in.mp4", "{A}/link/in.mp4"},
      {"{A}'-evil'/x", "{A}'-evil"},  // the sibling {A}-evil lies outside
      {"fontsdir=\n..", ".."},
      {"sub/../x", "../x"},
  };
  expect_judgements(cases, [&](std::string_view text) { return check_unquoted_paths(text, roots_); });
}

TEST(FfmpegGuard, FilterOptions) {
  // A stream specifier may follow after a colon and may be empty, so "-filter:" still counts as
  // taking a graph.
  for (const char* word : {"-vf", "-af", "-lavfi", "-filter", "-filter_complex", "-filter:", "-filter:v:0"}) {
    EXPECT_TRUE(is_filter_option(word)) << word;
  }
  // The match is exact in case and in length. "-filter_complex_script" takes a file name where the
  // others take a graph, so it must not be judged as one.
  for (const char* word : {"-filters", "-filter_complex_script", "-VF", "vf", "-filter_", ""}) {
    EXPECT_FALSE(is_filter_option(word)) << word;
  }
}

TEST(FfmpegGuard, SplitTable) {
  struct Case {
    const char* text;
    Words words;
  };
  const Case cases[] = {
      {"a 'b c' \"d e\"", {"a", "b c", "d e"}},       {"'a'\"b\"c", {"abc"}},   {"a '' \"\"", {"a", "", ""}},
      {"a # comment 'unclosed\nb", {"a", "b"}},       {"a#b", {"a#b"}},         {"a\rb", {"a\rb"}},
      {"\"\\$\\`\\\"\\\\\\x\\\nz\"", {"$`\"\\\\xz"}}, {"'\\\"\n'", {"\\\"\n"}}, {"a\\ b c\\\nd", {"a b", "cd"}},
      {"\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto words = split_command_words(c.text);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, c.words);
  }
  // Each text ends inside an open quote or right after a backslash. In the last one the final
  // quote is escaped, so it does not close the word.
  for (const char* text : {"'open", "\"open", "\"a\\", "a\\", "a \"b\\\""}) {
    EXPECT_FALSE(split_command_words(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace zelvane::media_decode
