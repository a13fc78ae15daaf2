// The visual-model index's three commands, the strict base64 of their frames,
// and the desktop's reveal and deletion question through fakes.

#include "zelvane/base/base64.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/desktop_shell.h"
#include "zelvane/media_store/vlm_index.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using media_store::vlm_asset_manifest_from_json;

// Checks the commands that save, rename and remove an asset's visual-model index, the strict
// base64 of its frames, and two commands that reach the desktop. The index commands run on a
// temporary data home, and the tests read manifest.json back to see what was stored in which
// folder. Reveal and confirm end in FakeOpener and FakeDialog, whose records show whether a call
// got through or was refused before it reached them.
TEST(VlmNames, StrictBase64) {
  EXPECT_EQ(base::decode_base64_strict("aGVsbG8=").value(), "hello");
  EXPECT_EQ(base::decode_base64_strict("").value(), "");
  // In order: missing padding, stray bits, a space, too much padding, and padding in the middle.
  // In "aGVsbG9=" the 9 has the value 61, binary 111101, whose last two bits belong to no byte and
  // must be zero; the 8 of the valid text is 60, binary 111100.
  for (std::string_view bad : {"aGVsbG8", "aGVsbG9=", "aGV sbG8=", "a===", "aGVs=G8="}) {
    EXPECT_FALSE(base::decode_base64_strict(bad)) << bad;
  }
}

class FakeOpener final : public FileOpener {
 public:
  // Succeeds for any path, so the length of `revealed` is what tells whether the command came this
  // far.
  std::expected<void, std::string> reveal(const fs::path& file) override {
    revealed.push_back(file);
    return {};
  }
  std::vector<fs::path> revealed;
};

// Gives the same answer to every question and keeps a copy of each request for the test to inspect
// afterwards.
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

class VlmCommands : public DataHomeTest {
 protected:
  fs::path root() const { return dir_.path() / "com.zelvane.desktop" / "projects" / "p1" / "vlm-index"; }
  CommandAnswer call(std::string_view name, std::string_view payload) { return router_.call(name, parse(payload)); }
  // asset, display and type are pasted between quotes and must need no escaping. frames and
  // transcript are pasted as raw JSON, so a test can pass [] or null. The default frame has a data
  // URL prefix, a space and a newline around "aGk=", which must be stripped before strict decoding
  // can give "hi".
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

// One asset goes through its whole life here, and each step relies on the folder the step before
// it left behind.
TEST_F(VlmCommands, SaveRenameRemove) {
  const auto saved = save("asset-1", "My Clip.mp4", "video");
  ASSERT_TRUE(saved.ok()) << saved.text;
  // "My Clip.mp4" loses its extension, becomes lower case and gets a dash for the space. The id
  // asset-1 has seven characters, so it fits whole.
  const fs::path folder = root() / "video" / "my-clip_asset-1";
  EXPECT_EQ(saved.text, "\"" + folder.string() + "\"");
  // The name joins the frame's position 0 and its time, with the dot of 12.5 turned into a dash.
  EXPECT_EQ(slurp(folder / "frame_0_12-5.jpg"), "hi");
  EXPECT_EQ(slurp(folder / "transcript.txt"), "hello");
  const auto manifest = vlm_asset_manifest_from_json(slurp(folder / "manifest.json")).value();
  // The manifest keeps the transcript exactly as given, while transcript.txt holds it trimmed.
  EXPECT_EQ(manifest.transcript, "  hello\n");
  EXPECT_EQ(manifest.folder_name, "my-clip_asset-1");

  // Same folder name: stays in place, manifest updated.
  fs::create_directories(root() / "image");
  // The old name x was never saved, yet the rename works: the folder is found by asset id. "my
  // clip.mov" also comes out as my-clip, so there is nothing to move.
  EXPECT_EQ(call("rename_vlm_asset_folder", R"({"payload":{"projectId":"p1","assetId":"asset-1","oldDisplayName":"x",
                                               "newDisplayName":"my clip.mov","mediaType":"video"}})")
                .text,
            "\"" + folder.string() + "\"");
  EXPECT_EQ(vlm_asset_manifest_from_json(slurp(folder / "manifest.json"))->display_name, "my clip.mov");
  // Another media type folder: moved there, the saved mediaType kept.
  const auto moved = call("rename_vlm_asset_folder", R"({"payload":{"projectId":"p1","assetId":"asset-1",
      "oldDisplayName":"x","newDisplayName":"Other","mediaType":"image"}})");
  const fs::path image_folder = root() / "image" / "other_asset-1";
  // This move works only because the image folder was made above; rename does not create a media
  // type's folder, as the audio case shows.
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
  // A JSON null reads back as no transcript, not as an empty one.
  EXPECT_FALSE(fresh.transcript);
  EXPECT_TRUE(fresh.frames.empty());

  EXPECT_EQ(call("remove_vlm_asset_index", R"({"projectId":"p1","assetId":"asset-1"})").text, "null");
  EXPECT_FALSE(fs::exists(root() / "video" / "fresh_asset-1"));
  // Removing what is already gone also succeeds, so the call can be repeated.
  EXPECT_EQ(call("remove_vlm_asset_index", R"({"projectId":"p1","assetId":"asset-1"})").text, "null");
  // Renaming an asset that has no index is no error; the answer is an empty JSON string.
  EXPECT_EQ(call("rename_vlm_asset_folder", R"({"payload":{"projectId":"p1","assetId":"none","oldDisplayName":"x",
                                               "newDisplayName":"y","mediaType":"video"}})")
                .text,
            "\"\"");
  EXPECT_EQ(call("remove_vlm_asset_index", R"({"projectId":"..","assetId":"a"})").text, "Invalid project id: ..");
}

TEST_F(VlmCommands, AClashNeverReplacesAnotherAssetsIndex) {
  // Two ids that agree in their first 8 characters and one display name.
  ASSERT_TRUE(save("abcdefgh-1", "Clip", "video").ok());
  // The shortened id would give clip_abcdefgh again, a folder that belongs to the first asset, so
  // the full id is used instead.
  const auto second = save("abcdefgh-2", "Clip", "video");
  ASSERT_TRUE(second.ok()) << second.text;
  EXPECT_EQ(second.text, "\"" + (root() / "video" / "clip_abcdefgh-2").string() + "\"");
  EXPECT_EQ(vlm_asset_manifest_from_json(slurp(root() / "video" / "clip_abcdefgh" / "manifest.json"))->asset_id,
            "abcdefgh-1");
  // The manifest must carry the longer name as well, to agree with the folder it lies in.
  EXPECT_EQ(vlm_asset_manifest_from_json(slurp(root() / "video" / "clip_abcdefgh-2" / "manifest.json"))->folder_name,
            "clip_abcdefgh-2");
}

TEST_F(VlmCommands, ABadFrameChangesNothing) {
  ASSERT_TRUE(save("a", "Keep", "video").ok());
  // "aGk" lacks its padding. The frames must be decoded before the old folder is replaced, or a
  // failed save would cost the asset the index it had.
  const auto bad = save("a", "New", "video", R"([{"time":"1","description":"d","jpegBase64":"aGk"}])");
  EXPECT_EQ(bad.text.rfind("base64 decode failed: ", 0), 0u) << bad.text;
  EXPECT_TRUE(fs::exists(root() / "video" / "keep_a" / "manifest.json"));
  EXPECT_FALSE(fs::exists(root() / "video" / "new_a"));
  // An unreadable manifest stops every search until it is repaired.
  write_file(root() / "video" / "broken_b" / "manifest.json", "{");
  // Asset zzz has nothing to do with broken_b, but finding an asset means reading manifests to
  // learn whose they are.
  EXPECT_FALSE(call("remove_vlm_asset_index", R"({"projectId":"p1","assetId":"zzz"})").ok());
}

TEST_F(VlmCommands, RevealAndConfirmGoThroughTheDesktopServices) {
  auto opener = std::make_shared<FakeOpener>();
  auto dialog = std::make_shared<FakeDialog>(true);
  // The test keeps its own shared pointers so that it can read the records after the router has
  // used the fakes.
  router_.set_desktop_services({opener, dialog});
  write_file(dir_.path() / "f.txt", "x");
  EXPECT_EQ(call("reveal_in_folder", R"({"path":")" + (dir_.path() / "f.txt").string() + R"("})").text, "null");
  ASSERT_EQ(opener->revealed.size(), 1u);
  // The folder does exist, but only a file can be revealed, so it gets the message for a missing
  // one.
  EXPECT_EQ(call("reveal_in_folder", R"({"path":")" + dir_.path().string() + R"("})").text,
            "File no longer exists: " + dir_.path().string());
  EXPECT_EQ(call("reveal_in_folder", R"({"path":"/no/such/file"})").text, "File no longer exists: /no/such/file");
  EXPECT_EQ(opener->revealed.size(), 1u);

  EXPECT_EQ(call("confirm_delete_project", R"({"payload":{"title":"T","message":"M"}})").text, "true");
  ASSERT_EQ(dialog->asked.size(), 1u);
  EXPECT_EQ(dialog->asked[0].title, "T");
  // The payload holds only a title and a message; the warning kind and both labels come from the
  // command.
  EXPECT_EQ(dialog->asked[0].kind, DialogKind::Warning);
  EXPECT_EQ(dialog->asked[0].confirm_label, "Delete");
  EXPECT_EQ(dialog->asked[0].cancel_label, "Cancel");
  EXPECT_EQ(call("confirm_delete_project", R"({"payload":{"title":"T"}})").text,
            "invalid args `payload` for command `confirm_delete_project`: missing field `message`");
  // The faulty payload was refused before any question was put to the user.
  EXPECT_EQ(dialog->asked.size(), 1u);
  // Headless, with no dialog: never a yes.
  router_.set_desktop_services({opener, nullptr});
  // The payload may also be an array, with title and message in that order.
  EXPECT_EQ(call("confirm_delete_project", R"({"payload":["T","M"]})").text, "false");
}

}  // namespace
}  // namespace zelvane::desktop
