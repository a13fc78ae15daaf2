// The visual-model index: folder names, manifest.json, the three commands,
// and the desktop's reveal and deletion question through fakes.

#include "zelvane/desktop/store/vlm_index.h"
#include "zelvane/base/base64.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/desktop_shell.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

// Checks the visual-model index from its parts upward: how folder names are made, which frame data
// decodes, how manifest.json is written and read, and then the commands built on these. The
// command tests use a temporary data home; they save, rename or remove an asset and read its
// manifest back, so the names from the first test turn up again as folders on disk. Fakes stand in
// for the file opener and the dialog and record what reaches them.
TEST(VlmNames, FolderNames) {
  struct Row {
    // The folder joins two cleaned parts with an underscore. The id is cut to eight characters and
    // then cleaned with its case kept: "AB:cd/EF-gh" becomes "AB:cd/EF" and then "AB-cd-EF". An
    // empty id leaves the underscore at the end.
    std::string_view display, id, folder;
  };
  // The display name is cut to its last path part, loses its last extension and becomes lower
  // case: "C:\media\clip.final.mp4" gives "clip.final" and then "clip-final". Runs of other
  // characters become one dash, and dashes at the ends are dropped, so the accented letters of the
  // third row leave only "t-2024". A name with nothing left, such as "..", becomes "asset". A
  // leading dot starts no extension, and a server and share pair stays whole.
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
  // The display part stops at 80 characters, which bounds the length of the folder name; an id
  // shorter than eight is used whole.
  EXPECT_EQ(vlm_asset_folder_name(std::string(200, 'a'), "ab"), std::string(80, 'a') + "_ab");
  EXPECT_EQ(sanitize_name("12.5"), "12-5");
  // The two bytes of the accented letter become one dash, and that dash stays at the front,
  // whereas a folder name would drop it.
  EXPECT_EQ(sanitize_name("\xC3\xA9x"), "-x");
  // The match respects case, so "Video" falls to the folder for other types.
  EXPECT_EQ(vlm_media_type_folder("Video"), "other");
  EXPECT_EQ(vlm_media_type_folder("image"), "image");
}

TEST(VlmNames, StrictBase64) {
  EXPECT_EQ(base::decode_base64_strict("aGVsbG8=").value(), "hello");
  EXPECT_EQ(base::decode_base64_strict("").value(), "");
  // Each text breaks one rule: no padding, unused bits that are not zero, a space inside, three
  // padding signs after a single character, and padding before the end. A lenient decoder could
  // accept several of these.
  for (std::string_view bad : {"aGVsbG8", "aGVsbG9=", "aGV sbG8=", "a===", "aGVs=G8="}) {
    EXPECT_FALSE(base::decode_base64_strict(bad)) << bad;
  }
}

TEST(VlmManifest, WrittenAndReadBack) {
  VlmAssetManifest m;
  m.asset_id = "a";
  m.display_name = "Clip";
  m.media_type = "video";
  m.folder_name = "clip_a";
  m.frames = {{"frame_0_1.jpg", "1", "sky"}};
  m.analyzed_at = 5;
  // The layout is pinned exactly. An unset transcript leaves no key at all, while empty tags are
  // still written as [].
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
  // The braces and analyzedAt are left out, so each case below can add its own ending.
  const std::string base = R"("assetId":"a","displayName":"d","mediaType":"m","folderName":"f","frames":[],"tags":[])";
  // A null transcript and an unknown key are both accepted.
  EXPECT_TRUE(vlm_asset_manifest_from_json("{" + base + R"(,"analyzedAt":1,"transcript":null,"extra":1})"));
  // Refused in turn: a negative time, a fractional time, a missing analyzedAt, and text after the
  // closing brace.
  for (std::string_view bad : {R"(,"analyzedAt":-1})", R"(,"analyzedAt":1.5})", "}", R"(,"analyzedAt":1} x)"}) {
    EXPECT_FALSE(vlm_asset_manifest_from_json("{" + base + std::string(bad))) << bad;
  }
  const auto located = vlm_asset_manifest_from_json("{\n" + base + ",\n\"analyzedAt\": 1,}");
  ASSERT_FALSE(located);
  EXPECT_NE(located.error().find(" at line 3 column "), std::string::npos) << located.error();
}

// Takes any path and reports success, so a refusal seen by a test must come from the command
// itself.
class FakeOpener final : public FileOpener {
 public:
  std::expected<void, std::string> reveal(const fs::path& file) override {
    revealed.push_back(file);
    return {};
  }
  std::vector<fs::path> revealed;
};

// The answer is fixed at construction, and the requests are copied so they can be checked after
// the call has returned.
class FakeDialog final : public MessageDialog {
 public:
  explicit FakeDialog(bool answer) : answer_(answer) {}
  bool ask(const DialogRequest& request) override {
    asked.push_back(request);
    return answer_;
  }
  std::vector<DialogRequest> asked;

 private:
  bool answer_;
};

// The base class points the data home at the temporary folder before the router is built; root()
// fixes the project to p1, as the payloads do.
class VlmCommands : public DataHomeTest {
 protected:
  fs::path root() const { return dir_.path() / "com.zelvane.desktop" / "projects" / "p1" / "vlm-index"; }
  CommandAnswer call(std::string_view name, std::string_view payload) { return router_.call(name, parse(payload)); }
  // Builds the payload as text. The first three values land inside quotes, so they must need no
  // escaping, while frames and transcript are whole JSON values and may be [] or null. The default
  // picture "aGk=" stands for "hi" and is wrapped in a URL prefix and white space to show that the
  // save strips both.
  CommandAnswer save(
      std::string_view asset, std::string_view display, std::string_view type,
      std::string_view frames = R"([{"time":"12.5","description":"d","jpegBase64":"data:image/jpeg;base64, aGk=\n"}])",
      std::string_view transcript = R"("  hello\n")") {
    return call("save_vlm_asset_index", std::string(R"({"payload":{"projectId":"p1","assetId":")") +
                                            std::string(asset) + R"(","displayName":")" + std::string(display) +
                                            R"(","mediaType":")" + std::string(type) + R"(","frames":)" +
                                            std::string(frames) + R"(,"tags":["t"],"transcript":)" +
                                            std::string(transcript) + "}}");
  }

  CommandRouter router_;
};

// The steps form one chain on a single asset, so a change to one step alters what the later ones
// find.
TEST_F(VlmCommands, SaveRenameRemove) {
  const auto saved = save("asset-1", "My Clip.mp4", "video");
  ASSERT_TRUE(saved.ok()) << saved.text;
  const fs::path folder = root() / "video" / "my-clip_asset-1";
  EXPECT_EQ(saved.text, "\"" + folder.string() + "\"");
  // Position 0 and the time 12.5 form the file name, the time cleaned by the same rule that
  // sanitize_name shows above.
  EXPECT_EQ(slurp(folder / "frame_0_12-5.jpg"), "hi");
  EXPECT_EQ(slurp(folder / "transcript.txt"), "hello");
  const auto manifest = vlm_asset_manifest_from_json(slurp(folder / "manifest.json")).value();
  // Only transcript.txt is trimmed; the manifest holds the text with its spaces and newline.
  EXPECT_EQ(manifest.transcript, "  hello\n");
  EXPECT_EQ(manifest.folder_name, "my-clip_asset-1");

  // Same folder name: stays in place, manifest updated.
  fs::create_directories(root() / "image");
  // The folder is looked up by asset id, so the wrong old name does no harm. Both display names
  // reduce to my-clip, which is why the folder stays.
  EXPECT_EQ(call("rename_vlm_asset_folder", R"({"payload":{"projectId":"p1","assetId":"asset-1","oldDisplayName":"x",
                                               "newDisplayName":"my clip.mov","mediaType":"video"}})")
                .text,
            "\"" + folder.string() + "\"");
  EXPECT_EQ(vlm_asset_manifest_from_json(slurp(folder / "manifest.json"))->display_name, "my clip.mov");
  // Another media type folder: moved there, the saved mediaType kept.
  const auto moved = call("rename_vlm_asset_folder", R"({"payload":{"projectId":"p1","assetId":"asset-1",
      "oldDisplayName":"x","newDisplayName":"Other","mediaType":"image"}})");
  const fs::path image_folder = root() / "image" / "other_asset-1";
  // The answer is the new path. The image folder had to exist beforehand, since a rename into the
  // missing audio folder fails.
  EXPECT_EQ(moved.text, "\"" + image_folder.string() + "\"");
  EXPECT_FALSE(fs::exists(folder));
  const auto after = vlm_asset_manifest_from_json(slurp(image_folder / "manifest.json")).value();
  EXPECT_EQ(after.media_type, "video");
  EXPECT_EQ(after.folder_name, "other_asset-1");
  // A missing media-type folder: the move fails and nothing moves.
  EXPECT_FALSE(call("rename_vlm_asset_folder", R"({"payload":{"projectId":"p1","assetId":"asset-1",
      "oldDisplayName":"x","newDisplayName":"y","mediaType":"audio"}})")
                   .ok());
  EXPECT_TRUE(fs::exists(image_folder / "manifest.json"));
  // A later save replaces the folder wherever it was.
  ASSERT_TRUE(save("asset-1", "Fresh", "video", "[]", "null").ok());
  EXPECT_FALSE(fs::exists(image_folder));
  const auto fresh = vlm_asset_manifest_from_json(slurp(root() / "video" / "fresh_asset-1" / "manifest.json")).value();
  // null means no transcript, which the manifest keeps apart from an empty text.
  EXPECT_FALSE(fresh.transcript);
  EXPECT_TRUE(fresh.frames.empty());

  EXPECT_EQ(call("remove_vlm_asset_index", R"({"projectId":"p1","assetId":"asset-1"})").text, "null");
  EXPECT_FALSE(fs::exists(root() / "video" / "fresh_asset-1"));
  // A second removal finds nothing and still succeeds.
  EXPECT_EQ(call("remove_vlm_asset_index", R"({"projectId":"p1","assetId":"asset-1"})").text, "null");
  // An unknown asset yields an empty string instead of an error, so a caller must look at the text
  // to see whether a folder was renamed.
  EXPECT_EQ(call("rename_vlm_asset_folder", R"({"payload":{"projectId":"p1","assetId":"none","oldDisplayName":"x",
                                               "newDisplayName":"y","mediaType":"video"}})")
                .text,
            "\"\"");
  EXPECT_EQ(call("remove_vlm_asset_index", R"({"projectId":"..","assetId":"a"})").text, "Invalid project id: ..");
}

TEST_F(VlmCommands, AClashNeverReplacesAnotherAssetsIndex) {
  // Two ids that agree in their first 8 characters and one display name.
  ASSERT_TRUE(save("abcdefgh-1", "Clip", "video").ok());
  // Both ids shorten to abcdefgh, so the second save would land in the first asset's folder. It
  // falls back to the whole id, and the first manifest must still name abcdefgh-1.
  const auto second = save("abcdefgh-2", "Clip", "video");
  ASSERT_TRUE(second.ok()) << second.text;
  EXPECT_EQ(second.text, "\"" + (root() / "video" / "clip_abcdefgh-2").string() + "\"");
  EXPECT_EQ(vlm_asset_manifest_from_json(slurp(root() / "video" / "clip_abcdefgh" / "manifest.json"))->asset_id,
            "abcdefgh-1");
  EXPECT_EQ(vlm_asset_manifest_from_json(slurp(root() / "video" / "clip_abcdefgh-2" / "manifest.json"))->folder_name,
            "clip_abcdefgh-2");
}

TEST_F(VlmCommands, ABadFrameChangesNothing) {
  ASSERT_TRUE(save("a", "Keep", "video").ok());
  // The frame lacks its padding sign. Since decoding comes before any change on disk, the folder
  // keep_a survives and new_a is never made.
  const auto bad = save("a", "New", "video", R"([{"time":"1","description":"d","jpegBase64":"aGk"}])");
  EXPECT_EQ(bad.text.rfind("base64 decode failed: ", 0), 0u) << bad.text;
  EXPECT_TRUE(fs::exists(root() / "video" / "keep_a" / "manifest.json"));
  EXPECT_FALSE(fs::exists(root() / "video" / "new_a"));
  // An unreadable manifest stops every search until it is repaired.
  write_file(root() / "video" / "broken_b" / "manifest.json", "{");
  // The search cannot tell whose folder broken_b is, so it fails instead of reporting that zzz has
  // no index.
  EXPECT_FALSE(call("remove_vlm_asset_index", R"({"projectId":"p1","assetId":"zzz"})").ok());
}

TEST_F(VlmCommands, RevealAndConfirmGoThroughTheDesktopServices) {
  auto opener = std::make_shared<FakeOpener>();
  auto dialog = std::make_shared<FakeDialog>(true);
  // The pointers are shared, so the test can still read both records after handing the fakes over.
  router_.set_desktop_services({opener, dialog});
  write_file(dir_.path() / "f.txt", "x");
  EXPECT_EQ(call("reveal_in_folder", R"({"path":")" + (dir_.path() / "f.txt").string() + R"("})").text, "null");
  ASSERT_EQ(opener->revealed.size(), 1u);
  // An existing folder is refused just like a missing file, and neither request reaches the
  // opener, so its count stays at one.
  EXPECT_EQ(call("reveal_in_folder", R"({"path":")" + dir_.path().string() + R"("})").text,
            "File no longer exists: " + dir_.path().string());
  EXPECT_EQ(call("reveal_in_folder", R"({"path":"/no/such/file"})").text, "File no longer exists: /no/such/file");
  EXPECT_EQ(opener->revealed.size(), 1u);

  EXPECT_EQ(call("confirm_delete_project", R"({"payload":{"title":"T","message":"M"}})").text, "true");
  ASSERT_EQ(dialog->asked.size(), 1u);
  EXPECT_EQ(dialog->asked[0].title, "T");
  // The caller supplies only the two texts; the kind and the button labels are set by the command.
  EXPECT_EQ(dialog->asked[0].kind, DialogKind::Warning);
  EXPECT_EQ(dialog->asked[0].confirm_label, "Delete");
  EXPECT_EQ(dialog->asked[0].cancel_label, "Cancel");
  // Arguments are checked before the dialog is used, so the count below stays at one.
  EXPECT_EQ(call("confirm_delete_project", R"({"payload":{"title":"T"}})").text,
            "invalid args `payload` for command `confirm_delete_project`: missing field `message`");
  EXPECT_EQ(dialog->asked.size(), 1u);
  // Headless, with no dialog: never a yes.
  router_.set_desktop_services({opener, nullptr});
  // The array form gives title and message by position. With no one to ask, the answer must be
  // false, or a project could be deleted without consent.
  EXPECT_EQ(call("confirm_delete_project", R"({"payload":["T","M"]})").text, "false");
}

}  // namespace
}  // namespace zelvane::desktop
