/*
 * Tests how files on disk are served to pages: which paths the scope admits, how byte ranges are
 * parsed and cut, and how paths turn into addresses and back. The fixture builds a fresh temporary
 * folder tree and a scope that covers only its data folder. Its tests send requests through the
 * same address encoding that pages use and look at status, headers and body. The plain tests at
 * the end call the range, pattern and address functions directly.
 */
#include "zelvane/app_context/local_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "zelvane/app_context/content_type.h"

namespace zelvane::app_context {
namespace {

namespace fs = std::filesystem;

class LocalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/zelvane-local-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    data = root / "data" / "com.zelvane.desktop";
    fs::create_directories(data / "projects" / "p1" / "media" / "a" / "b");
    fs::create_directories(root / "Videos" / "trip");
    // The contents start with real file signatures, since the content type may be judged from the
    // bytes.
    write(data / "direct.png", "\x89PNG\r\n\x1A\nrest");
    write(data / "projects" / "p1" / "media" / "a" / "b" / "deep.mp3", "ID3....");
    write(data / ".hidden.json", "{}");
    // The length is given because the text starts with zero bytes, which would otherwise end it at
    // once: 4 size bytes and 12 more make 16. The literal is split because the f of ftyp is a hex
    // digit and would be read as part of \x18.
    write(root / "Videos" / "trip" / "clip.mp4", std::string("\0\0\0\x18"
                                                             "ftypisom....",
                                                             16));
    scope = std::make_unique<LocalFileScope>(std::vector<std::string>{escape_pattern(data.string()) + "/**"});
  }
  void TearDown() override { fs::remove_all(root); }

  // The stream is a temporary, so the file is flushed and closed by the end of the statement and
  // can be read right after.
  static void write(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

  SchemeAnswer get(const fs::path& path, std::optional<std::string_view> range = std::nullopt,
                   std::string_view method = "GET") const {
    const std::string url = local_file_url(path.string());
    // Without a range argument the request carries none and asks for the whole file.
    return answer_local_file(*scope, {method, url, range});
  }

  fs::path root, data;
  std::unique_ptr<LocalFileScope> scope;
};

TEST_F(LocalFiles, ScopeServesTheDataFolderAtAnyDepthAndNothingElse) {
  // Covers a direct child, a deeply nested file and a name with a leading dot.
  for (const auto& path : {data / "direct.png", data / "projects/p1/media/a/b/deep.mp3", data / ".hidden.json"}) {
    SCOPED_TRACE(path);
    const SchemeAnswer answer = get(path);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.size(), fs::file_size(path));
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(fs::file_size(path)));
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), kPageOrigin);
  }
  EXPECT_EQ(get(data / "direct.png").header("Content-Type"), "image/png");
  EXPECT_EQ(get(data / ".hidden.json").header("Content-Type"), "application/json");

  const fs::path outside = root / "Videos" / "trip" / "clip.mp4";
  struct Refused {
    std::string path;
    int status;
  };
  // A path outside the scope gets 403, while a missing file gets 404 only inside it. The zero byte
  // is added as a one-character string because a literal would stop there; such a path is refused
  // although the part before the zero names a real file.
  const Refused refused[] = {
      {outside.string(), 403},
      {(data / "projects" / ".." / "direct.png").string(), 403},               // ".." never passes, even inside
      {(root / "data" / "COM.ZELVANE.DESKTOP" / "direct.png").string(), 403},  // letter case matters here
      {(data / "missing.png").string(), 404},
      {"relative/path.png", 403},
      {(data / "direct.png").string() + std::string(1, '\0') + "x", 403},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    const SchemeAnswer answer = answer_local_file(*scope, {"GET", local_file_url(r.path), std::nullopt});
    EXPECT_EQ(answer.status, r.status);
    EXPECT_TRUE(answer.body.empty());
  }

  // A folder picked in the open dialog opens everything below it; a picked file only itself.
  scope->allow_file(root / "Videos" / "trip" / "clip.mp4");
  EXPECT_EQ(get(outside).status, 200);
  EXPECT_EQ(get(outside).header("Content-Type"), "video/mp4");
  // A sibling of the picked file, created after the pick; it stays closed until the folder is
  // opened.
  write(root / "Videos" / "trip" / "other.mp4", "x");
  EXPECT_EQ(get(root / "Videos" / "trip" / "other.mp4").status, 403);
  scope->allow_folder(root / "Videos", true);
  EXPECT_EQ(get(root / "Videos" / "trip" / "other.mp4").status, 200);
  // A fresh scope (a restart) is back to the data folder.
  const LocalFileScope fresh({escape_pattern(data.string()) + "/**"});
  // Grants live in the scope object, so a new one knows nothing of those made above.
  EXPECT_EQ(answer_local_file(fresh, {"GET", local_file_url(outside.string()), std::nullopt}).status, 403);
}

TEST_F(LocalFiles, SymbolicLinksCountAsTheirTargets) {
  // Its own path lies in the data folder, but the target does not, so it is refused. The second
  // link is the reverse case: the path is outside, the target inside, and it is served.
  fs::create_symlink(root / "Videos" / "trip" / "clip.mp4", data / "link-out.mp4");
  fs::create_symlink(data / "direct.png", root / "Videos" / "link-in.png");
  EXPECT_EQ(get(data / "link-out.mp4").status, 403);
  EXPECT_EQ(get(root / "Videos" / "link-in.png").status, 200);
}

TEST_F(LocalFiles, NoPermissionIsForbidden) {
  // Root ignores the file mode, so the 403 below could not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  const fs::path locked = data / "locked.bin";
  write(locked, "secret");
  // TearDown can still delete the file, since removal depends on the folder's permissions and not
  // on the file's.
  fs::permissions(locked, fs::perms::none);
  EXPECT_EQ(get(locked).status, 403);
}

TEST_F(LocalFiles, RangesOfALargeFile) {
  const fs::path big = data / "big.mp4";
  {
    std::ofstream out(big, std::ios::binary);
    // 12 bytes, with the length given because of the leading zeros, enough to mark the file as a
    // video.
    out << std::string(
        "\0\0\0\x18"
        "ftypisom",
        12);
  }
  // Extends the file with zeros to 50 million bytes without writing them one by one.
  fs::resize_file(big, 50'000'000);

  const SchemeAnswer open_end = get(big, "bytes=0-");
  EXPECT_EQ(open_end.status, 206);
  // A range answer carries at most 1024000 bytes, so an open end starting at 0 stops at 1023999.
  // The number after the slash is still the full size, which tells the player where to go on.
  EXPECT_EQ(open_end.header("Content-Range"), "bytes 0-1023999/50000000");
  EXPECT_EQ(open_end.header("Content-Length"), "1024000");
  EXPECT_EQ(open_end.body.size(), 1'024'000u);
  EXPECT_EQ(open_end.header("Accept-Ranges"), "bytes");
  EXPECT_EQ(open_end.header("Access-Control-Expose-Headers"), "content-range");
  EXPECT_EQ(open_end.header("Content-Type"), "video/mp4");

  const SchemeAnswer tail = get(big, "bytes=49999990-");
  // From 49999990 to the last byte, 49999999, are 10 bytes, below the limit and so not cut.
  EXPECT_EQ(tail.header("Content-Range"), "bytes 49999990-49999999/50000000");
  EXPECT_EQ(tail.body.size(), 10u);

  // In order: a start at the size, an end before the start, an end one past the last byte, a unit
  // other than bytes, and no numbers.
  for (const auto range : {"bytes=50000000-", "bytes=10-5", "bytes=0-50000000", "pages=0-1", "bytes=abc"}) {
    SCOPED_TRACE(range);
    const SchemeAnswer refused = get(big, std::string_view(range));
    EXPECT_EQ(refused.status, 416);
    // A refusal carries this header and no other; the star stands where the range would be,
    // followed by the size.
    ASSERT_EQ(refused.headers.size(), 1u);
    EXPECT_EQ(refused.header("Content-Range"), "bytes */50000000");
    EXPECT_TRUE(refused.body.empty());
  }

  const SchemeAnswer head = get(big, std::nullopt, "HEAD");
  EXPECT_EQ(head.status, 200);
  // HEAD reports the full length, as the limit on ranges does not apply without a range.
  EXPECT_EQ(head.header("Content-Length"), "50000000");
  EXPECT_TRUE(head.body.empty());
}

TEST_F(LocalFiles, SmallRangesAndSeveralRanges) {
  const fs::path file = data / "letters.txt";
  write(file, "abcdefghijklmnopqrstuvwxyz");
  // Both ends are included and counting starts at 0, so 2-4 gives three letters.
  const SchemeAnswer one = get(file, "bytes=2-4");
  EXPECT_EQ(one.body_text(), "cde");
  EXPECT_EQ(one.header("Content-Type"), "text/plain");
  // A leading minus counts from the end: the last 3 of 26 bytes are 23 to 25.
  EXPECT_EQ(get(file, "bytes=-3").body_text(), "xyz");

  const SchemeAnswer several = get(file, "bytes=0-1, 24-");
  EXPECT_EQ(several.status, 206);
  EXPECT_EQ(several.header("Content-Type"), "multipart/byteranges; boundary=" + std::string(kMultipartBoundary));
  const std::string b(kMultipartBoundary);
  // Each part starts with two dashes and the boundary, then its own type and range, an empty line
  // and the bytes. The last boundary has two more dashes to close the body.
  EXPECT_EQ(several.body_text(),
            "--" + b + "\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-1/26\r\n\r\nab\r\n--" + b +
                "\r\nContent-Type: text/plain\r\nContent-Range: bytes 24-25/26\r\n\r\nyz\r\n--" + b + "--\r\n");
  // Counts the boundaries and part headers too, not just the four letters.
  EXPECT_EQ(several.header("Content-Length"), std::to_string(several.body.size()));
}

TEST(ByteRanges, ParseAgainstTheSize) {
  struct Case {
    std::string_view header;
    std::uint64_t size;
    std::optional<std::vector<ByteRange>> expected;
  };
  using R = std::vector<ByteRange>;
  // With size 10 the last valid position is 9. A suffix of 4 gives 6 to 9, one of 40 is held to
  // the whole file, and one of 0 selects nothing and is refused. An empty file has no valid range
  // at all. One bad part, such as the empty one after a comma, refuses the whole header, and so
  // does a number too large for 64 bits. Blanks around the header are ignored.
  const Case cases[] = {
      {"bytes=0-0", 10, R{{0, 0}}},     {"bytes=9-9", 10, R{{9, 9}}},
      {"bytes=9-", 10, R{{9, 9}}},      {"bytes=10-", 10, std::nullopt},
      {"bytes=0-10", 10, std::nullopt}, {"bytes=-4", 10, R{{6, 9}}},
      {"bytes=-40", 10, R{{0, 9}}},     {"bytes=-0", 10, std::nullopt},
      {"bytes=0-", 0, std::nullopt},    {"bytes=1-2,4-5", 10, R{{1, 2}, {4, 5}}},
      {"bytes=1-2,", 10, std::nullopt}, {"bytes=", 10, std::nullopt},
      {"bytes=5", 10, std::nullopt},    {"bytes=--1", 10, std::nullopt},
      {"bytes=+1-2", 10, std::nullopt}, {"bytes=18446744073709551616-", 10, std::nullopt},
      {" bytes=2-3 ", 10, R{{2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(parse_range(c.header, c.size), c.expected);
  }
  EXPECT_EQ(cut_range({0, 49'999'999}), (ByteRange{0, 1'023'999}));
  // 5 to 1024004 is exactly 1024000 bytes and stays as it is; one byte more, in the next case, is
  // cut back to the same end.
  EXPECT_EQ(cut_range({5, 1'024'004}), (ByteRange{5, 1'024'004}));
  EXPECT_EQ(cut_range({5, 1'024'005}), (ByteRange{5, 1'024'004}));
}

TEST(PathPatterns, WildcardsWithinNamesAndAcrossFolders) {
  struct Case {
    std::string_view pattern;
    std::string_view path;
    bool matches;
  };
  const Case cases[] = {
      {"/d/**", "/d", true},
      {"/d/**", "/d/a/b/c/e/f.mp4", true},
      {"/d/**", "/d/.git/x", true},
      {"/d/**", "/dx/a", false},
      {"/d/*", "/d/a", true},
      {"/d/*", "/d/a/b", false},
      {"/d/*.mp4", "/d/.mp4", true},
      {"/d/?.png", "/d/ab.png", false},
      {"/d/[ab].png", "/d/b.png", true},
      {"/d/[!ab].png", "/d/b.png", false},
      {"/d/[a-c]x", "/d/bx", true},
      {"/d/**/clip.mp4", "/d/clip.mp4", true},
      {"/d/**/clip.mp4", "/d/x/y/clip.mp4", true},
      {"/d/Clip.mp4", "/d/clip.mp4", false},
      {"/d/[", "/d/[", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.path));
    EXPECT_EQ(path_matches(c.pattern, c.path), c.matches);
  }
  // An escaped path matches itself and nothing its wildcards would.
  const std::string escaped = escape_pattern("/v/take[1]*?.mp4");
  EXPECT_TRUE(path_matches(escaped, "/v/take[1]*?.mp4"));
  // Unescaped, the pattern would match this path: 1 from the brackets, then x for the star and x
  // for the question mark.
  EXPECT_FALSE(path_matches(escaped, "/v/take1xx.mp4"));
}

TEST(LocalFileUrls, AddressRoundTrip) {
  const std::string path = "/home/user/My Videos/día #1?.mp4";
  const std::string url = local_file_url(path);
  // The slashes are encoded as well, which makes the whole path one segment. Encoding # and ?
  // keeps them from starting a fragment or a query.
  EXPECT_EQ(url, "zelvane-file://localhost/%2Fhome%2Fuser%2FMy%20Videos%2Fd%C3%ADa%20%231%3F.mp4");
  EXPECT_EQ(local_file_path(url), path);
  // With no content to look at, the extension decides, whatever its letter case.
  EXPECT_EQ(local_file_content_type({}, "/x/shape.SVG"), "image/svg+xml");
  EXPECT_EQ(local_file_content_type({}, "/x/noext"), "application/octet-stream");
}

}  // namespace
}  // namespace zelvane::app_context
