#include "zelvane/process/stream_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zelvane/process/process.h"

namespace zelvane::process {
namespace {

using Lines = std::vector<std::string>;

// A pipe holding `bytes`, its writing end closed: the reading end.
int pipe_with(std::string_view bytes) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(ends[1]);
  return ends[0];
}

Lines lines_of(std::string_view bytes, bool keep_last_cr = false) {
  Lines out;
  EXPECT_TRUE(read_lines(
      pipe_with(bytes),
      [&out](std::string_view line) {
        out.emplace_back(line);
        return true;
      },
      keep_last_cr));
  return out;
}

TEST(StreamLines, LineFeedsEndLinesAndOneCarriageReturnBeforeThemGoes) {
  struct Row {
    std::string_view bytes;
    bool keep_last_cr;
    Lines lines;
  };
  const Row rows[] = {
      {"", false, {}},
      {"\n", false, {""}},
      {"a\nb\r\nc", false, {"a", "b", "c"}},
      {"a\r\r\n\rb\n", false, {"a\r", "\rb"}},
      {"tail\r", false, {"tail"}},
      {"tail\r", true, {"tail\r"}},
      {"x\r\ntail\r", true, {"x", "tail\r"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(row.bytes)));
    EXPECT_EQ(lines_of(row.bytes, row.keep_last_cr), row.lines);
  }
}

TEST(StreamLines, ASinkThatRefusesStopsTheLines) {
  Lines seen;
  EXPECT_FALSE(read_lines(pipe_with("one\ntwo\nthree"), [&seen](std::string_view line) {
    seen.emplace_back(line);
    return line != "two";
  }));
  EXPECT_EQ(seen, (Lines{"one", "two"}));
}

// A failed read ends the stream without its last, unfinished line: what came
// before it is not taken for the whole output.
TEST(StreamLines, AReadFailureIsNotTheEndOfTheStream) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Lines seen;
  // Reading the pipe's writing end fails at once.
  EXPECT_FALSE(read_lines(ends[1], [&seen](std::string_view line) {
    seen.emplace_back(line);
    return true;
  }));
  EXPECT_TRUE(seen.empty());
  ::close(ends[0]);
}

TEST(StreamLines, TheTailKeepsTheLastBytes) {
  TailBuffer exact(4);
  exact.append("abc");
  EXPECT_FALSE(exact.cut());
  exact.append("defg");
  EXPECT_EQ(exact.text(), "defg");
  EXPECT_TRUE(exact.cut());

  TailBuffer slack(4, 4);
  slack.append("abcdefgh");
  EXPECT_EQ(slack.text(), "abcdefgh");
  slack.append("i");
  EXPECT_EQ(slack.text(), "fghi");

  std::string many(30000, 'x');  // within what a pipe holds unread
  many += "end";
  EXPECT_EQ(read_tail(pipe_with(many), 3), "end");
}

// capture_child hands lines of both streams to their sinks and keeps the tail
// of standard error when asked, the child drained either way.
TEST(StreamLines, ACapturedChildsLinesAndTail) {
  SpawnRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", "printf 'p1\\np2\\r\\nlast'; printf 'e1\\ne2' >&2"};
  request.stdout_mode = OutputMode::Pipe;
  request.stderr_mode = OutputMode::Pipe;
  Lines out, err;
  CaptureOptions lines;
  lines.stdout_lines = [&out](std::string_view line) {
    out.emplace_back(line);
    return true;
  };
  lines.stderr_lines = [&err](std::string_view line) {
    err.emplace_back(line);
    return false;  // no more lines, the stream still read
  };
  auto run = run_and_capture(request, lines);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->status.success());
  EXPECT_EQ(out, (Lines{"p1", "p2", "last"}));
  EXPECT_EQ(err, (Lines{"e1"}));
  EXPECT_TRUE(run->out.empty());
  EXPECT_TRUE(run->read_error.empty());

  request.args = {"-c", "head -c 5000 /dev/zero | tr '\\0' a >&2; printf 'bcd' >&2"};
  CaptureOptions tail;
  tail.stderr_tail = 1000;
  run = run_and_capture(request, tail);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->err_cut);
  EXPECT_GE(run->err.size(), 1000u);
  EXPECT_LE(run->err.size(), 2000u);
  EXPECT_TRUE(run->err.ends_with("abcd"));
}

}  // namespace
}  // namespace zelvane::process
