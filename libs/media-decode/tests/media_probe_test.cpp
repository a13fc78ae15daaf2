/*
 * Checks how ffprobe's JSON text becomes a frame rate, a chosen picture stream, a turn and a
 * duration, and how a file's path, size and modification time make a comparable key. The JSON is
 * built in memory by small string helpers, so ffprobe is not run; one test at the end writes a
 * real file. Most tests walk a table of named rows, and the trace in the loop names the failing
 * row. Parsers return either a value or an error text, so a test asserts which one it got before
 * reading it.
 */
#include "zelvane/media_decode/media_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::media_decode {
namespace {

namespace fs = std::filesystem;

// The comparison is exact, with no tolerance: "30000/1001" has to give the very double that
// dividing 30000.0 by 1001.0 gives. An empty optional equals only another empty one, so a refused
// rate cannot pass as 0.0.
TEST(ParseFrameRate, Table) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  // Blanks around the text and around each side of the slash are dropped, and each side may be a
  // decimal or have an exponent, so "1e3/1000" is 1000 / 1000 = 1. A rate must come out finite and
  // above zero: "0/1" and "-30/1" are refused although they divide cleanly, and "1e400/1" because
  // 1e400 is beyond the range of a double. Two slashes, or a slash with one side empty, give no
  // rate.
  const Case cases[] = {
      {"25", 25.0},
      {" 24 / 1 ", 24.0},
      {"30000/1001", 30000.0 / 1001.0},
      {"1e3/1000", 1.0},
      {"+30/1", 30.0},
      {"29.97", 29.97},
      {"\t60\n", 60.0},
      {"1/0", std::nullopt},
      {"1/1e-17", std::nullopt},  // denominator below machine epsilon
      {"-30/1", std::nullopt},
      {"0/1", std::nullopt},
      {"0/0", std::nullopt},
      {"N/A", std::nullopt},
      {"fast", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"30/", std::nullopt},
      {"/30", std::nullopt},
      {"inf", std::nullopt},
      {"1e400/1", std::nullopt},
      {"30/1/2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_frame_rate(c.text), c.want);
  }
}

// In a locale with a decimal comma, strtod and its kin stop at the point and would read "29.97" as
// 29. The parser must therefore not depend on the process locale.
TEST(ParseFrameRate, IgnoresCommaDecimalLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because a later setlocale call may overwrite the buffer that old points to.
  const std::string saved = old ? old : "C";
  // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  EXPECT_EQ(parse_frame_rate("29.97"), 29.97);
  // The locale belongs to the whole process, so it is put back for the tests that follow. The
  // check above is an EXPECT, which carries on after a failure and so still reaches this line.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// streams is the inside of the array, with objects already joined by commas. format is a whole
// member including its key, which lets a row pass "format":null or another set of fields. It must
// not be empty, since the comma before it is written regardless.
std::string report(const std::string& streams, const std::string& format = R"("format":{"duration":"10.5"})") {
  return R"({"streams":[)" + streams + "]," + format + "}";
}

const std::string kVideo = R"({"codec_type":"video","width":1280,"height":720,"r_frame_rate":"30/1"})";

TEST(ParseFfprobeJson, ReadsTheFirstVideoStream) {
  const std::string audio = R"({"codec_type":"audio","sample_rate":"48000","channels":2})";
  const std::string second = R"({"codec_type":"video","width":640,"height":360,"r_frame_rate":"25/1"})";
  auto probe = parse_ffprobe_json(report(audio + "," + kVideo + "," + second));
  ASSERT_TRUE(probe) << probe.error();
  // The fields not listed keep their defaults, so the equality below also fails if the parser sets
  // one of them without cause. The audio stream ahead is passed over and the 640x360 stream behind
  // is ignored.
  VideoProbe want{1280, 720, 30.0, 10.5, {}, {}};
  want.rate = "30/1";
  EXPECT_TRUE(*probe == want);
}

// What the decoder needs of the stream, from reports of the forms ffprobe
// writes for phones, screen recorders, cameras, stickers and music.
TEST(ParseFfprobeJson, TheStreamAndHowItIsDecoded) {
  // extra is pasted straight after the last value, so it is either empty or starts with its own
  // comma.
  const auto stream = [](const std::string& extra, std::string index = "0") {
    return R"({"index":)" + index + R"(,"codec_type":"video","width":1920,"height":1080,"r_frame_rate":"30/1",)" +
           R"("avg_frame_rate":"30/1")" + extra + "}";
  };
  // rows lands inside a JSON string. The \n in the raw literals below is a backslash and a letter,
  // which the JSON reader turns into a line break; a real line break there would be invalid JSON.
  const auto matrix = [](const char* rows, const char* rotation) {
    return std::string(R"(,"side_data_list":[{"side_data_type":"Display Matrix","displaymatrix":")") + rows +
           R"(","rotation":)" + rotation + "}]";
  };
  // The matrices ffmpeg writes for a display rotation of 90, 180 and 270 (its
  // "rotate" metadata), and a mirrored quarter turn.
  const char* k90 =
      R"(\n00000000:            0      -65536           0\n00000001:        65536           0           0\n00000002:            0           0  1073741824\n)";
  const char* k180 =
      R"(\n00000000:       -65536           0           0\n00000001:            0      -65536           0\n00000002:            0           0  1073741824\n)";
  const char* k270 =
      R"(\n00000000:            0       65536           0\n00000001:       -65536           0           0\n00000002:            0           0  1073741824\n)";
  // Differs from k270 only in the sign of the second row's first entry. The rows using the two
  // give the same rotation of -90 but expect different orientations, so the matrix has to be read
  // and the angle alone is not enough.
  const char* kMirrored =
      R"(\n00000000:            0       65536           0\n00000001:        65536           0           0\n00000002:            0           0  1073741824\n)";
  // Width and height are the sides after the turn: a quarter turn makes 1920x1080 into 1080x1920,
  // a half turn leaves it. The defaulted members describe an ordinary clip, so a row spells them
  // out only where it departs from that.
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t width, height;
    Orientation orientation;
    double fps;
    std::string rate;
    double duration = 10.5;
    std::uint32_t index = 0;
    bool alpha = false, still = false, imprecise = false;
    std::string decoder{};
  };
  const std::string mpegts = R"("format":{"format_name":"mpegts","duration":"10.5"})";
  // The signs of the two angle sources are opposite: a side data rotation of 90 is
  // counterclockwise, while a "rotate" tag of 90 is clockwise. An r_frame_rate of 90000/1 gives
  // way to the average, 1800000/60487 or about 29.76, yet 240/1 is kept where the average agrees
  // with it. A decimal rate is passed on with nine places. Stills (cover art, image2, png_pipe)
  // have no rate and a duration of 0 even when the report gives 0.04. An attached picture is used
  // only when no other video stream exists.
  const Case cases[] = {
      {"plain", report(stream("")), 1920, 1080, Orientation::upright, 30, "30/1"},
      {"display matrix 90", report(stream(matrix(k90, "90"))), 1080, 1920, Orientation::counterclockwise, 30, "30/1"},
      {"display matrix 180", report(stream(matrix(k180, "180"))), 1920, 1080, Orientation::half_turn, 30, "30/1"},
      {"display matrix 270", report(stream(matrix(k270, "-90"))), 1080, 1920, Orientation::clockwise, 30, "30/1"},
      {"mirrored quarter", report(stream(matrix(kMirrored, "-90"))), 1080, 1920, Orientation::counterclockwise_flipped,
       30, "30/1"},
      {"rotation without matrix", report(stream(matrix("", "-90"))), 1080, 1920, Orientation::clockwise, 30, "30/1"},
      {"odd angle stays", report(stream(matrix("", "30"))), 1920, 1080, Orientation::upright, 30, "30/1"},
      {"old rotate tag", report(stream(R"(,"tags":{"rotate":"90","language":"und"})")), 1080, 1920,
       Orientation::clockwise, 30, "30/1"},
      {"other side data", report(stream(R"(,"side_data_list":[{"side_data_type":"CPB properties","max_bitrate":0}])")),
       1920, 1080, Orientation::upright, 30, "30/1"},
      {"time base rate 90000",
       report(
           R"({"codec_type":"video","width":8,"height":8,"r_frame_rate":"90000/1","avg_frame_rate":"1800000/60487"})"),
       8, 8, Orientation::upright, 1800000.0 / 60487.0, "1800000/60487"},
      {"time base rate 600",
       report(R"({"codec_type":"video","width":8,"height":8,"r_frame_rate":"600/1","avg_frame_rate":"800/27"})"), 8, 8,
       Orientation::upright, 800.0 / 27.0, "800/27"},
      {"high real rate",
       report(R"({"codec_type":"video","width":8,"height":8,"r_frame_rate":"240/1","avg_frame_rate":"240/1"})"), 8, 8,
       Orientation::upright, 240, "240/1"},
      {"decimal rate", report(R"({"codec_type":"video","width":8,"height":8,"r_frame_rate":" 29.97 "})"), 8, 8,
       Orientation::upright, 29.97, "29.970000000"},
      {"cover art after audio",
       report(R"({"index":0,"codec_type":"audio"},{"index":1,"codec_type":"video","width":500,"height":500,)"
              R"("r_frame_rate":"90000/1","avg_frame_rate":"0/0","disposition":{"default":0,"attached_pic":1}})"),
       500, 500, Orientation::upright, 0, "", 0, 1, false, true},
      {"video before its cover",
       report(R"({"index":0,"codec_type":"video","width":500,"height":500,"disposition":{"attached_pic":1}},)" +
              stream("", "1")),
       1920, 1080, Orientation::upright, 30, "30/1", 10.5, 1},
      {"a photo", report(stream(""), R"("format":{"format_name":"image2","duration":"0.040000"})"), 1920, 1080,
       Orientation::upright, 0, "", 0, 0, false, true},
      {"a piped picture", report(stream(""), R"("format":{"format_name":"png_pipe"})"), 1920, 1080,
       Orientation::upright, 0, "", 0, 0, false, true},
      {"vp9 with alpha", report(stream(R"(,"codec_name":"vp9","pix_fmt":"yuv420p","tags":{"alpha_mode":"1"})")), 1920,
       1080, Orientation::upright, 30, "30/1", 10.5, 0, true, false, false, "libvpx-vp9"},
      {"vp8 with alpha", report(stream(R"(,"codec_name":"vp8","tags":{"alpha_mode":"1"})")), 1920, 1080,
       Orientation::upright, 30, "30/1", 10.5, 0, true, false, false, "libvpx"},
      {"vp9 without", report(stream(R"(,"codec_name":"vp9","pix_fmt":"yuv420p")")), 1920, 1080, Orientation::upright,
       30, "30/1"},
      {"prores 4444", report(stream(R"(,"pix_fmt":"yuva444p12le")")), 1920, 1080, Orientation::upright, 30, "30/1",
       10.5, 0, true},
      {"gif", report(stream(R"(,"pix_fmt":"bgra")")), 1920, 1080, Orientation::upright, 30, "30/1", 10.5, 0, true},
      {"png in mov", report(stream(R"(,"pix_fmt":"rgba")")), 1920, 1080, Orientation::upright, 30, "30/1", 10.5, 0,
       true},
      {"transport stream", report(stream(""), mpegts), 1920, 1080, Orientation::upright, 30, "30/1", 10.5, 0, false,
       false, true},
      {"mp4", report(stream(""), R"("format":{"format_name":"mov,mp4,m4a,3gp,3g2,mj2","duration":"10.5"})"), 1920, 1080,
       Orientation::upright, 30, "30/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = parse_ffprobe_json(c.text);
    // An ASSERT, because the lines below read through probe; a failure ends the test and leaves
    // the later rows unrun.
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->width, c.width);
    EXPECT_EQ(probe->height, c.height);
    EXPECT_EQ(probe->orientation, c.orientation);
    // Allows a few units in the last place, unlike the exact checks around it, since several rates
    // are quotients such as 800/27.
    EXPECT_DOUBLE_EQ(probe->fps, c.fps);
    EXPECT_EQ(probe->rate, c.rate);
    EXPECT_EQ(probe->duration, c.duration);
    EXPECT_EQ(probe->stream_index, c.index);
    EXPECT_EQ(probe->alpha, c.alpha);
    EXPECT_EQ(probe->still, c.still);
    EXPECT_EQ(probe->imprecise_seek, c.imprecise);
    // A decoder is named only for the VP8 and VP9 rows whose alpha_mode tag is "1". Their pixel
    // format does not show the alpha, as the yuv420p row tells, so the tag has to be read.
    EXPECT_EQ(probe->decoder, c.decoder);
  }
}

// A photo's orientation tag is on its decoded frame only, as ffprobe's frame report shows it.
TEST(ParseFfprobeJson, AStillsTurnFromItsFrame) {
  const auto frames = [](const std::string& side) { return R"({"frames":[{"side_data_list":[)" + side + "]}]}"; };
  // The same matrix text as k270 above, but under the side data type that frame reports use, "3x3
  // displaymatrix" instead of "Display Matrix".
  const std::string tag6 =
      R"({"side_data_type":"3x3 displaymatrix","displaymatrix":"\n00000000:            0       65536           0\n00000001:       -65536           0           0\n00000002:            0           0  1073741824\n","rotation":-90})";
  struct Case {
    const char* name;
    std::string text;
    Orientation turn;
  };
  // A report without a frame, or without a matrix or rotation, means upright and is not an error.
  // Only text that fails to parse is refused, as checked after the loop.
  const Case cases[] = {
      {"orientation 6", frames(tag6), Orientation::clockwise},
      {"rotation only", frames(R"({"side_data_type":"3x3 displaymatrix","rotation":180})"), Orientation::half_turn},
      {"other side data", frames(R"({"side_data_type":"ICC profile"})"), Orientation::upright},
      {"no frame", R"({"frames":[]})", Orientation::upright},
      {"empty report", "{}", Orientation::upright},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto turn = parse_ffprobe_frame_turn(c.text);
    ASSERT_TRUE(turn) << turn.error();
    EXPECT_EQ(*turn, c.turn);
  }
  EXPECT_FALSE(parse_ffprobe_frame_turn("not json"));

  // turn_probe sets the orientation and does not add to the earlier one. It swaps the sides only
  // when the picture changes between lying along its axes and being a quarter turned: 4000x3000
  // becomes 3000x4000 for clockwise, stays so for counterclockwise, and returns to 4000x3000 for
  // the half turn.
  VideoProbe photo;
  photo.width = 4000;
  photo.height = 3000;
  turn_probe(photo, Orientation::clockwise);
  EXPECT_EQ(photo.width, 3000u);
  EXPECT_EQ(photo.height, 4000u);
  turn_probe(photo, Orientation::counterclockwise);  // still a quarter turn: the sides stay
  EXPECT_EQ(photo.width, 3000u);
  turn_probe(photo, Orientation::half_turn);
  EXPECT_EQ(photo.width, 4000u);
  EXPECT_EQ(photo.orientation, Orientation::half_turn);
}

TEST(ParseFfprobeJson, RatesAndDurations) {
  struct Case {
    const char* name;
    std::string text;
    double fps;
    double duration;
  };
  const std::string zero_rate =
      R"({"codec_type":"video","width":2,"height":2,"r_frame_rate":"0/0","avg_frame_rate":"30000/1001"})";
  const std::string no_rate =
      R"({"codec_type":"video","width":2,"height":2,"r_frame_rate":"N/A","avg_frame_rate":"0/0"})";
  // A missing or unusable rate or duration becomes 0.0 and does not fail the probe, so callers
  // must be ready for zero. A negative duration is a finite number and passes through as -2.
  const Case cases[] = {
      {"avg rate when r is 0/0", report(zero_rate), 29.97002997002997, 10.5},
      {"no usable rate", report(no_rate), 0.0, 10.5},
      {"duration N/A", report(kVideo, R"("format":{"duration":"N/A"})"), 30.0, 0.0},
      {"duration inf", report(kVideo, R"("format":{"duration":"inf"})"), 30.0, 0.0},
      {"duration padded", report(kVideo, R"("format":{"duration":" 3.25 "})"), 30.0, 3.25},
      {"negative duration", report(kVideo, R"("format":{"duration":"-2"})"), 30.0, -2.0},
      {"format null", report(kVideo, R"("format":null)"), 30.0, 0.0},
      {"no format", R"({"streams":[)" + kVideo + "]}", 30.0, 0.0},
      {"format without duration", report(kVideo, R"("format":{"size":"12"})"), 30.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = parse_ffprobe_json(c.text);
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(probe->fps, c.fps);
    EXPECT_EQ(probe->duration, c.duration);
  }
}

TEST(ParseFfprobeJson, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // The messages are compared whole, so rewording one breaks its row. 4294967296 is 2^32, one more
  // than a 32-bit side can hold; 18446744073709551615 is 2^64 - 1, which still reads as a u64 and
  // so reaches the range check. A missing height counts as zero. A first video stream of 0x0 is
  // refused even though a good one follows it.
  const Case cases[] = {
      {"audio only", report(R"({"codec_type":"audio"})"), "ffprobe JSON has no video stream"},
      {"no streams", "{}", "ffprobe JSON has no video stream"},
      {"codec type case", report(R"({"codec_type":"Video","width":2,"height":2})"), "ffprobe JSON has no video stream"},
      {"first video stream 0x0", report(R"({"codec_type":"video","width":0,"height":0},)" + kVideo),
       "video stream has zero width or height"},
      {"width out of range", report(R"({"codec_type":"video","width":4294967296,"height":2})"),
       "video stream width out of range: 4294967296"},
      {"height out of range", report(R"({"codec_type":"video","width":2,"height":18446744073709551615})"),
       "video stream height out of range: 18446744073709551615"},
      {"no height", report(R"({"codec_type":"video","width":2})"), "video stream has zero width or height"},
      {"duplicate width", report(R"({"codec_type":"video","width":2,"width":3,"height":2})"),
       "invalid ffprobe JSON: duplicate field `width`"},
      {"duplicate streams", R"({"streams":[],"streams":[]})", "invalid ffprobe JSON: duplicate field `streams`"},
      {"width as text", report(R"({"codec_type":"video","width":"2","height":2})"),
       "invalid ffprobe JSON: invalid type: string \"2\", expected u64"},
      {"negative width", report(R"({"codec_type":"video","width":-2,"height":2})"),
       "invalid ffprobe JSON: invalid value: integer `-2`, expected u64"},
      {"fractional width", report(R"({"codec_type":"video","width":2.5,"height":2})"),
       "invalid ffprobe JSON: invalid type: floating point `2.5`, expected u64"},
      {"rate as number", report(R"({"codec_type":"video","width":2,"height":2,"r_frame_rate":30})"),
       "invalid ffprobe JSON: invalid type: integer `30`, expected a string"},
      {"duration as number", report(kVideo, R"("format":{"duration":10})"),
       "invalid ffprobe JSON: invalid type: integer `10`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = parse_ffprobe_json(c.text);
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error(), c.message);
  }
  // For JSON cut short only the prefix is compared, which leaves the parser's own wording after it
  // free to change.
  const auto broken = parse_ffprobe_json("{\"streams\":[");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("invalid ffprobe JSON: ")) << broken.error();
}

// The whole report: every stream as written, in order, beside the picture
// that parse_ffprobe_json chooses from the same reading.
TEST(ReadFfprobeReport, EveryStreamBesideTheChosenPicture) {
  // The cover has a usable size but is an attached picture, so the choice falls on the 0x0 stream
  // and fails. There is no falling back to the cover.
  const std::string streams = R"({"codec_type":"audio"},)"
                              R"({"codec_type":"video","width":600,"height":600,"disposition":{"attached_pic":1}},)"
                              R"({"codec_type":"video","width":0,"height":0,"avg_frame_rate":"25/1"})";
  auto read = read_ffprobe_report(report(streams, R"("format":{"duration":" 180.5 "})"));
  // Fields the report leaves out become 0, an empty string or false, and a stream of no use as a
  // picture is still listed.
  ASSERT_TRUE(read) << read.error();
  // codec_type, width, height, r_frame_rate, avg_frame_rate, attached_picture
  const std::vector<ReportStream> expected{
      {"audio", 0, 0, "", "", false},
      {"video", 600, 600, "", "", true},
      {"video", 0, 0, "", "25/1", false},
  };
  EXPECT_EQ(read->streams, expected);
  EXPECT_EQ(read->duration, 180.5);
  // Errors come on two levels: the read succeeds with its streams and duration, while video holds
  // its own error. Testing read alone does not show that there is a picture.
  ASSERT_FALSE(read->video);
  EXPECT_EQ(read->video.error(), "video stream has zero width or height");

  struct Case {
    const char* name;
    std::string format;
    std::optional<double> duration;
  };
  // Here an absent or unusable duration is an empty optional, distinct from a stated 0.0.
  // VideoProbe has 0.0 for both.
  const Case durations[] = {
      {"no format", "", std::nullopt},
      {"not given", R"("format":{})", std::nullopt},
      {"N/A", R"("format":{"duration":"N/A"})", std::nullopt},
      {"infinite", R"("format":{"duration":"inf"})", std::nullopt},
      {"zero", R"("format":{"duration":"0.000000"})", 0.0},
  };
  for (const auto& c : durations) {
    SCOPED_TRACE(c.name);
    // An empty format stands for leaving the member out. Passing it to report() would leave a
    // comma after the array, which is not valid JSON.
    const std::string text = c.format.empty() ? R"({"streams":[)" + kVideo + "]}" : report(kVideo, c.format);
    auto got = read_ffprobe_report(text);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->duration, c.duration);
    ASSERT_TRUE(got->video) << got->video.error();
    EXPECT_EQ(*got->video, parse_ffprobe_json(text).value());
  }

  // A duplicate field spoils the whole read, unlike the zero size above, which spoils only the
  // picture.
  const auto refused = read_ffprobe_report(report(R"({"codec_type":"video","width":2,"width":3,"height":2})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid ffprobe JSON: duplicate field `width`");
}

TEST(MediaFileKey, PathsCompareByComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Repeated slashes, a "." inside the path and a trailing slash make no difference. A leading
  // "./" on a relative path does, ".." is not resolved, letter case counts, and a backslash is an
  // ordinary character.
  const Case cases[] = {
      {"/m/clip.mp4", "/m/clip.mp4", true},       {"/m//clip.mp4", "/m/clip.mp4", true},
      {"/m/./clip.mp4", "/m/clip.mp4", true},     {"/./m/clip.mp4", "/m/clip.mp4", true},
      {"m/clip.mp4/", "m/clip.mp4", true},        {"./clip.mp4", "clip.mp4", false},
      {"/m/../m/clip.mp4", "/m/clip.mp4", false}, {"/M/clip.mp4", "/m/clip.mp4", false},
      {"/m\\clip.mp4", "/m/clip.mp4", false},     {"m/clip.mp4", "/m/clip.mp4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // Both keys get the same two numbers, so only the paths can make them differ.
    const MediaFileKey a(c.a, 7, 9);
    const MediaFileKey b(c.b, 7, 9);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a.same_path(b), c.equal);
    // Equal keys must hash alike or a hashed lookup would miss them. Unequal keys may share a
    // hash, so nothing is asked of them.
    if (c.equal) {
      EXPECT_EQ(a.hash(), b.hash());
    }
  }
  // Either number alone makes keys unequal, while same_path disregards both. That tells a changed
  // file from a different one.
  EXPECT_NE(MediaFileKey("/a", 7, 9), MediaFileKey("/a", 8, 9));
  EXPECT_NE(MediaFileKey("/a", 7, 9), MediaFileKey("/a", 7, 10));
  EXPECT_TRUE(MediaFileKey("/a", 7, 9).same_path(MediaFileKey("/a", 8, 10)));
}

TEST(MediaFileKey, FromTheFileSystem) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("zelvane-key-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "clip.bin";
  // The stream is a temporary, destroyed at the end of this statement, so the five bytes are
  // flushed and the file closed before stat looks at it.
  std::ofstream(file) << "12345";
  struct stat st {};
  // The modification time is not known beforehand, so the test takes its expected value from its
  // own stat call.
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  auto key = media_file_key(file);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->size(), 5u);
  EXPECT_EQ(key->mtime_secs(), static_cast<std::uint64_t>(st.st_mtim.tv_sec));
  EXPECT_EQ(key->path(), file);

  // The directory exists, so the failure is about the file alone, and the message must carry its
  // path and the system's error text.
  const auto missing = media_file_key(dir / "none.mp4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot stat " + (dir / "none.mp4").string() + ": No such file or directory");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zelvane::media_decode
