// The export's media lookup and its optical-flow stage, with stand-in ffmpeg
// scripts (FFMPEG_PATH) for the bakes.
#include "zelvane/export_jobs/export_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"
#include "zelvane/project_model/test_support.h"

namespace zelvane::export_jobs {
namespace {

namespace fs = std::filesystem;
namespace pm = project_model;
using pm::JsonValue;

// Each row fixes one rule of the lookup: the map wins over the project, and among the assets the
// first entry whose id matches settles the answer, even when its localPath is unusable.
TEST(ExportMediaPath, TheMapFirstThenTheFirstMatchingAsset) {
  // The entry with the numeric id must be passed over without ending the search. Both "a" and "b"
  // appear twice, so a lookup that went on to a later duplicate would give "/second/a.mp4" or
  // "/b.mp4" and fail its row.
  const JsonValue project{{"mediaAssets", JsonValue::array({{{"id", 5}},
                                                            {{"id", "a"}, {"localPath", "/first/a.mp4"}},
                                                            {{"id", "a"}, {"localPath", "/second/a.mp4"}},
                                                            {{"id", "b"}, {"localPath", 3}},
                                                            {{"id", "b"}, {"localPath", "/b.mp4"}}})}};
  const project_model::MediaPathMap paths{{"a", "/mapped/a.mp4"}};
  const struct {
    const char* id;
    // Null stands for the empty map `none`, which the loop puts in its place, so the row tests the
    // assets alone.
    const project_model::MediaPathMap* map;
    const JsonValue* doc;
    std::optional<std::string> want;
  } rows[] = {
      {"a", &paths, &project, "/mapped/a.mp4"},
      {"a", nullptr, &project, "/first/a.mp4"},
      {"b", nullptr, &project, std::nullopt},  // the first entry with the id decides
      {"c", &paths, &project, std::nullopt},
  };
  const project_model::MediaPathMap none;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(lookup_export_media_path(row.map ? *row.map : none, *row.doc, row.id), row.want);
  }
  // A document that is an array has no mediaAssets key to look under; the answer is nullopt, not
  // an exception.
  EXPECT_EQ(lookup_export_media_path(none, JsonValue::array(), "a"), std::nullopt);
}

class OpticalFlowStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder;
    // the remove_all below clears what an earlier process with the same id left behind.
    dir_ = fs::temp_directory_path() / ("zelvane-flow-stage-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    // The unnamed stream closes at the end of the statement, so the source is on disk before a
    // test uses it.
    std::ofstream(dir_ / "src.mp4") << "source";
  }
  void TearDown() override {
    ::unsetenv("FFMPEG_PATH");
    ::unsetenv("XDG_CACHE_HOME");
    fs::remove_all(dir_);
  }
  // A stand-in ffmpeg: `body` under sh; "$out" is its last argument.
  void fake(const std::string& body) {
    const fs::path script = dir_ / "ffmpeg";
    // The loop runs through the script's arguments and leaves the last one in `out`, which is how
    // a body finds the output path. The stream is closed by the end of the statement, before the
    // script gets its mode and is run.
    std::ofstream(script) << "#!/bin/sh\nfor out; do :; done\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("FFMPEG_PATH", script.c_str(), 1);
  }
  // Builds a project whose main track holds one video clip. The trims are not 0, so a test can see
  // a bake reset them; `rate` and `media` decide whether the clip is baked or skipped.
  static pm::Project project(double rate, std::string_view media = "m1") {
    JsonValue clip{{"type", "video"},
                   {"id", "clip-1"},
                   {"name", "c"},
                   {"mediaId", media},
                   {"startTime", 0},
                   {"duration", 2'000'000},
                   {"trimStart", 500'000},
                   {"trimEnd", 100},
                   {"params", JsonValue::object()},
                   {"retime", {{"rate", rate}, {"useOpticalFlow", true}}}};
    const JsonValue doc =
        pm::test::ProjectDoc{.id = "p",
                             .name = "t",
                             .duration = 0,
                             .scene_name = "S",
                             .main = pm::test::track_doc("video", "main", "M", JsonValue::array({clip}))}
            .build();
    return *pm::project_from_value_ref(doc);
  }
  // Changes `p` and `paths` in place, as a bake points the clip at a new media id and adds that id
  // to the map. The project document passed on is an empty object, so a media id resolves through
  // `paths` or not at all.
  std::expected<void, export_pipeline::ExportError> run(pm::Project& p, project_model::MediaPathMap& paths,
                                                        BakeFolder& folder, bool cancel = false) {
    ExportHooks hooks{nullptr, [cancel] { return cancel; }, [this](const std::string& n) { notes.push_back(n); }};
    return run_optical_flow_stage(p, "s1", 30.0, paths, JsonValue::object(), hooks, folder);
  }
  // The reference points into `p`, so it must not outlive the project or a change to its track.
  const pm::VisualElement& clip(const pm::Project& p) {
    return *p.scenes[0].tracks.main.elements[0].get_if<pm::VisualElement>();
  }

  fs::path dir_;
  // Grows over all runs of one test; each test gets a new fixture and so starts with none.
  std::vector<std::string> notes;
};

TEST_F(OpticalFlowStageTest, ABakedClipPlaysItsFileUntilTheRunEnds) {
  fake("echo baked > \"$out\"");
  pm::Project p = project(0.5);
  project_model::MediaPathMap paths{{"m1", (dir_ / "src.mp4").string()}};
  // Declared outside the block because the path is checked again after the BakeFolder is gone.
  fs::path baked;
  {
    BakeFolder folder(1);
    ASSERT_TRUE(run(p, paths, folder));
    EXPECT_EQ(clip(p).media_id, "zelvane-of:clip-1");
    // The retime is gone and both trims are 0: the clip plays the baked file from its start, and
    // the rate of 0.5 is not applied a second time.
    EXPECT_FALSE(clip(p).retime.has_value());
    EXPECT_EQ(clip(p).trim_start, 0);
    EXPECT_EQ(clip(p).trim_end, 0);
    // The new id has its own entry in the map; at() throws if the stage changed the clip without
    // adding the path.
    baked = paths.at("zelvane-of:clip-1");
    EXPECT_EQ(baked.filename(), "zelvane-optical-flow-clip-1.mp4");
    EXPECT_TRUE(fs::exists(baked));
    EXPECT_TRUE(notes.empty());
  }
  // The end of the block destroyed the BakeFolder, which takes the baked file's folder with it.
  // The paths in the map are therefore good only while the BakeFolder lives.
  EXPECT_FALSE(fs::exists(baked.parent_path()));
}

// Exit code 0 is not enough for a bake to count: the output must also exist and be a file, which
// the second and third rows show.
TEST_F(OpticalFlowStageTest, AFailedBakeEndsTheExport) {
  const struct {
    const char* name;
    std::string script;  // empty: a file that cannot be run
    std::string message;
  } rows[] = {
      {"non-zero exit", "exit 3", "ffmpeg error: optical-flow prerender failed for clip-1 (exit exit code: 3)"},
      {"no file", "exit 0", "ffmpeg error: optical-flow prerender produced no file for clip-1"},
      {"a folder in its place", "mkdir \"$out\"", "ffmpeg error: optical-flow prerender produced no file for clip-1"},
      {"cannot start", "", "ffmpeg error: optical-flow prerender failed to spawn for clip-1: Permission denied"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake(row.script);
    // Without the execute bit the start itself fails. Left executable, the empty body would exit
    // with 0 and give the "produced no file" message instead.
    if (row.script.empty()) fs::permissions(dir_ / "ffmpeg", fs::perms::owner_read | fs::perms::owner_write);
    pm::Project p = project(0.5);
    project_model::MediaPathMap paths{{"m1", (dir_ / "src.mp4").string()}};
    BakeFolder folder(2);
    auto result = run(p, paths, folder);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), row.message);
    // A failed bake leaves the clip on its own media.
    EXPECT_EQ(clip(p).media_id, "m1");
  }
}

TEST_F(OpticalFlowStageTest, SkipsAreNotedAndCancelStopsBeforeABake) {
  fake("exit 9");  // would fail any bake
  // "elsewhere" is neither in the map nor in the empty document, so its path cannot be resolved. A
  // skip is a success with a note, and the clip falls back to nearest-frame.
  pm::Project unresolved = project(0.5, "elsewhere");
  pm::Project normal = project(1.0);
  project_model::MediaPathMap paths{{"m1", (dir_ / "src.mp4").string()}};
  BakeFolder folder(3);
  ASSERT_TRUE(run(unresolved, paths, folder));
  ASSERT_TRUE(run(normal, paths, folder));
  // One note per run, in the order of the runs.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "Optical-flow slow-mo skipped for 1 clip (nearest-frame). 1 clip: media path unresolved",
                       "Optical-flow slow-mo skipped for 1 clip (nearest-frame). 1 clip: not slow motion (rate >= 1) "
                       "\u2014 nearest-frame"}));
  // This clip would be baked, and the script would fail it with exit code 9. Getting "export
  // cancelled" instead shows that the cancel is looked at before ffmpeg's result can matter.
  pm::Project slow = project(0.5);
  auto cancelled = run(slow, paths, folder, true);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "export cancelled");
}

}  // namespace
}  // namespace zelvane::export_jobs
