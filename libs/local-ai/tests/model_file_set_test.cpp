// The loose weight sets (the FLUX image models and the video model) against a
// stand-in public host: sizes by HEAD, files kept when complete, one progress
// bar, the address overrides and their digests.
#include <gtest/gtest.h>

#include <map>

#include "download_test_support.h"

namespace zelvane::local_ai {
namespace {

using test::slurp;
using test::write_file;

namespace fs = std::filesystem;

// Tests call host() first, then start(), and run the download through the members of the base
// fixture. What arrived on disk, what the server recorded and what the recorder heard are then
// compared.
class FileSet : public test::DownloadFixture {
 protected:
  // The public host serves every file by its last path component; `chunked`
  // answers without a length (so HEAD announces none).
  void host(std::map<std::string, std::string> files, bool chunked = false) {
    // Kept in a member because the handler looks files up when a request comes in, long after this
    // call has returned.
    files_ = std::move(files);
    auto handler = [this, chunked](const httplib::Request& req, httplib::Response& res) {
      // Records HEAD as well as GET, since httplib answers HEAD through the Get routes. It runs
      // before the lookup, so requests that end in 404 are counted too.
      server.record(req);
      // The folders of the address are ignored: /mirror/my-encoder.gguf and the same name under
      // /hf/ would both look up "my-encoder.gguf".
      const std::string name = req.path.substr(req.path.rfind('/') + 1);
      const auto it = files_.find(name);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      const std::string body = it->second;
      if (chunked) {
        // The provider runs after the handler has returned, so it holds its own copy of the body.
        // One write followed by done() ends the stream.
        res.set_chunked_content_provider("application/octet-stream", [body](std::size_t, httplib::DataSink& sink) {
          sink.write(body.data(), body.size());
          sink.done();
          return true;
        });
      } else {
        res.set_content(body, "application/octet-stream");
      }
    };
    // /hf/ takes the place of the public host, and /mirror/ gives the override variables somewhere
    // to point.
    server.http().Get(R"(/(hf|mirror)/.*)", handler);
  }
  // Leaves out the HEAD requests that ask for sizes, so the result lists the files actually
  // fetched, in order and without the "GET " prefix.
  std::vector<std::string> gets() const {
    std::vector<std::string> out;
    for (const auto& t : targets()) {
      if (t.starts_with("GET ")) out.push_back(t.substr(4));
    }
    return out;
  }
  // Cuts the number out of each payload: {"model_id":"flux_klein_4b","percent":42} gives "42", the
  // final -1 dropping the closing brace. An event for another model fails the prefix check.
  std::vector<std::string> percents(std::string_view id) const {
    std::vector<std::string> out;
    for (const auto& p : recorder.payloads("local-model-download:progress")) {
      const std::string prefix = "{\"model_id\":\"" + std::string(id) + "\",\"percent\":";
      EXPECT_TRUE(p.starts_with(prefix)) << p;
      out.push_back(p.substr(prefix.size(), p.size() - prefix.size() - 1));
    }
    return out;
  }
  std::map<std::string, std::string> files_;
};

// Keyed by the names on the host, two of which differ from the local names. The sizes differ as
// well, 6000 bytes together, so a mixed-up file shows by its length.
const std::map<std::string, std::string> kFlux4b{
    {"flux-2-klein-4b-Q4_0.gguf", std::string(3000, 'd')},
    {"Qwen3-4B-Q4_0.gguf", std::string(2000, 'e')},
    {"full_encoder_small_decoder.safetensors", std::string(1000, 'v')},
};

TEST_F(FileSet, TheFourBillionSetArrivesUnderItsLocalNamesWithOneBar) {
  host(kFlux4b);
  start();
  testing::internal::CaptureStdout();
  const auto installed = download_local_model_archive(run, models, row("flux_klein_4b"));
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(*installed, "Image generation installed");
  const fs::path target = models / "flux-klein-gguf";
  // Qwen3-4B-Q4_0.gguf on the host becomes qwen_3_4b_Q4_0.gguf here; the content proves that the
  // right file was renamed.
  EXPECT_EQ(slurp(target / "qwen_3_4b_Q4_0.gguf"), std::string(2000, 'e'));
  EXPECT_EQ(fs::file_size(target / "flux2_ae.safetensors"), 1000u);
  // Data is collected under a .part name, which must be gone once the file is complete.
  EXPECT_FALSE(fs::exists(target / "flux2_ae.safetensors.part"));
  EXPECT_EQ(out,
            "[quorval] Downloading Image generation — flux-2-klein-4b-Q4_0.gguf\n"
            "[quorval] Downloading Image generation — qwen_3_4b_Q4_0.gguf\n"
            "[quorval] Downloading Image generation — flux2_ae.safetensors\n");
  EXPECT_EQ(gets(),
            (std::vector<std::string>{
                "/hf/zelvane-models/FLUX.2-klein-4B-GGUF/resolve/main/flux-2-klein-4b-Q4_0.gguf",
                "/hf/unsloth/Qwen3-4B-GGUF/resolve/main/Qwen3-4B-Q4_0.gguf",
                "/hf/black-forest-labs/FLUX.2-small-decoder/resolve/main/full_encoder_small_decoder.safetensors"}));
  const auto bar = percents("flux_klein_4b");
  // Asks for at least one value between the two ends, so a bar that jumps from 0 to 100 does not
  // pass when the sizes are known.
  ASSERT_GE(bar.size(), 3u);
  EXPECT_EQ(bar.front(), "0");
  EXPECT_EQ(bar.back(), "100");
  // Skips the first and the last entry. Writing i + 1 < size also avoids subtracting from an
  // unsigned size.
  for (std::size_t i = 1; i + 1 < bar.size(); ++i) EXPECT_LE(std::stoi(bar[i]), 99) << "never 100 before the end";
  EXPECT_EQ(recorder.payloads("flux-download:progress"), bar) << "every value mirrored for the 4B row";
}

TEST_F(FileSet, TheNineBillionSetHasItsOwnFolderAndNoMirror) {
  host({{"flux-2-klein-9b-Q4_0.gguf", "d"},
        {"Qwen3-8B-Q4_K_M.gguf", "e"},
        {"full_encoder_small_decoder.safetensors", "v"}});
  start();
  testing::internal::CaptureStdout();
  // value_or turns a failure into a plain mismatch, where dereferencing the missing value would be
  // undefined.
  EXPECT_EQ(download_local_model_archive(run, models, row("flux_klein_9b")).value_or("failed"),
            "Image generation (9B, high quality) installed");
  (void)testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(models / "flux-klein-9b-gguf/qwen_3_8b_Q4_K_M.gguf"));
  EXPECT_TRUE(recorder.payloads("flux-download:progress").empty());
}

TEST_F(FileSet, OverridesAreSettledBeforeAnythingIsSent) {
  host({{"my-encoder.gguf", "mine"},
        {"flux-2-klein-4b-Q4_0.gguf", "d"},
        {"full_encoder_small_decoder.safetensors", "v"}});
  start();
  // A loopback address may use plain http, so this override is acceptable. The refusal below comes
  // from the VAE, the last file of the set, which shows that all addresses are settled before the
  // first request.
  env["FLUX_DIFFUSION_URL"] = server.url("/mirror/flux-2-klein-4b-Q4_0.gguf");
  env["FLUX_VAE_URL"] = "http://mirror.example/vae.safetensors";
  EXPECT_EQ(download_local_model_archive(run, models, row("flux_klein_4b")).error(),
            "FLUX_VAE_URL must be an https:// URL");
  // The folder and the opening 0 come before the overrides are checked, so a refused download
  // still leaves both behind.
  EXPECT_TRUE(fs::is_directory(models / "flux-klein-gguf"));
  EXPECT_EQ(percents("flux_klein_4b"), std::vector<std::string>{"0"});
  EXPECT_TRUE(targets().empty());

  env.erase("FLUX_VAE_URL");
  // The surrounding spaces must be trimmed. The host has no Qwen3-4B-Q4_0.gguf in this test, so
  // success is possible only through the override, and the file still gets its usual local name.
  env["FLUX_ENCODER_URL"] = "  " + server.url("/mirror/my-encoder.gguf") + " ";
  testing::internal::CaptureStdout();
  ASSERT_TRUE(download_local_model_archive(run, models, row("flux_klein_4b")).has_value());
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(slurp(models / "flux-klein-gguf/qwen_3_4b_Q4_0.gguf"), "mine");
}

TEST_F(FileSet, CompleteFilesAreKeptAndOthersFetchedAgain) {
  host(kFlux4b);
  start();
  const fs::path target = models / "flux-klein-gguf";
  // Each file has exactly the length the host announces by HEAD, and that makes it count as
  // complete.
  write_file(target / "flux-2-klein-4b-Q4_0.gguf", std::string(3000, 'd'));
  write_file(target / "qwen_3_4b_Q4_0.gguf", std::string(2000, 'e'));
  write_file(target / "flux2_ae.safetensors", std::string(1000, 'v'));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(download_local_model_archive(run, models, row("flux_klein_4b")).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(gets().empty()) << "only HEAD requests";
  EXPECT_EQ(percents("flux_klein_4b"), (std::vector<std::string>{"0", "100"}));

  // 5 bytes where HEAD announces 2000, so this file alone is fetched again; the single line of
  // output shows that the other two were kept.
  write_file(target / "qwen_3_4b_Q4_0.gguf", "short");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(download_local_model_archive(run, models, row("flux_klein_4b")).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[quorval] Downloading Image generation — qwen_3_4b_Q4_0.gguf\n");
  EXPECT_EQ(fs::file_size(target / "qwen_3_4b_Q4_0.gguf"), 2000u);
}

// Every body is different, so a file saved under the wrong name is noticed.
const std::map<std::string, std::string> kVideo{
    {"minimax_h3_fl2va_pruned-Q4_K_M.gguf", "video"},
    {"qwen3vl_32b_minimax_h3-Q2_K_M.gguf", "encoder"},
    {"minimax_h3_video_vae_fp16.safetensors", "vvae"},
    {"minimax_h3_audio_vae_fp32.safetensors", "avae"},
};

TEST_F(FileSet, TheVideoSetWithoutLengthsSendsOnlyTheEnds) {
  host(kVideo, /*chunked=*/true);
  start();
  testing::internal::CaptureStdout();
  EXPECT_EQ(download_local_model_archive(run, models, row("minimax_h3_video")).value_or("failed"),
            "Video generation installed");
  (void)testing::internal::GetCapturedStdout();
  // Without lengths there is no total to take a percentage of, so nothing is reported between the
  // start and the end.
  EXPECT_EQ(percents("minimax_h3_video"), (std::vector<std::string>{"0", "100"}));
  EXPECT_EQ(gets().back(), "/hf/Comfy-Org/MiniMax-H3/resolve/main/vae/minimax_h3_audio_vae_fp32.safetensors");
  EXPECT_EQ(slurp(models / "minimax-h3/minimax_h3_video_vae_fp16.safetensors"), "vvae");
}

TEST_F(FileSet, VideoOverridesAreRefusedInTheFirstPassAndTheirDigestsChecked) {
  host(kVideo);
  start();
  // The encoder is not the first file of the set. That no file at all was fetched shows the
  // address is checked before any download begins.
  env["MINIMAX_H3_QWEN3VL_32B_MINIMAX_H3_Q2_K_M_GGUF_URL"] = "http://mirror.example/encoder.gguf";
  EXPECT_EQ(download_local_model_archive(run, models, row("minimax_h3_video")).error(),
            "MINIMAX_H3_QWEN3VL_32B_MINIMAX_H3_Q2_K_M_GGUF_URL must be an https:// URL");
  EXPECT_TRUE(gets().empty());

  env.erase("MINIMAX_H3_QWEN3VL_32B_MINIMAX_H3_Q2_K_M_GGUF_URL");
  const std::string wrong = test::sha256_of("another file");
  // No address override is set at this point: the digest variable is honoured for the built-in
  // address as well.
  env["MINIMAX_H3_MINIMAX_H3_VIDEO_VAE_FP16_SAFETENSORS_SHA256"] = wrong;
  testing::internal::CaptureStdout();
  EXPECT_EQ(download_local_model_archive(run, models, row("minimax_h3_video")).error(),
            "Checksum mismatch for minimax_h3_video_vae_fp16.safetensors: expected sha256 " + wrong + ", got " +
                test::sha256_of("vvae") + ". Nothing was installed.");
  (void)testing::internal::GetCapturedStdout();
  // A file with the wrong digest leaves neither its final name nor its .part, while files finished
  // earlier remain for the next attempt.
  EXPECT_FALSE(fs::exists(models / "minimax-h3/minimax_h3_video_vae_fp16.safetensors"));
  EXPECT_FALSE(fs::exists(models / "minimax-h3/minimax_h3_video_vae_fp16.safetensors.part"));
  EXPECT_TRUE(fs::exists(models / "minimax-h3/qwen3vl_32b_minimax_h3-Q2_K_M.gguf")) << "finished files stay";

  // The same folder is used again with the right digest, so the failed attempt must not stand in
  // the way of a retry.
  env["MINIMAX_H3_MINIMAX_H3_VIDEO_VAE_FP16_SAFETENSORS_SHA256"] = test::sha256_of("vvae");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(download_local_model_archive(run, models, row("minimax_h3_video")).has_value());
  (void)testing::internal::GetCapturedStdout();
}

TEST(FileSetNames, OverrideVariablesAndTheirDigests) {
  // The file name is put in capitals with dashes and dots turned into underscores, then set
  // between MINIMAX_H3_ and _URL. A name that already begins with minimax_h3 therefore carries the
  // prefix twice.
  EXPECT_EQ(model_url_variable("minimax_h3_fl2va-Q4_K_M.gguf"), "MINIMAX_H3_MINIMAX_H3_FL2VA_Q4_K_M_GGUF_URL");
  EXPECT_EQ(model_url_variable("minimax_h3_video_vae_fp16.safetensors"),
            "MINIMAX_H3_MINIMAX_H3_VIDEO_VAE_FP16_SAFETENSORS_URL");
  // The _URL ending is replaced by _SHA256, not followed by it.
  EXPECT_EQ(digest_variable("ACE_STEP_MODEL_URL"), "ACE_STEP_MODEL_SHA256");
  test::Env env;
  // Replaces the whole environment on each call, so no value is left over from the line before.
  const auto rule = [&](const char* value) {
    return url_from_env_or_default("FLUX_VAE_URL", "https://default", test::lookup(env = {{"FLUX_VAE_URL", value}}));
  };
  // An empty or blank variable counts as unset and gives the default.
  EXPECT_EQ(rule("").value(), "https://default");
  EXPECT_EQ(rule("   ").value(), "https://default");
  EXPECT_EQ(rule(" https://mirror/x ").value(), "https://mirror/x");
  // The scheme is compared as written, so capitals are refused even though the address would be
  // valid.
  EXPECT_EQ(rule("HTTPS://mirror/x").error(), "FLUX_VAE_URL must be an https:// URL");
  EXPECT_EQ(rule("http://mirror/x").error(), "FLUX_VAE_URL must be an https:// URL");
  EXPECT_EQ(rule("http://127.0.0.1:9/x").value(), "http://127.0.0.1:9/x");
  EXPECT_EQ(rule("http://127.0.0.1.example/x").error(), "FLUX_VAE_URL must be an https:// URL");
}

}  // namespace
}  // namespace zelvane::local_ai
