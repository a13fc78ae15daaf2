/*
 * Checks how the preview cache answers requests that carry a project or media paths in full and
 * requests that name them only by id and revision. Content sent with a revision is kept under an
 * id; a later request without content must name that id and exactly that revision, or it gets a
 * text asking for a resend. Media paths are kept inside the entry a project has made, so the
 * project has to be stored first. The fixture's cache reads projects with fake_reader, while the
 * last test uses the cache inside AppState with a sample project from disk.
 */
#include "zelvane/desktop/render/preview_cache.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/project.h"

namespace zelvane::desktop {
namespace {

// Stands in for the project reader: refuses a document without "scenes" and
// gives every read record an owner of its own, so sharing is visible.
std::expected<ProjectRecord, std::string> fake_reader(const JsonValue& project) {
  // An array gets the same refusal as an object lacking the member; the "unreadable before id"
  // case counts on that.
  if (!project.is_object() || !project.contains("scenes"))
    return std::unexpected(std::string("missing field `scenes`"));
  // The aliasing constructor joins a new control block to a null project pointer. Each record
  // therefore has get() == nullptr and must not be dereferenced; only its owner tells it from
  // another.
  return ProjectRecord(std::make_shared<int>(0), static_cast<const project_model::Project*>(nullptr));
}

// Two records share an owner when neither orders before the other. Comparing get() would prove
// nothing, since it is null for both.
bool same_owner(const ProjectRecord& a, const ProjectRecord& b) { return !a.owner_before(b) && !b.owner_before(a); }

// The mark goes into the content only, so two versions under one id can be told apart after a
// lookup.
JsonValue project(std::string_view id, int mark = 0) {
  return JsonValue{{"metadata", {{"id", id}}}, {"scenes", JsonValue::array()}, {"mark", mark}};
}

// gtest builds a new fixture for each test, so entries and a poisoned lock do not carry over to
// the next one.
struct PreviewCacheTest : ::testing::Test {
  PreviewCache cache{&fake_reader};
};

TEST_F(PreviewCacheTest, ProjectByRevisionHitSharesMismatchAndMiss) {
  // The request id is empty, so the entry is keyed by the document's own metadata.id, here p1.
  auto stored = resolve_preview_project(cache, project("p1", 1), "", 1);
  ASSERT_TRUE(stored.has_value()) << stored.error();

  auto hit = resolve_preview_project(cache, std::nullopt, "p1", 1);
  ASSERT_TRUE(hit.has_value()) << hit.error();
  EXPECT_EQ(hit->json.get(), stored->json.get());  // the stored snapshot itself, not a copy
  EXPECT_TRUE(same_owner(hit->record, stored->record));
  EXPECT_EQ((*hit->json)["mark"], 1);

  // The revision has to be equal, not just close: with 1 stored, asking for 2 and asking for 0 are
  // both mismatches.
  EXPECT_EQ(resolve_preview_project(cache, std::nullopt, "p1", 2).error(),
            "preview project revision mismatch (have 1, want 2) — resend project");
  EXPECT_EQ(resolve_preview_project(cache, std::nullopt, "p1", 0).error(),
            "preview project revision mismatch (have 1, want 0) — resend project");
  EXPECT_EQ(resolve_preview_project(cache, std::nullopt, "never", 1).error(),
            "preview project cache miss — resend project");
  // Ids are compared with case, so P1 names no entry and gets the miss text instead of a mismatch.
  EXPECT_EQ(resolve_preview_project(cache, std::nullopt, "P1", 1).error(),
            "preview project cache miss — resend project");

  // A handed-out snapshot outlives its replacement.
  auto replaced = resolve_preview_project(cache, project("p1", 2), "p1", 18446744073709551615u);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ((*hit->json)["mark"], 1);
  // The stored revision is the largest unsigned 64-bit value; the text must show it in full,
  // neither negative nor rounded.
  EXPECT_EQ(resolve_preview_project(cache, std::nullopt, "p1", 1).error(),
            "preview project revision mismatch (have 18446744073709551615, want 1) — resend project");
}

TEST_F(PreviewCacheTest, ProjectRequestErrors) {
  struct Case {
    const char* name;
    std::optional<JsonValue> project;
    std::string_view id;
    std::optional<std::uint64_t> revision;
    std::string message;
  };
  // An absent project is judged by id first, then revision. A project that was sent is read first
  // and only then asked for an id, so an array with revision 1 reports the missing scenes and not
  // the missing id.
  const Case cases[] = {
      {"nothing", std::nullopt, "", std::nullopt, "project or projectId is required for native preview"},
      {"empty id counts as absent", std::nullopt, "", 3, "project or projectId is required for native preview"},
      {"id without revision", std::nullopt, "p1", std::nullopt,
       "projectRevision is required when project is omitted for native preview"},
      {"unreadable project", JsonValue{{"metadata", {{"id", "p"}}}}, "", 1, "invalid project: missing field `scenes`"},
      {"unreadable before id", JsonValue::array(), "", 1, "invalid project: missing field `scenes`"},
      {"no id to key by", JsonValue{{"scenes", JsonValue::array()}}, "", 1, "project.metadata.id is required"},
      {"id not text", JsonValue{{"metadata", {{"id", 5}}}, {"scenes", JsonValue::array()}}, "", 1,
       "project.metadata.id is required"},
      {"empty id keys nothing", JsonValue{{"metadata", {{"id", ""}}}, {"scenes", JsonValue::array()}}, "", 1,
       "project.metadata.id is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolve_preview_project(cache, c.project, c.id, c.revision);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
  }
  // Refused requests must leave no entry behind, even those that carried a revision. The first *
  // opens the result of lock(), the second reaches the map under the guard.
  auto guard = cache.entries().lock();
  EXPECT_TRUE((*guard)->empty());
}

TEST_F(PreviewCacheTest, ProjectWithoutRevisionIsNotCachedAndKeyFromRequestWins) {
  auto once = resolve_preview_project(cache, project("p1"), "", std::nullopt);
  ASSERT_TRUE(once.has_value());
  // No id needed when nothing is cached.
  EXPECT_TRUE(resolve_preview_project(cache, JsonValue{{"scenes", 1}}, "", std::nullopt).has_value());
  EXPECT_EQ(resolve_preview_project(cache, std::nullopt, "p1", 1).error(),
            "preview project cache miss — resend project");

  // The document says "inner" but the request says "outer": the entry goes under the request's id
  // alone, and "inner" stays a miss.
  ASSERT_TRUE(resolve_preview_project(cache, project("inner"), "outer", 4).has_value());
  EXPECT_TRUE(resolve_preview_project(cache, std::nullopt, "outer", 4).has_value());
  EXPECT_EQ(resolve_preview_project(cache, std::nullopt, "inner", 4).error(),
            "preview project cache miss — resend project");
  // An empty metadata id keys nothing: no request can name it again.
  EXPECT_EQ(resolve_preview_project(cache, project(""), "", 9).error(), "project.metadata.id is required");
  // The guard holds the lock until the test ends, so it is taken after the last resolve call.
  auto guard = cache.entries().lock();
  EXPECT_FALSE((*guard)->contains(""));
}

TEST_F(PreviewCacheTest, MediaPathsMatrix) {
  const project_model::MediaPathMap paths{{"m1", "/media/one.mp4"}};
  // Without a revision: used, never stored, no id needed.
  auto plain = resolve_preview_media_paths(cache, paths, "", std::nullopt);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(**plain, paths);
  // With neither paths, id nor revision the answer is an empty map, not an error.
  auto empty = resolve_preview_media_paths(cache, std::nullopt, "", std::nullopt);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE((*empty)->empty());

  // A revision makes the id necessary, and the text depends on whether paths were sent to be
  // stored or left out to be looked up.
  EXPECT_EQ(resolve_preview_media_paths(cache, paths, "", 1).error(),
            "projectId is required when caching mediaPaths for native preview");
  EXPECT_EQ(resolve_preview_media_paths(cache, std::nullopt, "", 1).error(),
            "projectId is required when mediaPaths is omitted for native preview");

  // Before the project was stored, media paths with a revision are used but not kept.
  ASSERT_TRUE(resolve_preview_media_paths(cache, paths, "p1", 1).has_value());
  EXPECT_EQ(resolve_preview_media_paths(cache, std::nullopt, "p1", 1).error(),
            "preview mediaPaths cache miss — resend mediaPaths");

  ASSERT_TRUE(resolve_preview_project(cache, project("p1"), "", 1).has_value());
  // The entry exists but holds no media revision yet.
  EXPECT_EQ(resolve_preview_media_paths(cache, std::nullopt, "p1", 1).error(),
            "preview mediaPaths cache miss — resend mediaPaths");
  // Media paths have a revision of their own: 5 is accepted although the project stands at
  // revision 1.
  auto stored = resolve_preview_media_paths(cache, paths, "p1", 5);
  ASSERT_TRUE(stored.has_value());
  auto hit = resolve_preview_media_paths(cache, std::nullopt, "p1", 5);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->get(), stored->get());
  EXPECT_EQ(resolve_preview_media_paths(cache, std::nullopt, "p1", 4).error(),
            "preview mediaPaths revision mismatch (have 5, want 4) — resend mediaPaths");

  // Re-sending the project with a new revision keeps the media part.
  ASSERT_TRUE(resolve_preview_project(cache, project("p1", 2), "", 2).has_value());
  auto kept = resolve_preview_media_paths(cache, std::nullopt, "p1", 5);
  ASSERT_TRUE(kept.has_value());
  // The same pointer as before project revision 2 was stored, so the media part was carried over
  // and not rebuilt.
  EXPECT_EQ(kept->get(), stored->get());
}

TEST_F(PreviewCacheTest, PoisonedLockRefusesOnlyTheOperationsThatTakeIt) {
  ASSERT_TRUE(resolve_preview_project(cache, project("p1"), "", 1).has_value());
  // The temporary guard is gone at the end of this statement; the poison mark stays on the lock
  // and is met by the calls below.
  cache.entries().lock()->poison();
  const std::string poisoned = "preview project cache lock poisoned";
  EXPECT_EQ(resolve_preview_project(cache, project("p1"), "", 2).error(), poisoned);
  EXPECT_EQ(resolve_preview_project(cache, std::nullopt, "p1", 1).error(), poisoned);
  // Media calls report the same text as project calls, because both parts live behind the one
  // lock.
  EXPECT_EQ(resolve_preview_media_paths(cache, project_model::MediaPathMap{}, "p1", 1).error(), poisoned);
  EXPECT_EQ(resolve_preview_media_paths(cache, std::nullopt, "p1", 1).error(), poisoned);
  // Without a revision nothing is stored or looked up, so these two calls never reach the lock and
  // still succeed.
  EXPECT_TRUE(resolve_preview_project(cache, project("p1"), "", std::nullopt).has_value());
  EXPECT_TRUE(resolve_preview_media_paths(cache, std::nullopt, "", std::nullopt).has_value());
}

// One thread stores new revisions while another resolves by id: every answer is
// either a consistent hit (its content carries the revision asked for) or the
// mismatch text naming a revision that was stored.
TEST_F(PreviewCacheTest, TwoThreadsStoreAndResolve) {
  constexpr int kRevisions = 2000;
  // Revision 0 of both parts is stored before the threads start. Otherwise the reader's first
  // lookup could be a cache miss, which it counts as a failure.
  ASSERT_TRUE(resolve_preview_project(cache, project("p", 0), "", 0).has_value());
  ASSERT_TRUE(resolve_preview_media_paths(cache, project_model::MediaPathMap{{"rev", "0"}}, "p", 0).has_value());
  std::atomic<int> published{0};
  std::atomic<bool> failed{false};

  std::thread writer([&] {
    for (int rev = 1; rev <= kRevisions; ++rev) {
      auto json = project("p", rev);
      if (!resolve_preview_project(cache, std::move(json), "p", rev)) failed = true;
      if (!resolve_preview_media_paths(cache, project_model::MediaPathMap{{"rev", std::to_string(rev)}}, "p", rev))
        failed = true;
      // Raised only after both parts are stored, so the reader never asks for a revision that has
      // not been there. The writer may already have replaced it, which is why a mismatch is a
      // valid answer.
      published = rev;
    }
  });
  std::thread reader([&] {
    int hits = 0;
    // The second condition keeps the loop going after the last revision until one lookup has hit.
    // By then want is 2000 and nothing replaces it, so the loop ends.
    while (published.load() < kRevisions || hits == 0) {
      const int want = published.load();
      auto got = resolve_preview_project(cache, std::nullopt, "p", want);
      if (got) {
        ++hits;
        // Content and revision must have been swapped together; another mark here would mean the
        // reader saw half of an update.
        if ((*got->json)["mark"] != want) failed = true;
      } else if (!got.error().starts_with("preview project revision mismatch (have ")) {
        failed = true;
      }
      auto media = resolve_preview_media_paths(cache, std::nullopt, "p", want);
      if (media) {
        if ((*media)->at("rev") != std::to_string(want)) failed = true;
      } else if (!media.error().starts_with("preview mediaPaths revision mismatch (have ")) {
        failed = true;
      }
    }
  });
  writer.join();
  reader.join();
  EXPECT_FALSE(failed.load());
  auto last = resolve_preview_project(cache, std::nullopt, "p", kRevisions);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ((*last->json)["mark"], kRevisions);
}

}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::desktop {
namespace {

// The ASSERT_ macros work only in functions returning void, so a parse failure is recorded with
// EXPECT_ and a null value is returned.
JsonValue sample_project() {
  std::ifstream in(std::string(ZELVANE_SAMPLES) + "/sample-project.json");
  std::stringstream text;
  text << in.rdbuf();
  auto value = project_model::parse_json_text(text.str());
  EXPECT_TRUE(value.has_value());
  return value ? std::move(*value) : JsonValue();
}

// With the program's project reader: the record is read once and shared by hits.
TEST(PreviewCacheWithProjectReader, SampleProjectStoredAsJsonAndRecord) {
  AppState state;
  auto stored = resolve_preview_project(state.preview, sample_project(), "", 7);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  ASSERT_NE(stored->record, nullptr);
  EXPECT_EQ(stored->record->scenes.size(), 2u);
  // The first request gave no id, so this one has to be the metadata.id written in the sample
  // file.
  auto hit = resolve_preview_project(state.preview, std::nullopt, "6f1c2a7e-3b4d-4e8f-9a01-2c3d4e5f6a7b", 7);
  ASSERT_TRUE(hit.has_value()) << hit.error();
  // Unlike with fake_reader, get() points to a real project here, so equal pointers prove that the
  // hit did not read it again.
  EXPECT_EQ(hit->record.get(), stored->record.get());
  EXPECT_EQ(hit->json.get(), stored->json.get());

  JsonValue broken = sample_project();
  broken.erase("scenes");
  auto refused = resolve_preview_project(state.preview, std::move(broken), "", 8);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "invalid project: missing field `scenes`");
}

}  // namespace
}  // namespace zelvane::desktop
