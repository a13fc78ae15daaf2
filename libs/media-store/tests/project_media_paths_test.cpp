// The name rules of project media files: ids as path segments, extensions
// and kinds.

#include "zelvane/media_store/project_media_paths.h"

#include <initializer_list>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zelvane::media_store {
namespace {

// Checks three name rules by example: which strings may serve as one path segment, which extension
// a file name and MIME type yield, and which kind an extension belongs to. The kind lookup is
// case-sensitive while extensions come out in lower case, so the two fit together only in that
// order.
TEST(MediaPaths, NameRules) {
  for (std::string_view ok : {"p1", ".hidden", "a.b.c", "caf\xc3\xa9",
                              "a\xc2\xa0"
                              "b",
                              "*?"}) {
    EXPECT_TRUE(validate_path_segment("project id", ok).has_value()) << ok;
  }
  // Two dots in a row are refused even inside a name, as in a..b, while the single dots of a.b.c
  // pass.
  for (std::string_view bad : {"", ".", "..", "a..b", "a/b", "a\\b", "C:", "a\nb", "a\x7f"}) {
    EXPECT_EQ(validate_path_segment("project id", bad).error(), fmt::format("Invalid project id: {}", bad));
  }
  struct Ext {
    const char* name;
    const char* mime;
    const char* want;
  };
  // A usable extension in the name beats the MIME type, so Clip.MP4 with audio/wav gives mp4. The
  // type steps in for clip and clip.backup-1, but not after a bare trailing dot, and a type with
  // parameters matches nothing.
  for (const auto& e : std::initializer_list<Ext>{{"Clip.MP4", "audio/wav", "mp4"},
                                                  {"clip", "video/quicktime", "mov"},
                                                  {"clip", "VIDEO/MP4", "mp4"},
                                                  {"a.tar.gz", "", "gz"},
                                                  {"clip.backup-1", "image/png", "png"},
                                                  {"clip.abcdefghi", "", ""},
                                                  {"clip.", "video/mp4", ""},
                                                  {"clip. MOV ", "", "mov"},
                                                  {"clip", "video/mp4; codecs=avc1", ""}}) {
    EXPECT_EQ(media_file_extension(e.name, e.mime), e.want) << e.name << " " << e.mime;
  }
  EXPECT_EQ(media_kind_from_extension("MP4"), "other");
  EXPECT_EQ(media_kind_from_extension("svg"), "image");
  EXPECT_EQ(media_kind_from_extension("ogg"), "audio");
}

}  // namespace
}  // namespace zelvane::media_store
