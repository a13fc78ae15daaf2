#pragma once
// A stand-in on 127.0.0.1 playing the model service and the public model
// host, archives made with libarchive's writer, and a recorder of events and
// waits, for the download workers' tests.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "zelvane/jobs/background_jobs.h"
#include "zelvane/local_ai/download_support.h"
#include "zelvane/local_ai/model_downloads.h"
#include "zelvane/local_ai/test_support.h"
#include "zelvane/net_test_support/test_server.h"

namespace zelvane::local_ai::test {

// One member of a test archive.
struct ArchiveEntry {
  enum class Kind { file, folder, symlink, hardlink, fifo };
  std::string name{};
  std::string data{};
  Kind kind = Kind::file;
  std::string link{};  // the target of a link
  int mode = -1;       // -1: 0755 for a folder, 0644 otherwise
};

// A tar archive of `entries`, compressed with zstd.
inline std::string make_tar_zst(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_add_filter_zstd(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_in_last_block(a, 1);  // no zero padding after the compressed stream
  archive_write_open(
      a, &out, nullptr,
      [](struct archive*, void* sink, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(sink)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode >= 0                            ? e.mode
                                                      : e.kind == ArchiveEntry::Kind::folder ? 0755
                                                                                             : 0644));
    switch (e.kind) {
      case ArchiveEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case ArchiveEntry::Kind::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case ArchiveEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.link.c_str());
        break;
      case ArchiveEntry::Kind::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.link.c_str());
        break;
      case ArchiveEntry::Kind::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    if (e.kind == ArchiveEntry::Kind::file && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

inline std::string sha256_of(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finish();
}

// Events and waits as a run saw them, in order.
class RunRecorder {
 public:
  RunRecorder() {
    events.set_sink([this](std::string_view name, std::string_view payload) {
      const std::lock_guard lock(mutex_);
      seen_.push_back(std::string(name) + " " + std::string(payload));
    });
  }
  [[nodiscard]] std::vector<std::string> seen() const {
    const std::lock_guard lock(mutex_);
    return seen_;
  }
  // Only the events whose name is `name`, as their payloads.
  [[nodiscard]] std::vector<std::string> payloads(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& line : seen()) {
      if (line.starts_with(std::string(name) + " ")) out.push_back(line.substr(name.size() + 1));
    }
    return out;
  }
  jobs::EventEmitter events;
  std::vector<std::chrono::milliseconds> waits;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

// A models folder, a stand-in server, and a machine whose environment points
// the model service (MODEL_DISTRIBUTION_API) and the public host
// (ZELVANE_MODEL_HOST_URL, path "/hf") at it.
class DownloadFixture : public ::testing::Test {
 protected:
  void start() {
    server.start();
    env["MODEL_DISTRIBUTION_API"] = server.url("");
    env["ZELVANE_MODEL_HOST_URL"] = server.url("/hf");
    machine.sleep = [this](std::chrono::milliseconds d) { recorder.waits.push_back(d); };
  }
  // The targets (path and query) the stand-in saw, in order.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  // A route that records the request and answers `body` (with its length) and status.
  void serve(const std::string& path, std::string body, int status = 200,
             std::string type = "application/octet-stream") {
    auto handler = [this, body, status, type](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.status = status;
      res.set_content(body, type);
    };
    server.http().Get(path, handler);
  }
  void serve_json(const std::string& path, std::string json, int status = 200) {
    serve(path, std::move(json), status, "application/json");
  }
  LocalModelSpec row(std::string_view id) const {
    for (auto& r : catalogue_for(gpu_with_memory("Card", 24576), lookup(env))) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "no row " << id;
    return {};
  }

  TempDir dir;
  std::filesystem::path models = dir.path() / "models";
  Env env{{"HOME", (dir.path() / "home").string()}, {"PATH", (dir.path() / "no-path").string()}};
  net::TestServer server;
  RunRecorder recorder;
  Machine machine = fixed_machine(env);
  DownloadRun run{recorder.events, machine};
};

}  // namespace zelvane::local_ai::test
