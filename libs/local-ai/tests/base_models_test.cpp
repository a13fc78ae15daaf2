// The base-model download against a stand-in model service and public host:
// address resolution with its probe and fallback, resumed partial files, the
// attempts and their waits, and the tokenizer rows.
#include <gtest/gtest.h>

#include <atomic>

#include "download_test_support.h"
#include "zelvane/local_ai/installed_models.h"

namespace zelvane::local_ai {
namespace {

using test::slurp;
using test::write_file;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Waits = std::vector<std::chrono::milliseconds>;

constexpr const char* kModel = "gemma-4-E2B-it-UD-Q4_K_XL.gguf";
constexpr const char* kProjector = "mmproj-F16.gguf";
constexpr const char* kLora = "gemma-v11-lora.gguf";

// A raw HTTP/1.1 reply that closes its connection.
std::string raw_reply(std::string_view status, std::string_view headers, std::string_view body,
                      std::optional<std::size_t> length = std::nullopt) {
  // A given `length` replaces the true size in Content-Length, so a reply can promise more than it
  // sends: 700 bytes announced as 1500 look like a connection cut short.
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(headers) +
         "Content-Length: " + std::to_string(length.value_or(body.size())) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

// The Range header of a raw request, or "".
std::string range_of(const std::string& request) {
  // The leading line break ties the match to the start of a header line. It and "Range: " make up
  // the 9 characters skipped below, so "Range: bytes=700-" yields "bytes=700-".
  const auto at = request.find("\r\nRange: ");
  if (at == std::string::npos) return "";
  // Starting 2 past `at` steps over the header's own leading line break; a search from `at` would
  // find that one again instead of the end of the line.
  const auto end = request.find("\r\n", at + 2);
  return request.substr(at + 9, end - at - 9);
}

class BaseModels : public test::DownloadFixture {
 protected:
  fs::path gguf() const { return models / "gemma-4-e2b-gguf"; }
  fs::path tokenizer() const { return models / "gemma-4-e2b-it-unsloth-8bit"; }
  // Four bytes of content are enough: the tests that use this show that a file which exists is not
  // fetched again, whatever its size.
  void present(std::initializer_list<const char*> names) {
    for (const char* name : names) write_file(gguf() / name, "have");
  }
  void tokenizer_present() {
    write_file(tokenizer() / "tokenizer.json", "{}");
    write_file(tokenizer() / "tokenizer_config.json", "{}");
  }
  // The service's lookups name /files/NAME for every file (the tokenizer's too).
  void lookups_name_files(std::string projector_sha256 = "") {
    // The handler calls files_url() when a request arrives, not when the route is registered, so
    // it may be set up before start().
    server.http().Get("/models/gemma-lora-gguf-url", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.set_content("{\"url\":\"" + files_url("gemma-v11-lora.gguf") + "\"}", "application/json");
    });
    server.http().Get("/models/gemma-base-gguf-files",
                      [this, projector_sha256](const httplib::Request& req, httplib::Response& res) {
                        server.record(req);
                        // The unrelated first entry and the extra "other" key at the end check
                        // that the reader picks files by name and passes over what it does not
                        // need.
                        std::string files = "{\"files\":[{\"name\":\"elsewhere\",\"url\":\"https://other\"}";
                        for (const char* name : {kModel, kProjector, "tokenizer.json", "tokenizer_config.json"}) {
                          files += ",{\"name\":\"" + std::string(name) + "\",\"url\":\"" + files_url(name) + "\"";
                          // Wrapping the constant in a string compares the text rather than two
                          // pointers. Only the projector's entry ever carries a digest, and only
                          // when the test gives one.
                          if (name == std::string(kProjector) && !projector_sha256.empty())
                            files += ",\"sha256\":\"" + projector_sha256 + "\"";
                          files += "}";
                        }
                        res.set_content(files + "],\"other\":true}", "application/json");
                      });
  }
  // /files/NAME answers `content` for every file, with ranges.
  void files_are(std::string content) {
    server.http().Get(R"(/files/.*)", [this, content](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.set_content(content, "application/octet-stream");
    });
  }
  // Runs the whole download with both output streams captured. `out` and `err` are replaced on
  // each call, so a test that downloads several times sees only the last run's text, while the
  // recorder keeps adding up events and waits.
  std::expected<void, std::string> download() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto result = download_base_models(run, models);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return result;
  }
  // The Range headers the raw server saw, in order.
  std::vector<std::string> ranges() const {
    // Needs `raw` to be set, since it is dereferenced without a check. A request without a Range
    // header shows up as "".
    std::vector<std::string> out_ranges;
    for (const auto& request : raw->requests()) out_ranges.push_back(range_of(request));
    return out_ranges;
  }
  // Where the lookups say a file is: the stand-in's /files/, or the raw server's.
  std::string files_url(std::string_view name) const {
    // The raw server wins once it exists, so a test that wants it must create it before the
    // lookups are answered.
    const std::string path = "/files/" + std::string(name);
    return raw ? raw->url(path) : server.url(path);
  }
  std::string out, err;
  std::unique_ptr<net::RawTestServer> raw;
};

TEST_F(BaseModels, EverythingPresentAsksNothing) {
  present({kModel, kProjector, kLora});
  tokenizer_present();
  start();
  ASSERT_TRUE(download().has_value());
  // With no file to fetch, even the opening 5 is missing: the bar goes straight to its end value,
  // and no lookup reaches the service.
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"download:phase \"base_models\"", "download:progress 90"}));
  EXPECT_TRUE(targets().empty());
}

TEST_F(BaseModels, PresentFilesAreCountedThenTheLoraAndTheTokenizerArrive) {
  present({kModel, kProjector});
  lookups_name_files();
  files_are(std::string(100, 'x'));
  start();
  const auto done = download();
  ASSERT_TRUE(done.has_value()) << done.error();
  const auto seen = recorder.seen();
  // Only the first six events are fixed, two for each step: the start at 5, then 69 once the model
  // is counted and 88 once the projector is. What follows depends on how the LoRA's bytes arrive,
  // so just the last event is checked.
  const std::vector<std::string> start_events(seen.begin(), seen.begin() + 6);
  EXPECT_EQ(start_events, (std::vector<std::string>{"download:phase \"base_models\"", "download:progress 5",
                                                    "download:phase \"base_models\"", "download:progress 69",
                                                    "download:phase \"base_models\"", "download:progress 88"}));
  EXPECT_EQ(seen.back(), "download:progress 90");
  EXPECT_EQ(out,
            "[quorval] Downloading gemma-v11-lora.gguf via quorval-s3 (attempt 1)\n"
            "[quorval] Downloading tokenizer.json via quorval-s3 (attempt 1)\n"
            "[quorval] Downloading tokenizer_config.json via quorval-s3 (attempt 1)\n");
  EXPECT_EQ(fs::file_size(gguf() / kLora), 100u);
  EXPECT_TRUE(fs::exists(tokenizer() / "tokenizer_config.json")) << "the tokenizer goes to its own folder";
  EXPECT_FALSE(fs::exists(gguf() / "tokenizer.json"));
  // The installed check must agree with what the download left behind; otherwise a finished
  // download would still be reported as not ready.
  EXPECT_TRUE(base_models_installed(models, machine.env));
  EXPECT_TRUE(recorder.waits.empty());
}

// The LoRA is looked up at the service, then through a signed address, and has no public host to
// fall back on. When both fail, the error comes back without any wait, because nothing was there
// to retry.
TEST_F(BaseModels, NoAddressForTheLoraFailsAtOnce) {
  present({kModel, kProjector});
  serve_json("/models/gemma-lora-gguf-url", "{}", 404);
  serve_json("/proxy/signed-url", "{}", 500);
  start();
  EXPECT_EQ(
      download().error(),
      "Failed to download on-device AI models (gemma-v11-lora.gguf): No download URL available for gemma-v11-lora.gguf");
  EXPECT_TRUE(recorder.waits.empty());
  EXPECT_NE(err.find("v11_lora=false"), std::string::npos) << err;
  // The last request is the signed lookup, whose key is the storage path with its slashes
  // percent-encoded: "models/gemma-4-e2b/gemma-v11-lora.gguf".
  EXPECT_EQ(targets().back(), "GET /proxy/signed-url?key=models%2Fgemma-4-e2b%2Fgemma-v11-lora.gguf");
}

TEST_F(BaseModels, ThePublicFilesFallBackToTheHost) {
  present({kModel, kLora});
  tokenizer_present();
  // A 200 reply that does not parse counts as no address, just like an error status, and the
  // resolution moves on to the next source.
  serve_json("/models/gemma-base-gguf-files", "not json");
  serve_json("/proxy/signed-url", "{}", 500);
  serve("/hf/unsloth/gemma-4-E2B-it-GGUF/resolve/main/mmproj-F16.gguf", "projector");
  start();
  ASSERT_TRUE(download().has_value());
  EXPECT_EQ(out, "[quorval] Downloading mmproj-F16.gguf via huggingface-fallback (attempt 1)\n");
  EXPECT_EQ(slurp(gguf() / kProjector), "projector");
  // The order is the rule under test: the service's file list, then the signed address, and the
  // public host only when both gave nothing.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /models/gemma-base-gguf-files",
                                                 "GET /proxy/signed-url?key=models%2Fgemma-4-e2b%2Fmmproj-F16.gguf",
                                                 "GET /hf/unsloth/gemma-4-E2B-it-GGUF/resolve/main/mmproj-F16.gguf"}));
}

// A signed address is tried with a request for its first byte before it is used. A 206 is
// accepted, and so is a 200 that is at most 64 bytes long or states no length; a 200 of 65 bytes
// sends the download to the public host.
TEST_F(BaseModels, ASignedAddressIsTakenOnlyWhenItsProbeAccepts) {
  present({kModel, kLora});
  tokenizer_present();
  raw = std::make_unique<net::RawTestServer>([this](const std::string& request) {
    // Anything but the one-byte probe is the real download and gets the full content, so the
    // file's text tells which source was used.
    if (range_of(request) != "bytes=0-0") return raw_reply("200 OK", "", "signed");
    // The mode is read from disk on every request, which lets the loop below change the probe's
    // reply without restarting a server.
    const std::string mode = slurp(dir.path() / "probe");
    if (mode == "206") return raw_reply("206 Partial Content", "Content-Range: bytes 0-0/6\r\n", "s");
    if (mode == "no length") return std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nsigned");
    // A numeric mode is the length of a plain 200 reply: "65" gives 65 bytes, although a single
    // one was asked for.
    return raw_reply("200 OK", "", std::string(std::stoul(mode), 's'));
  });
  serve_json("/models/gemma-base-gguf-files", "{}", 404);
  server.http().Get("/proxy/signed-url", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"url\":\"" + raw->url("/signed/mmproj") + "\"}", "application/json");
  });
  serve("/hf/unsloth/gemma-4-E2B-it-GGUF/resolve/main/mmproj-F16.gguf", "public");
  start();
  const struct {
    const char* probe;
    const char* source;
    const char* file;
  } rows[] = {{"65", "huggingface-fallback", "public"},
              {"64", "quorval-s3", "signed"},
              {"no length", "quorval-s3", "signed"},
              {"206", "quorval-s3", "signed"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.probe);
    // Without this the projector of the previous row would count as present and nothing would be
    // downloaded.
    fs::remove(gguf() / kProjector);
    write_file(dir.path() / "probe", r.probe);
    ASSERT_TRUE(download().has_value());
    EXPECT_EQ(out, "[quorval] Downloading mmproj-F16.gguf via " + std::string(r.source) + " (attempt 1)\n");
    EXPECT_EQ(slurp(gguf() / kProjector), r.file);
  }
}

// /files/mmproj-F16.gguf is a raw server answering what `answer` gives for
// the request's Range ("" when none).
class Resumes : public BaseModels {
 protected:
  // Leaves the projector as the only absent file, so every range, wait and output line in these
  // tests belongs to it.
  void SetUp() override {
    present({kModel, kLora});
    tokenizer_present();
  }
  void answer(std::function<std::string(const std::string& range)> script) {
    raw = std::make_unique<net::RawTestServer>(
        [script](const std::string& request) { return script(range_of(request)); });
    lookups_name_files();
    start();
  }
  fs::path partial() const { return gguf() / "mmproj-F16.gguf.partial"; }
  // The events of the projector's row, after the phase's own.
  std::vector<std::string> progress() const {
    std::vector<std::string> out_events;
    for (const auto& p : recorder.payloads("download:progress")) out_events.push_back(p);
    return out_events;
  }
};

TEST_F(Resumes, APartialFileIsAppendedToFromItsEnd) {
  write_file(partial(), std::string(1000, 'a'));
  answer([](const std::string& range) {
    // The offset is the size of the partial file: bytes 0 to 999 are on disk, so the next one
    // wanted is 1000.
    EXPECT_EQ(range, "bytes=1000-");
    return raw_reply("206 Partial Content", "Content-Range: bytes 1000-1499/1500\r\n", std::string(500, 'b'));
  });
  ASSERT_TRUE(download().has_value()) << out << err;
  EXPECT_EQ(slurp(gguf() / kProjector), std::string(1000, 'a') + std::string(500, 'b'));
  EXPECT_FALSE(fs::exists(partial()));
  // 5, the model's row, P(3184 + 986 x 0.01) at the resume, the last chunk,
  // the rename, then the LoRA's and the tokenizer's rows and the end.
  EXPECT_EQ(progress(), (std::vector<std::string>{"5", "69", "69", "88", "88", "90", "90", "90", "90"}));
}

// A 200 means the body is the whole file, so it has to replace the 1000 bytes on disk; appending
// would give a corrupt file of 1005 bytes.
TEST_F(Resumes, AServerThatIgnoresTheRangeStartsTheFileAgain) {
  write_file(partial(), std::string(1000, 'a'));
  answer([](const std::string&) { return raw_reply("200 OK", "", "whole"); });
  ASSERT_TRUE(download().has_value());
  EXPECT_EQ(slurp(gguf() / kProjector), "whole");
}

TEST_F(Resumes, ABodyCutShortIsRetriedFromWhereItEnded) {
  answer([](const std::string& range) {
    // The first reply promises 1500 bytes and closes after 700. Those 700 stay in the partial
    // file, and the retry asks for "bytes=700-" after a single wait of one second.
    if (range.empty()) return raw_reply("200 OK", "", std::string(700, 'x'), 1500);
    return raw_reply("206 Partial Content", "Content-Range: bytes 700-1499/1500\r\n", std::string(800, 'y'));
  });
  ASSERT_TRUE(download().has_value());
  EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=700-"}));
  EXPECT_EQ(recorder.waits, Waits{1s});
  EXPECT_EQ(slurp(gguf() / kProjector), std::string(700, 'x') + std::string(800, 'y'));
}

TEST_F(Resumes, ARefusedAddressEndsTheAttemptAndANewOneIsResolved) {
  // The counter is shared through a pointer because the script is stored in a std::function, which
  // must be copyable, and an atomic is not.
  auto calls = std::make_shared<std::atomic<int>>(0);
  answer([calls](const std::string&) {
    if ((*calls)++ == 0) return raw_reply("403 Forbidden", "", "");
    return raw_reply("200 OK", "", "fine");
  });
  ASSERT_TRUE(download().has_value());
  // The one wait is the pause between attempts 1 and 2. A 403 is not retried on the same address,
  // as a refused address would stay refused, so a fresh one is resolved, as the two output lines
  // show.
  EXPECT_EQ(recorder.waits, Waits{1s}) << "no wait inside the attempt";
  EXPECT_EQ(out,
            "[quorval] Downloading mmproj-F16.gguf via quorval-s3 (attempt 1)\n"
            "[quorval] Downloading mmproj-F16.gguf via quorval-s3 (attempt 2)\n");
}

TEST_F(Resumes, ThreeFailedAttemptsWaitAndReportTheLastError) {
  answer([](const std::string&) { return raw_reply("500 Internal Server Error", "", ""); });
  EXPECT_EQ(download().error(), "Failed to download on-device AI models (mmproj-F16.gguf): Download failed (HTTP 500)");
  // Reads as three groups, one for each attempt: 1, 2 and 3 seconds inside the attempt, then a
  // pause of 1, 2 or 3 seconds after it. The last 3 shows that the pause also follows the final
  // attempt, before the error is returned.
  EXPECT_EQ(recorder.waits, (Waits{1s, 2s, 3s, 1s, 1s, 2s, 3s, 2s, 1s, 2s, 3s, 3s}));
  EXPECT_NE(err.find("mmproj=false"), std::string::npos);
}

TEST_F(Resumes, WithoutALengthTheOnlyEventIsAfterTheRename) {
  answer([](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc"); });
  ASSERT_TRUE(download().has_value());
  EXPECT_EQ(slurp(gguf() / kProjector), "abc");
  // Two events fewer than in the resumed case: without a total there is no share to work out while
  // bytes arrive, so the projector's only event is the 88 after the rename.
  EXPECT_EQ(progress(), (std::vector<std::string>{"5", "69", "88", "90", "90", "90", "90"}));
}

TEST_F(Resumes, AFileThatIsAlreadyWholeIsFinishedByItsRangeRefusal) {
  write_file(partial(), std::string(1000, 'a'));
  answer([](const std::string& range) {
    EXPECT_EQ(range, "bytes=1000-");
    return raw_reply("416 Range Not Satisfiable", "Content-Range: bytes */1000\r\n", "");
  });
  ASSERT_TRUE(download().has_value());
  EXPECT_EQ(slurp(gguf() / kProjector), std::string(1000, 'a'));
  EXPECT_TRUE(recorder.waits.empty());
}

TEST_F(Resumes, APartialFileLargerThanTheRemoteOneIsDownloadedAgainFromTheStart) {
  write_file(partial(), std::string(2000, 'a'));
  answer([](const std::string& range) {
    // Here the total of 1500 is below the 2000 bytes on disk, so the partial file cannot be a
    // beginning of the remote one. It is dropped and the file is asked for at once without a
    // Range, which costs no wait.
    if (!range.empty()) return raw_reply("416 Range Not Satisfiable", "Content-Range: bytes */1500\r\n", "");
    return raw_reply("200 OK", "", std::string(1500, 'c'));
  });
  ASSERT_TRUE(download().has_value()) << out << err;
  EXPECT_EQ(slurp(gguf() / kProjector), std::string(1500, 'c'));
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes=2000-", ""}));
  EXPECT_TRUE(recorder.waits.empty()) << "no failed retry";
}

TEST_F(Resumes, ARangeFromAnotherOffsetIsNotAppended) {
  write_file(partial(), std::string(1000, 'a'));
  answer([](const std::string& range) {
    if (range == "bytes=1000-") {
      // The reply is a 206 but starts at byte 0, not 1000; appending it would give 2500 bytes with
      // a wrong beginning. The status alone is therefore not enough, and the start in
      // Content-Range must match the offset asked for.
      return raw_reply("206 Partial Content", "Content-Range: bytes 0-1499/1500\r\n", std::string(1500, 'z'));
    }
    return raw_reply("200 OK", "", std::string(1500, 'c'));
  });
  ASSERT_TRUE(download().has_value());
  EXPECT_EQ(slurp(gguf() / kProjector), std::string(1500, 'c'));
  // The script would repeat the bad reply to "bytes=1000-", so success after one wait shows that
  // the old partial file was given up before the retry.
  EXPECT_EQ(recorder.waits, Waits{1s}) << "a failed retry";
}

TEST_F(BaseModels, ADigestTheServicePinsIsChecked) {
  present({kModel, kLora});
  tokenizer_present();
  lookups_name_files(test::sha256_of("published"));
  server.http().Get("/files/mmproj-F16.gguf", [this](const httplib::Request&, httplib::Response& res) {
    // Read on each request, so the same route can first serve the wrong content and later the
    // right one.
    res.set_content(slurp(dir.path() / "serves"), "application/octet-stream");
  });
  start();
  write_file(dir.path() / "serves", "tampered");
  EXPECT_EQ(download().error(),
            "Failed to download on-device AI models (mmproj-F16.gguf): Checksum mismatch for "
            "mmproj-F16.gguf: expected sha256 " +
                test::sha256_of("published") + ", got " + test::sha256_of("tampered") + ". Nothing was installed.");
  // Both names must be gone after a mismatch: a partial file left behind would be resumed by the
  // next download and fail its digest again.
  EXPECT_FALSE(fs::exists(gguf() / "mmproj-F16.gguf.partial"));
  EXPECT_FALSE(fs::exists(gguf() / kProjector));
  write_file(dir.path() / "serves", "published");
  ASSERT_TRUE(download().has_value());
  EXPECT_EQ(slurp(gguf() / kProjector), "published");
}

// The expected values fit 5 + 85 x done / 4221, rounded down and capped at 90: 3184 gives 69.1, so
// 69, and 4170 gives 88.97, so 88. More than the total, as in 99999, stays at 90.
TEST(BaseModelPercent, TheBarRunsFromFiveToNinety) {
  EXPECT_EQ(base_model_percent(0), 5u);
  EXPECT_EQ(base_model_percent(3184), 69u);
  EXPECT_EQ(base_model_percent(4170), 88u);
  EXPECT_EQ(base_model_percent(4221), 90u);
  EXPECT_EQ(base_model_percent(99999), 90u);
  EXPECT_EQ(base_model_files().size(), 5u);
}

}  // namespace
}  // namespace zelvane::local_ai
