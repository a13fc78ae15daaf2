// The archive method of the catalogue download against a stand-in model
// service: signed addresses, pinned digests, progress, unpacking and its
// refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "download_test_support.h"
#include "zelvane/local_ai/archive_extract.h"
#include "zelvane/local_ai/model_removal.h"

namespace zelvane::local_ai {
namespace {

using test::slurp;
using test::write_file;

namespace fs = std::filesystem;
using test::ArchiveEntry;

// The names at the top level are what a complete install is recognised by: an archive with only
// acestep-v15-turbo.gguf unpacks but is reported as incomplete. The sub folder shows that nested
// files are unpacked as well.
const std::vector<ArchiveEntry> kAceStep{
    {"acestep-5Hz-lm-1.7B.gguf", "lm"},         {"acestep-v15-turbo.gguf", "main"},
    {"Qwen3-Embedding-0.6B.gguf", "embedding"}, {"vae-f16.gguf", "vae"},
    {"sub", "", ArchiveEntry::Kind::folder},    {"sub/notes.txt", "notes"},
};
constexpr std::string_view kSignedPath = "/proxy/signed-url";
constexpr std::string_view kKeyQuery = "/proxy/signed-url?key=models%2Flocal%2Face-step-15-gguf.tar.zst";

class ModelArchive : public test::DownloadFixture {
 protected:
  // The model service signs an address of the stand-in, pinned with `sha256`.
  void sign(const std::string& archive_bytes, std::optional<std::string> sha256,
            std::string path = "/files/ace.tar.zst") {
    // The handler runs later, on a request, so it holds copies of path and sha256 rather than
    // references to arguments that are gone by then. Without a digest the reply has no "sha256"
    // member at all.
    server.http().Get(std::string(kSignedPath),
                      [this, sha256, path](const httplib::Request& req, httplib::Response& res) {
                        // Recorded so that targets() shows the signing request ahead of the file
                        // request.
                        server.record(req);
                        std::string reply = "{\"url\":\"" + server.url(path + "?sig=secret") + "\"";
                        if (sha256) reply += ",\"sha256\":\"" + *sha256 + "\"";
                        res.set_content(reply + ",\"expires\":3600}", "application/json");
                      });
    serve(path, archive_bytes);
  }
  // The model service signs `path`, served by the test's own route.
  void sign_only(const std::string& archive_bytes, std::string path) {
    // The bytes are used only for the digest; the caller has to register the route for `path`
    // itself. Unlike sign, this handler records nothing, so targets() does not show its requests.
    const std::string sha256 = test::sha256_of(archive_bytes);
    server.http().Get(std::string(kSignedPath), [this, sha256, path](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"url\":\"" + server.url(path) + "\",\"sha256\":\"" + sha256 + "\"}", "application/json");
    });
  }
  // Runs the archive method directly and blocks until it ends, without the job registry. The value
  // is the success message and the error is the text meant for the user.
  std::expected<std::string, std::string> download(std::string_view id = "ace_step_3b") {
    return download_local_model_archive(run, models, row(id));
  }
  std::vector<std::string> progress() const { return recorder.payloads("local-model-download:progress"); }
  // Builds the exact JSON payload of one progress event, so tests compare whole strings: at(5) is
  // {"model_id":"ace_step_3b","percent":5}. A change in member order or spacing would fail them.
  static std::string at(int percent, std::string_view id = "ace_step_3b") {
    return "{\"model_id\":\"" + std::string(id) + "\",\"percent\":" + std::to_string(percent) + "}";
  }
};

TEST_F(ModelArchive, ASignedPinnedArchiveIsStreamedCheckedAndUnpacked) {
  const std::string archive = test::make_tar_zst(kAceStep);
  // The route must be in place before start() and the download; the pin is the digest of the very
  // bytes served.
  sign(archive, test::sha256_of(archive));
  start();
  testing::internal::CaptureStdout();
  const auto installed = download();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(*installed, "Music generation installed");
  EXPECT_EQ(out, "[quorval] Downloading Music generation (ace-step-15-gguf.tar.zst)\n");
  // The order matters: first the key is sent to the model service, then the signed address is
  // fetched with its query unchanged, since a signature lost on the way would make the address
  // useless.
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"GET " + std::string(kKeyQuery), "GET /files/ace.tar.zst?sig=secret"}));
  const fs::path target = models / "ace-step";
  EXPECT_EQ(slurp(target / "vae-f16.gguf"), "vae");
  EXPECT_EQ(slurp(target / "sub/notes.txt"), "notes");
  EXPECT_FALSE(fs::exists(models / "ace-step-15-gguf.tar.zst"));
  // Nothing of the staging folder is left beside the target.
  std::vector<std::string> left;
  // Listing the whole models folder catches any leftover, whatever its name, where a check for one
  // known staging name would miss others.
  for (const auto& e : fs::directory_iterator(models)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"ace-step"});
  const auto events = progress();
  // Stops the test here if there are too few events, because the index size() - 2 below would
  // otherwise run out of range.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), at(0));
  EXPECT_EQ(events[events.size() - 2], at(100));  // the last chunk
  EXPECT_EQ(events.back(), at(100));              // the completeness test
}

// The service signs addresses without digests: the archive is installed, and
// the digest computed while it streamed is printed, so what was installed can
// be told afterwards. A "sha256" that is no digest pins nothing either.
TEST_F(ModelArchive, WithoutAPinTheDigestIsPrintedAndTheArchiveInstalled) {
  const std::string archive = test::make_tar_zst(kAceStep);
  // The reply's members after "url", read at each request.
  server.http().Get(std::string(kSignedPath), [this](const httplib::Request&, httplib::Response& res) {
    // The tail of the reply comes from a file, so one route can serve all three cases: each pass
    // rewrites "members" before it downloads. An empty file leaves a reply with the address alone.
    res.set_content("{\"url\":\"" + server.url("/files/ace.tar.zst") + "\"" + slurp(dir.path() / "members") + "}",
                    "application/json");
  });
  serve("/files/ace.tar.zst", archive);
  start();
  for (const char* members : {"", R"(,"sha256":"not a digest")", R"(,"sha256":null)"}) {
    SCOPED_TRACE(members);
    write_file(dir.path() / "members", members);
    // Removes what the pass before installed, so that the file read below can only come from this
    // pass.
    fs::remove_all(models / "ace-step");
    testing::internal::CaptureStdout();
    const auto installed = download();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(*installed, "Music generation installed");
    // The whole output is compared, which fixes the order too: the warning follows the download
    // line, as the digest is known only once the last byte has arrived.
    EXPECT_EQ(out,
              "[quorval] Downloading Music generation (ace-step-15-gguf.tar.zst)\n"
              "[quorval] WARNING: no pinned checksum for ace-step-15-gguf.tar.zst (sha256 " +
                  test::sha256_of(archive) + ")\n");
    EXPECT_EQ(slurp(models / "ace-step" / "vae-f16.gguf"), "vae");
    EXPECT_EQ(progress().back(), at(100));
  }
}

TEST_F(ModelArchive, ATamperedArchiveIsDeletedAndNothingInstalled) {
  const std::string archive = test::make_tar_zst(kAceStep);
  // A well-formed digest of other bytes, so the refusal comes from the comparison and not from the
  // digest's form.
  const std::string pinned = test::sha256_of("the archive that was published");
  sign(archive, pinned);
  start();
  EXPECT_EQ(download().error(), "Checksum mismatch for ace-step-15-gguf.tar.zst: expected sha256 " + pinned + ", got " +
                                    test::sha256_of(archive) + ". Nothing was installed.");
  EXPECT_FALSE(fs::exists(models / "ace-step-15-gguf.tar.zst"));
  // is_empty throws for a path that does not exist, so this also shows that the target folder is
  // made before the digest is compared and stays behind, empty, after the refusal.
  EXPECT_TRUE(fs::is_empty(models / "ace-step"));
}

// A model's download is a job under the model's id: a second download and a
// delete of the model meanwhile are refused, and the job's flag stops it.
TEST_F(ModelArchive, ADownloadIsAJobThatRefusesADeleteAndStopsWhenCancelled) {
  // The digest is never reached here, since the stream is stopped after four bytes.
  sign_only("the whole archive", "/files/ace.tar.zst");
  // Set on the server's thread and polled on the test's, hence atomic. It tells the test that the
  // download is under way, so the refusals below do not depend on timing.
  std::atomic<bool> streaming{false};
  server.http().Get("/files/ace.tar.zst", [this, &streaming](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [this, &streaming](std::size_t, httplib::DataSink& sink) {
                                       // Sends a first piece and then holds the connection open in
                                       // stall(), which leaves the job running until it is
                                       // cancelled. Returning false ends the response without
                                       // completing it.
                                       sink.write("part", 4);
                                       streaming = true;
                                       server.stall();
                                       return false;
                                     });
  });
  start();
  const Runtime runtime{models, {}, 0, 0, machine};
  jobs::JobRegistry<> downloads{"model downloads poisoned"};
  // Hides the fixture's download() on purpose of scope: this one goes through
  // download_catalogue_model, which enters the job in the registry. The delete below is given the
  // same registry, and that is how it learns of the running download.
  const auto download = [&] { return download_catalogue_model(runtime, downloads, recorder.events, "ace_step_3b"); };
  const auto remove = [&] { return delete_installed_model(runtime, downloads, "ace_step_3b"); };
  const auto text = [](const std::expected<std::string, std::string>& answer) {
    return answer ? *answer : answer.error();
  };

  testing::internal::CaptureStdout();
  std::expected<std::string, std::string> first;
  // `first` is written on this thread, so the test reads it only after join(). The loop that
  // follows waits for the first piece; without it the delete could run before the job is
  // registered.
  std::thread downloading([&] { first = download(); });
  while (!streaming) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(text(remove()), "Failed to delete Music generation: it is being downloaded");
  // The refused delete has left the target folder, made at the start of the download, where it
  // was.
  EXPECT_TRUE(fs::is_directory(models / "ace-step"));
  EXPECT_EQ(text(download()), "Music generation is already being downloaded");
  // The refused second download must neither add an entry nor take away the one of the first.
  EXPECT_EQ(downloads.ids(), std::vector<std::string>{"ace_step_3b"});
  // The id is found, so cancel answers true. It only asks the job to stop; join() below waits
  // until it has.
  EXPECT_EQ(downloads.cancel("ace_step_3b"), true);
  downloading.join();
  (void)testing::internal::GetCapturedStdout();
  EXPECT_FALSE(first.has_value());
  EXPECT_EQ(text(first), "Music generation download cancelled");
  // The finished job has left the registry, and this is what lets the delete that was refused
  // above succeed now.
  EXPECT_TRUE(downloads.ids().empty());
  EXPECT_EQ(text(remove()), "Music generation removed");
}

// One route answers according to the word in the "mode" file, which is read at each request, so
// the table can change the service's answer without registering new routes.
TEST_F(ModelArchive, TheServiceAnswersAreWordedForTheUser) {
  server.http().Get(std::string(kSignedPath), [this](const httplib::Request& req, httplib::Response& res) {
    server.record(req);
    const std::string mode = slurp(dir.path() / "mode");
    if (mode == "404") {
      res.status = 404;
    } else if (mode == "blank") {
      res.set_content(R"({"url":"   ","other":1})", "application/json");
    } else if (mode == "http") {
      // The digest is well formed, so the scheme alone is at fault. The wanted message names the
      // address without its query, which keeps the token out of what the user sees.
      res.set_content(R"({"url":"http://models.example/a.tar.zst?token=t","sha256":")" + std::string(64, 'a') + "\"}",
                      "application/json");
    } else if (mode == "repeated") {
      res.set_content(R"({"url":"https://a","url":"https://b"})", "application/json");
    } else {
      res.set_content("not json", "application/json");
    }
  });
  start();
  const struct {
    const char* mode;
    std::string want;
  } rows[] = {
      {"404",
       "Music generation is not published yet — the model service returned HTTP 404 Not Found for "
       "models/local/ace-step-15-gguf.tar.zst."},
      {"blank", "Model service returned an empty download URL for models/local/ace-step-15-gguf.tar.zst."},
      {"http", "Refusing to download from an address that is not https: http://models.example/a.tar.zst"},
      {"repeated", "Model service returned an unreadable response: duplicate field `url` at line 1 column 24"},
  };
  for (const auto& r : rows) {
    write_file(dir.path() / "mode", r.mode);
    EXPECT_EQ(download().error(), r.want);
  }
  write_file(dir.path() / "mode", "text");
  // Only the start is compared; what follows is the JSON parser's own account of the error.
  EXPECT_EQ(download().error().rfind("Model service returned an unreadable response: ", 0), 0u);
  // None of the failures so far has sent an event: the report of 0 percent must wait until there
  // is an address to download from.
  EXPECT_TRUE(progress().empty());

  env["MODEL_DISTRIBUTION_API"] = "http://models.example";
  EXPECT_EQ(download().error(), "MODEL_DISTRIBUTION_API must be an https:// URL");
  // If the slash were kept, the joined address would hold "//proxy" and the recorded target,
  // compared with kKeyQuery at the end, would not match.
  env["MODEL_DISTRIBUTION_API"] = server.url("") + "/";  // a trailing slash is dropped
  write_file(dir.path() / "mode", "404");
  EXPECT_NE(download().error().find("HTTP 404 Not Found"), std::string::npos);
  EXPECT_EQ(targets().back(), "GET " + std::string(kKeyQuery));
}

TEST_F(ModelArchive, AnOverrideIsHttpsAndPinnedByItsOwnVariable) {
  const std::string archive = test::make_tar_zst(kAceStep);
  serve("/mirror/ace.tar.zst", archive);
  // Answers 404, so a download that wrongly fell back to the model service would fail. The last
  // step uses the same answer to show that the fallback does happen once the override is blank.
  serve_json(std::string(kSignedPath), "{}", 404);
  start();
  env["ACE_STEP_MODEL_URL"] = "http://mirror.example/ace.tar.zst";
  EXPECT_EQ(download().error(), "ACE_STEP_MODEL_URL must be an https:// URL");
  // The blanks around the address must be trimmed. The address is now acceptable, so the next
  // refusal can only come from the digest variable.
  env["ACE_STEP_MODEL_URL"] = "  " + server.url("/mirror/ace.tar.zst") + "  ";
  env["ACE_STEP_MODEL_SHA256"] = "not a digest";
  // A malformed digest set by hand is an error, unlike one in the service's reply, which merely
  // counts as no pin.
  EXPECT_EQ(download().error(), "ACE_STEP_MODEL_SHA256 must be a SHA-256 digest of 64 hexadecimal digits");
  EXPECT_TRUE(targets().empty()) << "no request before the address and its digest are settled";
  // A pin that the archive does not match refuses it.
  env["ACE_STEP_MODEL_SHA256"] = test::sha256_of("another archive");
  EXPECT_EQ(download().error(), "Checksum mismatch for ace-step-15-gguf.tar.zst: expected sha256 " +
                                    test::sha256_of("another archive") + ", got " + test::sha256_of(archive) +
                                    ". Nothing was installed.");
  EXPECT_FALSE(fs::exists(models / "ace-step-15-gguf.tar.zst"));
  // Digests are compared without regard to case: the computed one is lower case in the messages,
  // and the pin given here is upper case.
  std::string upper = test::sha256_of(archive);
  // toupper is undefined for negative values, which a plain char may hold, so the cast to unsigned
  // char comes first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  env["ACE_STEP_MODEL_SHA256"] = upper;
  testing::internal::CaptureStdout();
  EXPECT_EQ(download().value_or("failed"), "Music generation installed");
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("WARNING"), std::string::npos);
  // Without its _SHA256 variable the override installs with the warning.
  env.erase("ACE_STEP_MODEL_SHA256");
  testing::internal::CaptureStdout();
  // The model is already installed from the step before, so this also covers an install over an
  // existing target.
  EXPECT_EQ(download().value_or("failed"), "Music generation installed");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[quorval] WARNING: no pinned checksum for "
                                                        "ace-step-15-gguf.tar.zst (sha256 " +
                                                        test::sha256_of(archive) + ")\n"),
            std::string::npos);
  // Three requests for five calls: the http address and the malformed digest were refused before
  // any request, while the mismatch and the two installs each fetched the archive once.
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"GET /mirror/ace.tar.zst", "GET /mirror/ace.tar.zst", "GET /mirror/ace.tar.zst"}))
      << "the model service is not asked";
  env["ACE_STEP_MODEL_URL"] = "   ";
  EXPECT_NE(download().error().find("is not published yet"), std::string::npos) << "blank counts as unset";
}

// The server sends the archive in pieces that end at chosen percentages, and the events show which
// of them are reported. The pieces at 3, 9 and 14 percent must stay silent because no new multiple
// of five has been reached.
TEST_F(ModelArchive, ProgressIsThinnedToStepsOfFive) {
  const std::string archive = test::make_tar_zst(kAceStep);
  // 100 bytes' worth of percent points per piece: 3, 5, 9, 10, 14, 15, 100.
  const std::vector<std::size_t> marks{3, 5, 9, 10, 14, 15, 100};
  server.http().Get("/files/slow.tar.zst", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(archive.size(), "application/octet-stream",
                             [&archive, marks](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // Starts from the offset the library asks for, so a repeated call
                               // would go on from there instead of sending earlier bytes again.
                               std::size_t from = offset;
                               for (std::size_t mark : marks) {
                                 // Rounded up, so that the bytes so far read as exactly `mark` percent.
                                 const std::size_t to = (archive.size() * mark + 99) / 100;
                                 if (to <= from) continue;
                                 sink.write(archive.data() + from, to - from);
                                 from = to;
                                 // The pause lets each piece arrive by itself; pieces sent back to
                                 // back could be read as one, and a step would be missing from the
                                 // events.
                                 std::this_thread::sleep_for(std::chrono::milliseconds(30));
                               }
                               return true;
                             });
  });
  sign_only(archive, "/files/slow.tar.zst");
  start();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(download().has_value());
  (void)testing::internal::GetCapturedStdout();
  // The second 100 is the report sent after the completeness test, not a repeat of the last piece.
  EXPECT_EQ(progress(), (std::vector<std::string>{at(0), at(5), at(10), at(15), at(100), at(100)}));
}

TEST_F(ModelArchive, WithoutALengthOnlyTheFirstAndLastReportsGo) {
  const std::string archive = test::make_tar_zst(kAceStep);
  server.http().Get("/files/chunked.tar.zst", [&](const httplib::Request&, httplib::Response& res) {
    // A chunked response carries no Content-Length, so no percentage can be worked out while it
    // streams.
    res.set_chunked_content_provider("application/octet-stream", [&archive](std::size_t, httplib::DataSink& sink) {
      sink.write(archive.data(), archive.size() / 2);
      // The length is taken as the remainder, not as another half, so an archive of odd size does
      // not lose its last byte.
      sink.write(archive.data() + archive.size() / 2, archive.size() - archive.size() / 2);
      sink.done();
      return true;
    });
  });
  sign_only(archive, "/files/chunked.tar.zst");
  start();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(download().has_value());
  (void)testing::internal::GetCapturedStdout();
  // One event at 100 fewer than with a known length: the last piece reports nothing here, and the
  // only 100 comes from the completeness test.
  EXPECT_EQ(progress(), (std::vector<std::string>{at(0), at(100)}));
}

TEST_F(ModelArchive, EntriesThatEscapeTheTargetFailBeforeAnythingReachesIt) {
  // Stands for an earlier install. Every row must leave it as the only entry, even where a
  // harmless ok.gguf comes before the refused one, so nothing may be moved into the target until
  // the whole archive has passed.
  write_file(models / "ace-step" / "kept.txt", "earlier");
  const struct {
    const char* name;
    std::vector<ArchiveEntry> entries;
    // The entry the message must name. In "link through a link" the text a/up/../x reads as a/x,
    // yet a/up leads to the top of the target and ".." then leaves it, so a/far is refused. In the
    // last row h is named although esc comes earlier: the hard link is judged when it is met,
    // before the symbolic links are followed.
    std::string refused;
  } rows[] = {
      {"parent component", {{"ok.gguf", "x"}, {"sub/../../evil", "x"}}, "sub/../../evil"},
      {"absolute name", {{"/tmp/evil", "x"}}, "/tmp/evil"},
      {"link out", {{"ok.gguf", "x"}, {"out", "", ArchiveEntry::Kind::symlink, "../../outside"}}, "out"},
      {"absolute link", {{"abs", "", ArchiveEntry::Kind::symlink, "/etc/passwd"}}, "abs"},
      {"hard link out", {{"hard", "", ArchiveEntry::Kind::hardlink, "../x"}}, "hard"},
      {"fifo", {{"pipe", "", ArchiveEntry::Kind::fifo}}, "pipe"},
      // Each link's text stays inside; followed on disk, the second climbs
      // through the first to the models folder's parent.
      {"chained links",
       {{"a", "", ArchiveEntry::Kind::folder},
        {"a/b", "", ArchiveEntry::Kind::folder},
        {"a/b/l", "", ArchiveEntry::Kind::symlink, "../.."},
        {"esc", "", ArchiveEntry::Kind::symlink, "a/b/l/../.."}},
       "esc"},
      {"link through a link",
       {{"a", "", ArchiveEntry::Kind::folder},
        {"a/up", "", ArchiveEntry::Kind::symlink, ".."},
        {"a/far", "", ArchiveEntry::Kind::symlink, "up/../x"}},
       "a/far"},
      {"a loop", {{"l1", "", ArchiveEntry::Kind::symlink, "l2"}, {"l2", "", ArchiveEntry::Kind::symlink, "l1"}}, "l1"},
      // A hard link is made at once: the folders on its way must be folders.
      {"hard link through links",
       {{"a", "", ArchiveEntry::Kind::folder},
        {"a/b", "", ArchiveEntry::Kind::folder},
        {"a/b/l", "", ArchiveEntry::Kind::symlink, "../.."},
        {"esc", "", ArchiveEntry::Kind::symlink, "a/b/l/../.."},
        {"h", "", ArchiveEntry::Kind::hardlink, "esc/kept.txt"}},
       "h"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path archive = dir.path() / "bad.tar.zst";
    write_file(archive, test::make_tar_zst(r.entries));
    // Called without a link policy, and links are then judged by where they lead: the refusals
    // speak of escaping the target, not of being a link.
    const auto extracted = extract_model_archive(archive, models / "ace-step");
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error(), "Extraction failed: archive entry escapes the target folder: " + r.refused);
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(models / "ace-step")) kept.push_back(e.path().filename().string());
    EXPECT_EQ(kept, std::vector<std::string>{"kept.txt"});
    // The archive itself lies outside the models folder, so the target is the one entry that may
    // be there.
    EXPECT_EQ(std::distance(fs::directory_iterator(models), fs::directory_iterator()), 1) << "no staging left";
  }
  EXPECT_FALSE(fs::exists(dir.path() / "outside"));
  EXPECT_FALSE(fs::exists(dir.path() / "evil"));
}

// A runtime's links stay inside its folder; a model's files are no links at
// all, so no weight can stand for a file elsewhere.
TEST_F(ModelArchive, LinksOnlyInsideARuntimeAndNoneAmongWeights) {
  const fs::path archive = dir.path() / "links.tar.zst";
  // A symbolic link's text is read from the folder that holds the link, so bin/libs with "../lib"
  // means lib. A hard link's text is a name from the top of the archive, hence "lib/libx.so.1" in
  // full.
  write_file(archive, test::make_tar_zst({{"lib", "", ArchiveEntry::Kind::folder},
                                          {"lib/libx.so.1", "code"},
                                          {"lib/libx.so", "", ArchiveEntry::Kind::symlink, "libx.so.1"},
                                          {"bin", "", ArchiveEntry::Kind::folder},
                                          {"bin/libs", "", ArchiveEntry::Kind::symlink, "../lib"},
                                          {"lib/hard.so", "", ArchiveEntry::Kind::hardlink, "lib/libx.so.1"}}));
  const auto inside =
      extract_model_archive(archive, models / "llama-runtime", std::nullopt, ArchiveLinks::inside_target);
  ASSERT_TRUE(inside.has_value()) << inside.error();
  // Goes through two links: bin/libs leads to lib, and libx.so there leads to libx.so.1.
  EXPECT_EQ(slurp(models / "llama-runtime/bin/libs/libx.so"), "code");
  EXPECT_EQ(slurp(models / "llama-runtime/lib/hard.so"), "code");

  // The same archive under the stricter policy. The message names the first link in archive order,
  // and lib/libx.so.1, which came before it, must not reach the target either.
  const auto refused = extract_model_archive(archive, models / "kokoro", std::nullopt, ArchiveLinks::none);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Extraction failed: archive entry is a link: lib/libx.so");
  EXPECT_TRUE(fs::is_empty(models / "kokoro"));

  // The catalogue's weight rows unpack with no links.
  write_file(archive, test::make_tar_zst({{"acestep-5Hz-lm-1.7B.gguf", "lm"},
                                          {"acestep-v15-turbo.gguf", "", ArchiveEntry::Kind::symlink, "x.gguf"}}));
  serve("/files/links.tar.zst", slurp(archive));
  start();
  // With address and digest both accepted, the download gets as far as unpacking. The link's text,
  // x.gguf, would stay inside the target, so it is refused for being a link at all.
  env["ACE_STEP_MODEL_URL"] = server.url("/files/links.tar.zst");
  env["ACE_STEP_MODEL_SHA256"] = test::sha256_of(slurp(archive));
  testing::internal::CaptureStdout();
  const auto installed = download();
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(installed.error(), "Extraction failed: archive entry is a link: acestep-v15-turbo.gguf");
}

// Modes are masked by the umask: no folder open to everyone, no set-id bit.
TEST_F(ModelArchive, ModesFollowTheUmask) {
  // The umask belongs to the whole process. It is fixed so that the wanted modes do not depend on
  // the caller's, and put back before the first ASSERT, which could leave the test early.
  const mode_t before = ::umask(022);
  const fs::path archive = dir.path() / "modes.tar.zst";
  write_file(archive, test::make_tar_zst({{"open", "", ArchiveEntry::Kind::folder, "", 0777},
                                          {"open/shared.txt", "x", ArchiveEntry::Kind::file, "", 0666},
                                          {"open/tool", "x", ArchiveEntry::Kind::file, "", 04777}}));
  const auto extracted = extract_model_archive(archive, models / "sd-runtime");
  ::umask(before);
  ASSERT_TRUE(extracted.has_value()) << extracted.error();
  // permissions() includes the set-id bits, so comparing with 0755 also proves that the 04000 of
  // open/tool is gone. The rest is the mask: 0777 without 022 is 0755, and 0666 without it is
  // 0644.
  const auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()); };
  EXPECT_EQ(mode(models / "sd-runtime/open"), 0755u);
  EXPECT_EQ(mode(models / "sd-runtime/open/shared.txt"), 0644u);
  EXPECT_EQ(mode(models / "sd-runtime/open/tool"), 0755u);
}

// What an archive unpacks to is held to a multiple of its own size: a few
// compressed bytes of zeros, or of empty entries, cannot fill the disk.
TEST_F(ModelArchive, AnArchiveUnpacksToAtMostAMultipleOfItsSize) {
  // The limit grows with the archive between a floor and a ceiling: 0 bytes give the floor, 1 MiB
  // gives 32 MiB, and 1 TiB meets the ceiling. The largest 64-bit size must do so too, though its
  // product no longer fits in 64 bits.
  EXPECT_EQ(unpack_limit(0), kMinUnpackLimit);
  EXPECT_EQ(unpack_limit(std::uint64_t{1} << 20), std::uint64_t{32} << 20);
  EXPECT_EQ(unpack_limit(std::uint64_t{1} << 40), kMaxUnpackLimit);
  EXPECT_EQ(unpack_limit(~std::uint64_t{0}), kMaxUnpackLimit);

  std::vector<ArchiveEntry> empties;
  // These entries hold no data, so counting file contents alone would never stop them. For 3000 of
  // them to pass 1048576 bytes, each has to be charged about 350 bytes or more.
  for (int i = 0; i < 3000; ++i) empties.push_back({"e" + std::to_string(i), ""});
  const struct {
    const char* name;
    std::vector<ArchiveEntry> entries;
  } rows[] = {
      {"zeros", {{"ok.gguf", "x"}, {"zeros.gguf", std::string(std::size_t{4} << 20, '\0')}}},
      {"empty entries", empties},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path archive = dir.path() / "bomb.tar.zst";
    write_file(archive, test::make_tar_zst(r.entries));
    // Makes sure that the archive is small enough for the floor to apply, which is why the message
    // names 1048576 bytes. If the test data compressed less well, the limit would be another
    // number.
    ASSERT_LT(fs::file_size(archive), kMinUnpackLimit / kMaxUnpackRatio);
    const auto extracted = extract_model_archive(archive, models / "real-esrgan");
    ASSERT_FALSE(extracted.has_value());
    EXPECT_EQ(extracted.error(), "Extraction failed: the archive unpacks to more than 1048576 bytes");
    EXPECT_TRUE(fs::is_empty(models / "real-esrgan"));
    EXPECT_EQ(std::distance(fs::directory_iterator(models), fs::directory_iterator()), 1) << "no staging left";
  }
}

// A run killed while it unpacked leaves its staging folder; the next start
// removes those of processes that are gone, and only those.
TEST_F(ModelArchive, StagingLeftByAKilledRunIsRemoved) {
  const pid_t gone = ::fork();
  // _exit ends the child at once, without running the test program's exit handlers a second time.
  // The waitpid below then reaps it; until that is done its id would still belong to a process.
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = ".ace-step.staging-" + std::to_string(gone) + "-0";
  // Removed as well, although this process is alive. So remove_stale_staging has to run before the
  // process unpacks anything itself, or it would delete its own work.
  const std::string own = ".kokoro.staging-" + std::to_string(::getpid()) + "-7";
  // The parent is a live process other than this one, so its folder may be in use and must stay.
  const std::string running = ".fish-s2.staging-" + std::to_string(::getppid()) + "-1";
  for (const std::string& name :
       {dead, own, running, std::string("ace-step.staging-1-0"), std::string(".x.staging-")}) {
    write_file(models / name / "weights.gguf", "partial");
  }
  // Of the five folders two go. The two odd names stay because one lacks the leading dot and the
  // other has no process id after "staging-".
  remove_stale_staging(models);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(models)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // Sorted, since directory order is unspecified; "." sorts before letters, so the name without a
  // dot comes last.
  EXPECT_EQ(left, (std::vector<std::string>{running, ".x.staging-", "ace-step.staging-1-0"}));
}

TEST_F(ModelArchive, AnArchiveThatIsNoneOrHoldsTooLittleFails) {
  const std::string garbage = "this is not an archive";
  // The digest fits the garbage, so the checksum passes and the failure has to come from
  // unpacking.
  sign(garbage, test::sha256_of(garbage));
  const std::string partial = test::make_tar_zst({{"acestep-v15-turbo.gguf", "main"}});
  serve("/files/partial.tar.zst", partial);
  start();
  testing::internal::CaptureStdout();
  const auto failed = download();
  // Only the start of the message is compared, as the rest depends on how the unpacking failed.
  EXPECT_EQ(failed.error().rfind("Extraction failed: ", 0), 0u) << failed.error();
  EXPECT_FALSE(fs::exists(models / "ace-step-15-gguf.tar.zst"));

  env["ACE_STEP_MODEL_URL"] = server.url("/files/partial.tar.zst");
  env["ACE_STEP_MODEL_SHA256"] = test::sha256_of(partial);
  // This archive passes both the checksum and the unpacking; it is the completeness test that
  // fails it, for want of the other weights.
  EXPECT_EQ(download().error(), "Music generation archive extracted but is incomplete — expected weights under " +
                                    (models / "ace-step").string() + ".");
  (void)testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(models / "ace-step-15-gguf.tar.zst"));
  // An incomplete install is reported but not undone: the unpacked file stays in the target, while
  // the downloaded archive is deleted in both cases.
  EXPECT_TRUE(fs::exists(models / "ace-step/acestep-v15-turbo.gguf"));
}

}  // namespace
}  // namespace zelvane::local_ai
