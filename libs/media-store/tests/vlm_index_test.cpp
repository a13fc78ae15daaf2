// The visual-model index: folder names and manifest.json.

#include "zelvane/media_store/vlm_index.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zelvane::media_store {
namespace {

// Covers how an asset's display name and id become a folder name, and how its manifest is written
// and read. Folder names join a cleaned, lower-case name to a shortened id with an underscore; the
// manifest test writes one, reads it back, then varies the tail of a valid text to see what is
// refused.
TEST(VlmNames, FolderNames) {
  struct Row {
    std::string_view display, id, folder;
  };
  // In the third row the accented bytes and the blank collapse into single dashes and the leading
  // one is dropped, giving t-2024; the id is cut to eight characters and keeps its case. Only the
  // last extension goes, so archive.tar.gz leaves archive-tar.
  const Row rows[] = {
      {"My Clip.MP4", "3f2a9c1e-7b21-4c1d-9e0f-aa11bb22cc33", "my-clip_3f2a9c1e"},
      {"", "x", "asset_x"},
      {"\xC3\x89t\xC3\xA9 2024.mov", "AB:cd/EF-gh", "t-2024_AB-cd-EF"},
      {"C:\\media\\clip.final.mp4", "k9x2m4p7q1z", "clip-final_k9x2m4p7"},
      {".hidden", "z", "hidden_z"},
      {"archive.tar.gz", "q", "archive-tar_q"},
      {"name.", "w", "name_w"},
      {"a  b", "id", "a-b_id"},
      {".", "i", "asset_i"},
      {"..", "i", "asset_i"},
      {"...", "i", "asset_i"},
      {"dir/sub/", "", "sub_"},
      {"\\\\server\\share", "i", "server-share_i"},
  };
  for (const Row& row : rows) EXPECT_EQ(vlm_asset_folder_name(row.display, row.id), row.folder) << row.display;
  // The limit of 80 applies to the name part alone; the id suffix comes on top.
  EXPECT_EQ(vlm_asset_folder_name(std::string(200, 'a'), "ab"), std::string(80, 'a') + "_ab");
  EXPECT_EQ(sanitize_name("12.5"), "12-5");
  // Unlike the folder name, sanitize_name keeps a leading dash, and the two bytes of one letter
  // give one dash.
  EXPECT_EQ(sanitize_name("\xC3\xA9x"), "-x");
  EXPECT_EQ(vlm_media_type_folder("Video"), "other");
  EXPECT_EQ(vlm_media_type_folder("image"), "image");
}

TEST(VlmManifest, WrittenAndReadBack) {
  VlmAssetManifest m;
  m.asset_id = "a";
  m.display_name = "Clip";
  m.media_type = "video";
  m.folder_name = "clip_a";
  m.frames = {{"frame_0_1.jpg", "1", "sky"}};
  m.analyzed_at = 5;
  EXPECT_EQ(write_vlm_asset_manifest(m), R"({
  "assetId": "a",
  "displayName": "Clip",
  "mediaType": "video",
  "folderName": "clip_a",
  "frames": [
    {
      "file": "frame_0_1.jpg",
      "time": "1",
      "description": "sky"
    }
  ],
  "tags": [],
  "analyzedAt": 5
})");
  const auto back = vlm_asset_manifest_from_json(write_vlm_asset_manifest(m));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->frames[0].description, "sky");
  // Everything but analyzedAt and the closing brace, so each tail below decides the outcome alone.
  const std::string base = R"("assetId":"a","displayName":"d","mediaType":"m","folderName":"f","frames":[],"tags":[])";
  EXPECT_TRUE(vlm_asset_manifest_from_json("{" + base + R"(,"analyzedAt":1,"transcript":null,"extra":1})"));
  for (std::string_view bad : {R"(,"analyzedAt":-1})", R"(,"analyzedAt":1.5})", "}", R"(,"analyzedAt":1} x)"}) {
    EXPECT_FALSE(vlm_asset_manifest_from_json("{" + base + std::string(bad))) << bad;
  }
  const auto located = vlm_asset_manifest_from_json("{\n" + base + ",\n\"analyzedAt\": 1,}");
  ASSERT_FALSE(located);
  EXPECT_NE(located.error().find(" at line 3 column "), std::string::npos) << located.error();
}

}  // namespace
}  // namespace zelvane::media_store
