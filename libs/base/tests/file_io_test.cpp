/*
 * Exercises atomic file replacement, whole and bounded reads, the recognition and removal of
 * leftover temporaries, and a write loop that resumes after short writes. The fixture gives its
 * tests an empty folder, which they fill and then inspect or count. The write loop needs no real
 * descriptor: a fake writer stands in for the system call and keeps its state in globals, which
 * the test must set before calling.
 */
#include "zelvane/base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using zelvane::base::read_to_end;
using zelvane::base::read_whole_file;
using zelvane::base::write_file_atomically;

namespace {

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("zelvane-file-io-" + std::to_string(::getpid()));
    // A process killed before TearDown leaves its folder behind, and a later one may get the same
    // id; old files would upset the counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Counts direct children, hidden ones included, so a temporary left beside the target shows up.
  // A folder counts as one, whatever it holds.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

TEST_F(FileIo, ReplacesWholeContentAndLeavesNoSibling) {
  const fs::path file = dir_ / "state.json";
  ASSERT_TRUE(write_file_atomically(file, "a much longer first version"));
  // The second text is shorter on purpose: writing over the old bytes without truncating would
  // leave the tail of the first version.
  ASSERT_TRUE(write_file_atomically(file, "short"));
  EXPECT_EQ(read_whole_file(file).value(), "short");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FileIo, ReplacesALinkInsteadOfWritingThroughIt) {
  const fs::path outside = dir_ / "outside.txt";
  { std::ofstream(outside) << "keep"; }
  const fs::path file = dir_ / "state.json";
  fs::create_symlink(outside, file);
  // Opening the path for writing would follow the link and overwrite outside.txt. The link's own
  // directory entry has to be replaced instead.
  ASSERT_TRUE(write_file_atomically(file, "new"));
  EXPECT_EQ(read_whole_file(outside).value(), "keep");
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(read_whole_file(file).value(), "new");
}

TEST(Leftovers, TheOwnerOfATemporaryName) {
  using zelvane::base::temporary_owner;
  // The accepted form is a dot, a non-empty name, a dot, the kind, then a process id above zero
  // and a number, joined by hyphens. So ".a.tmp-7-12" belongs to 7, while an empty id, an id of 0
  // or the trailing x of "0x" gives nullopt.
  const struct {
    const char* name;
    const char* kind;
    std::optional<long> owner;
  } rows[] = {
      {".config.json.tmp-42-0", "tmp", 42},
      {".a.tmp-7-12", "tmp", 7},
      {".x.tmp-1-2.tmp-9-3", "tmp", 9},  // the last mark counts
      {".models.staging-5-1", "staging", 5},
      {".models.staging-5-1", "tmp", std::nullopt},
      {"config.json.tmp-42-0", "tmp", std::nullopt},  // not hidden
      {"..tmp-42-0", "tmp", std::nullopt},            // no NAME
      {".a.tmp-42", "tmp", std::nullopt},
      {".a.tmp--0", "tmp", std::nullopt},
      {".a.tmp-0-0", "tmp", std::nullopt},
      {".a.tmp-42-0x", "tmp", std::nullopt},
      {".a.tmp-x-0", "tmp", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(temporary_owner(row.name, row.kind), row.owner);
  }
}

TEST_F(FileIo, OnlyTheTemporariesOfEndedRunsAreRemoved) {
  const pid_t ended = ::fork();
  // _exit skips the exit handlers and buffered output inherited from the parent, which would
  // otherwise run or be printed twice.
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  // Until it is reaped, an ended child keeps its process id and still looks present to a signal-0
  // probe.
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const auto temp = [](long pid, int n) { return ".config.json.tmp-" + std::to_string(pid) + "-" + std::to_string(n); };
  // A name bearing the running process's own id is expected to go too, not just those of ended
  // ones.
  const std::string gone[] = {temp(ended, 0), temp(::getpid(), 3)};
  // Process 1 is there as long as the system runs, so its temporary has a live owner. The last
  // name has no numeric owner at all.
  const std::string kept[] = {temp(1, 0), "config.json", ".config.json.tmp-x-0"};
  for (const auto& name : gone) std::ofstream(dir_ / name) << "half";
  for (const auto& name : kept) std::ofstream(dir_ / name) << "kept";
  fs::create_directory(dir_ / temp(ended, 1));               // a folder is not ours
  fs::create_symlink("config.json", dir_ / temp(ended, 2));  // nor is a link
  EXPECT_EQ(zelvane::base::remove_stale_temporaries(dir_), 2u);
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::is_directory(dir_ / temp(ended, 1)));
  EXPECT_TRUE(fs::is_symlink(dir_ / temp(ended, 2)));
  // A missing folder means nothing to remove, not a failure.
  EXPECT_EQ(zelvane::base::remove_stale_temporaries(dir_ / "missing"), 0u);
}

TEST_F(FileIo, FailureLeavesTargetUntouched) {
  const fs::path file = dir_ / "state.json";
  ASSERT_TRUE(write_file_atomically(file, "old"));
  // A folder standing where the file should be cannot be replaced by a file.
  const fs::path folder = dir_ / "taken";
  fs::create_directories(folder / "inner");
  EXPECT_FALSE(write_file_atomically(folder, "x"));
  // The missing parent folder is not created on the way.
  EXPECT_FALSE(write_file_atomically(dir_ / "missing" / "f", "x"));
  EXPECT_EQ(read_whole_file(file).value(), "old");
  // The two are state.json and taken; a temporary left by a failed write would be a third.
  EXPECT_EQ(entries(), 2u);
}

TEST_F(FileIo, ReadToEndTellsAReadErrorFromTheEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string text(200000, 'p');  // more than a pipe holds and than one read takes
  // The write blocks until the reader drains the pipe, so doing both on one thread would deadlock.
  // The reader in turn sees the end only once the writer closes its descriptor.
  std::thread writer([&] {
    EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
  });
  EXPECT_EQ(read_to_end(ends[0]).value(), text);
  writer.join();
  ::close(ends[0]);

  // Descriptors whose reads fail at once, as a pipe's output end does.
  const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(read_to_end(folder).error(), "Is a directory");
  ::close(folder);
  ASSERT_EQ(::pipe(ends), 0);
  // The descriptor is open, but for writing only, so the read itself fails with EBADF.
  EXPECT_EQ(read_to_end(ends[1]).error(), "Bad file descriptor");
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST_F(FileIo, PrefixReadsAtMostTheAskedBytes) {
  const fs::path file = dir_ / "big.bin";
  const std::string bytes(100000, 'x');  // more than one read's buffer
  ASSERT_TRUE(write_file_atomically(file, bytes));
  EXPECT_EQ(zelvane::base::read_file_prefix(file, 70000).value(), bytes.substr(0, 70000));
  // Asking for zero bytes succeeds with an empty text, which differs from the error a folder gives
  // below.
  EXPECT_EQ(zelvane::base::read_file_prefix(file, 0).value(), "");
  // A limit beyond the file's size is no error; the result is just shorter than asked.
  EXPECT_EQ(zelvane::base::read_file_prefix(file, 200000).value(), bytes);
  EXPECT_FALSE(zelvane::base::read_file_prefix(dir_, 10));
}

TEST_F(FileIo, ReadRefusesWhatIsNotARegularFile) {
  EXPECT_FALSE(read_whole_file(dir_));
  EXPECT_FALSE(read_whole_file(dir_ / "absent"));
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nobody has this FIFO open for writing, so a plain blocking open for reading would hang the
  // test rather than fail it.
  const auto read = read_whole_file(fifo);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "not a regular file");
}

TEST_F(FileIo, RegularFileExistsFollowsLinksAndRefusesTheRest) {
  ASSERT_TRUE(write_file_atomically(dir_ / "file", "x"));
  // Relative targets resolve against the link's own folder, not the working directory.
  fs::create_symlink("file", dir_ / "to-file");
  fs::create_symlink("absent", dir_ / "dangling");
  fs::create_symlink(".", dir_ / "to-folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"file", true},  {"to-file", true}, {"dangling", false},   {"to-folder", false},
      {"fifo", false}, {"absent", false}, {"file/below", false},
  };
  // In "file/below" a regular file stands where a folder is needed; the lookup error must come out
  // as false, like a plain absence.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zelvane::base::regular_file_exists(dir_ / c.name), c.exists);
  }
  EXPECT_FALSE(zelvane::base::regular_file_exists(dir_));
}

}  // namespace

namespace {
// Takes at most three bytes a call, then nothing once `budget` is spent.
std::string g_taken;
// Bytes the fake will still accept, summed over calls.
std::size_t g_budget = 0;
// Calls still to fail with EINTR before bytes are taken again.
int g_interrupts = 0;
// Interrupts come first and use up no budget. With the budget spent it returns 0 without setting
// errno, so the caller must treat 0 as a stall or loop forever.
ssize_t stingy_write(int, const void* data, std::size_t size) {
  if (g_interrupts > 0) {
    --g_interrupts;
    errno = EINTR;
    return -1;
  }
  const std::size_t n = std::min({size, std::size_t{3}, g_budget});
  g_taken.append(static_cast<const char*>(data), n);
  g_budget -= n;
  return static_cast<ssize_t>(n);
}
}  // namespace

TEST(WriteAll, ShortWritesAndInterruptsAreResumedAndAStallFails) {
  g_taken.clear();
  g_budget = 100;
  g_interrupts = 2;
  // The fake ignores the descriptor, so -1 will do. Two interrupts are followed by writes of 3, 3,
  // 3 and 2 bytes.
  ASSERT_TRUE(zelvane::base::write_all(-1, "eleven byte", &stingy_write));
  EXPECT_EQ(g_taken, "eleven byte");

  g_taken.clear();
  // The fake takes "ele", then "v", then nothing. The four bytes already taken are not undone by
  // the failure.
  g_budget = 4;
  const auto stalled = zelvane::base::write_all(-1, "eleven byte", &stingy_write);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "write made no progress");
  EXPECT_EQ(g_taken, "elev");
}
