// Range headers of the local file protocol. Parsing against any size gives
// ranges inside the file or nothing; answers for a real file carry exactly the
// bytes their Content-Range names, at most 1,024,000 per range.
//
// Input: bytes 0..7 a file size (little-endian) for the parser alone; the rest
// is the Range header, also sent for a 3,000-byte file on disk.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "zelvane/app_context/local_files.h"

namespace ac = zelvane::app_context;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::uint64_t kFileSize = 3000;

struct Fixture {
  Fixture() {
    char pattern[] = "/tmp/zelvane-fuzz-range-XXXXXX";
    dir = ::mkdtemp(pattern);
    path = dir + "/media.bin";
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t i = 0; i < kFileSize; ++i) out.put(static_cast<char>(i % 251));
    scope = std::make_unique<ac::LocalFileScope>(std::vector<std::string>{dir + "/**"});
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
  std::string dir, path;
  std::unique_ptr<ac::LocalFileScope> scope;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  static Fixture fixture;
  std::uint64_t file_size = 0;
  for (int i = 0; i < 8; ++i) file_size |= std::uint64_t(data[i]) << (8 * i);
  const std::string_view header(reinterpret_cast<const char*>(data + 8), size - 8);

  if (const auto ranges = ac::parse_range(header, file_size)) {
    require(!ranges->empty());
    for (const auto r : *ranges) {
      require(r.start <= r.end && r.end < file_size);
      const auto cut = ac::cut_range(r);
      require(cut.start == r.start && cut.end <= r.end && cut.end - cut.start < ac::kMaxRangeAnswer);
    }
  }

  const std::string url = ac::local_file_url(fixture.path);
  const ac::SchemeAnswer answer = ac::answer_local_file(*fixture.scope, {"GET", url, header});
  const auto ranges = ac::parse_range(header, kFileSize);
  if (!ranges) {
    require(answer.status == 416 && answer.headers.size() == 1 && answer.body.empty());
    require(answer.header("Content-Range") == "bytes */3000");
    return 0;
  }
  require(answer.status == 206);
  if (ranges->size() == 1) {
    const auto r = ac::cut_range(ranges->front());
    require(answer.body.size() == r.end - r.start + 1);
    for (std::size_t i = 0; i < answer.body.size(); ++i) require(answer.body[i] == (r.start + i) % 251);
    char expected[64];
    std::snprintf(expected, sizeof expected, "bytes %llu-%llu/3000", static_cast<unsigned long long>(r.start),
                  static_cast<unsigned long long>(r.end));
    require(answer.header("Content-Range") == std::string_view(expected));
  } else {
    require(answer.header("Content-Length") == std::to_string(answer.body.size()));
    require(answer.body_text().ends_with("--" + std::string(ac::kMultipartBoundary) + "--\r\n"));
  }
  return 0;
}
