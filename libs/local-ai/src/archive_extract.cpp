#include "zelvane/local_ai/archive_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "zelvane/base/file_io.h"

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;

using Reader = std::unique_ptr<struct archive, int (*)(struct archive*)>;
using Writer = std::unique_ptr<struct archive, int (*)(struct archive*)>;

std::string failed(std::string_view reason) { return "Extraction failed: " + std::string(reason); }

std::string archive_message(struct archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string("unknown archive error");
}

// A path made of plain components only: not absolute, no "..", not empty.
bool stays_inside(const fs::path& name) {
  if (name.empty() || name.is_absolute() || name.has_root_name() || name.has_root_directory()) return false;
  int depth = 0;
  for (const auto& part : name) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return true;
}

// The components of a relative path, "" and "." left out.
std::deque<std::string> components_of(const fs::path& path) {
  std::deque<std::string> parts;
  for (const auto& part : path) {
    if (!part.empty() && part != ".") parts.push_back(part.string());
  }
  return parts;
}

// Whether following the link at `link` (relative to `root`) stays below
// `root`, judged on the tree as it lies on disk: each component of the target
// is looked up with lstat, a link on the way is followed (its own target
// taking the place of its name), ".." climbs what was resolved so far. A
// component that does not exist ends the look-ups; the rest is judged by its
// names alone. Forty links in one walk count as a loop, which is refused.
bool link_stays_beneath(const fs::path& root, const fs::path& link) {
  constexpr int kMostLinks = 40;
  std::vector<std::string> resolved;
  for (const auto& part : components_of(link.parent_path())) resolved.push_back(part);
  std::error_code ec;
  const fs::path first = fs::read_symlink(root / link, ec);
  if (ec || first.is_absolute()) return false;
  std::deque<std::string> pending = components_of(first);
  int links = 1;
  bool on_disk = true;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == "..") {
      if (resolved.empty()) return false;
      resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(part));
    if (!on_disk) continue;
    fs::path here = root;
    for (const auto& r : resolved) here /= r;
    const auto status = fs::symlink_status(here, ec);
    if (ec || !fs::exists(status)) {
      on_disk = false;
      continue;
    }
    if (!fs::is_symlink(status)) continue;
    if (++links > kMostLinks) return false;
    const fs::path next = fs::read_symlink(here, ec);
    if (ec || next.is_absolute()) return false;
    resolved.pop_back();
    auto expanded = components_of(next);
    pending.insert(pending.begin(), expanded.begin(), expanded.end());
  }
  return true;
}

// Whether `name` (relative to `root`) is a regular file reached through real
// folders only: what a hard link may name.
bool regular_file_beneath(const fs::path& root, const fs::path& name) {
  fs::path here = root;
  const auto parts = components_of(name);
  if (parts.empty()) return false;
  std::error_code ec;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "..") return false;
    here /= parts[i];
    const auto status = fs::symlink_status(here, ec);
    if (ec) return false;
    const bool last = i + 1 == parts.size();
    if (last ? !fs::is_regular_file(status) : !fs::is_directory(status)) return false;
  }
  return true;
}

// Whether an entry may be unpacked under the target folder, by its names alone.
bool entry_allowed(struct archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  if (raw == nullptr) return false;
  const fs::path name(raw);
  // A ".." anywhere is refused, even one that would stay inside.
  for (const auto& part : name) {
    if (part == "..") return false;
  }
  if (!stays_inside(name)) return false;
  if (const char* hard = archive_entry_hardlink(entry); hard != nullptr) {
    // Another name of a file laid down before, whatever type the header gives.
    const fs::path target(hard);
    for (const auto& part : target) {
      if (part == "..") return false;
    }
    return stays_inside(target);
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR: break;
    case AE_IFLNK: {
      const char* link = archive_entry_symlink(entry);
      if (link == nullptr) return false;
      const fs::path target(link);
      if (target.is_absolute() || !stays_inside(name.parent_path() / target)) return false;
      break;
    }
    default: return false;  // devices, fifos, sockets
  }
  return true;
}

// Absolute and without "..": the entries' names are written below it.
fs::path staging_folder_for(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  const fs::path whole = fs::absolute(target, ec).lexically_normal();
  const fs::path parent = whole.parent_path();
  return parent / fmt::format(".{}.staging-{}-{}", whole.filename().string(), ::getpid(), counter++);
}

// Removes the staging folder when the extraction ends, however it ends.
struct StagingFolder {
  fs::path path;
  ~StagingFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string escapes(std::string_view name) {
  return failed("archive entry escapes the target folder: " + std::string(name));
}

// What the entries have claimed so far, against the caps.
class UnpackBudget {
 public:
  explicit UnpackBudget(std::uint64_t limit) : limit_(limit) {}

  // An entry's header and declared size.
  [[nodiscard]] std::expected<void, std::string> entry(std::uint64_t declared) {
    reached_ = declared;
    if (++entries_ > kMaxArchiveEntries) {
      return std::unexpected(failed(fmt::format("the archive holds more than {} entries", kMaxArchiveEntries)));
    }
    return claim(kEntryBytes + declared);
  }
  // Data of the entry up to `end`: what lies past its declared size counts too.
  [[nodiscard]] std::expected<void, std::string> data_up_to(std::uint64_t end) {
    if (end <= reached_) return {};
    const std::uint64_t more = end - reached_;
    reached_ = end;
    return claim(more);
  }

 private:
  static constexpr std::uint64_t kEntryBytes = 512;

  std::expected<void, std::string> claim(std::uint64_t bytes) {
    if (bytes > limit_ - std::min(used_, limit_)) {
      return std::unexpected(failed(fmt::format("the archive unpacks to more than {} bytes", limit_)));
    }
    used_ += bytes;
    return {};
  }

  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::uint64_t entries_ = 0;
  std::uint64_t reached_ = 0;
};

std::expected<void, std::string> unpack(const fs::path& archive, const fs::path& staging, ArchiveLinks links) {
  Reader reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    return std::unexpected(failed(archive_message(reader.get())));
  }
  std::error_code ec;
  const auto archive_size = fs::file_size(archive, ec);
  UnpackBudget budget(unpack_limit(ec ? 0 : archive_size));
  Writer writer(archive_write_disk_new(), &archive_write_free);
  // No ARCHIVE_EXTRACT_PERM: modes are masked by the umask and lose set-id bits.
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next < ARCHIVE_WARN) return std::unexpected(failed(archive_message(reader.get())));
    const std::string name = archive_entry_pathname(entry) != nullptr ? archive_entry_pathname(entry) : "";
    if (!entry_allowed(entry)) return std::unexpected(escapes(name));
    if (links == ArchiveLinks::none && archive_entry_filetype(entry) == AE_IFLNK) {
      return std::unexpected(failed("archive entry is a link: " + name));
    }
    if (const char* hard = archive_entry_hardlink(entry); hard != nullptr) {
      // Judged against what is already on disk: a folder of the chain may be a link.
      if (!regular_file_beneath(staging, hard)) return std::unexpected(escapes(name));
      archive_entry_set_hardlink(entry, (staging / hard).c_str());
    }
    const std::uint64_t declared = archive_entry_size_is_set(entry) != 0
                                       ? static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)))
                                       : 0;
    if (auto claimed = budget.entry(declared); !claimed) return claimed;
    archive_entry_set_pathname(entry, (staging / name).c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return std::unexpected(failed(archive_message(writer.get())));
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int got = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (got == ARCHIVE_EOF) break;
      if (got < ARCHIVE_WARN) return std::unexpected(failed(archive_message(reader.get())));
      const auto end = static_cast<std::uint64_t>(std::max<la_int64_t>(0, offset)) + size;
      if (auto claimed = budget.data_up_to(end); !claimed) return claimed;
      if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
        return std::unexpected(failed(archive_message(writer.get())));
      }
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return std::unexpected(failed(archive_message(writer.get())));
    }
  }
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) return std::unexpected(failed(archive_message(writer.get())));
  return {};
}

std::expected<std::vector<fs::path>, std::string> children_of(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> children;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  if (ec) return std::unexpected(failed(ec.message()));
  return children;
}

std::expected<void, std::string> move_into(const fs::path& from, const fs::path& to);

std::expected<void, std::string> move_children(const fs::path& from, const fs::path& to) {
  auto children = children_of(from);
  if (!children) return std::unexpected(std::move(children).error());
  for (const auto& child : *children) {
    if (auto moved = move_into(child, to / child.filename()); !moved) return moved;
  }
  return {};
}

// Moves `from` to `to`: a folder merges into a folder, anything else replaces.
std::expected<void, std::string> move_into(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const auto from_status = fs::symlink_status(from, ec);
  const auto to_status = fs::symlink_status(to, ec);
  if (fs::is_directory(from_status) && fs::is_directory(to_status)) return move_children(from, to);
  if (fs::exists(to_status)) {
    fs::remove_all(to, ec);
    if (ec) return std::unexpected(failed(ec.message()));
  }
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(failed(ec.message()));
  return {};
}

// The links below `folder`, the part of the staging folder that moves, must
// stay inside it as the staged tree lies on disk: checked against the
// archive's top, a link of "models/NAME/up" to "../../x" would leave the
// target once NAME is moved, and a link through another link can climb
// further than its own text says.
std::expected<void, std::string> links_stay_inside(const fs::path& folder, const fs::path& staging) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    if (!link_stays_beneath(folder, it->path().lexically_relative(folder))) {
      return std::unexpected(escapes(it->path().lexically_relative(staging).string()));
    }
  }
  if (ec) return std::unexpected(failed(ec.message()));
  return {};
}

std::optional<fs::path> find_folder(const fs::path& staging, const std::string& name) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(staging / name, ec))) return staging / name;
  for (const auto& child : fs::directory_iterator(staging, ec)) {
    if (fs::is_directory(fs::symlink_status(child.path() / name, ec))) return child.path() / name;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t unpack_limit(std::uint64_t archive_size) noexcept {
  const std::uint64_t scaled =
      archive_size > kMaxUnpackLimit / kMaxUnpackRatio ? kMaxUnpackLimit : archive_size * kMaxUnpackRatio;
  return std::clamp(scaled, kMinUnpackLimit, kMaxUnpackLimit);
}

std::expected<void, std::string> extract_model_archive(const fs::path& archive, const fs::path& target,
                                                       const std::optional<std::string>& only_folder,
                                                       ArchiveLinks links) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(failed(ec.message()));
  StagingFolder staging{staging_folder_for(target)};
  fs::create_directory(staging.path, ec);
  if (ec) return std::unexpected(failed(ec.message()));
  if (auto unpacked = unpack(archive, staging.path, links); !unpacked) return unpacked;
  if (only_folder) {
    const auto folder = find_folder(staging.path, *only_folder);
    if (!folder) return std::unexpected(failed(fmt::format("the archive holds no {} folder", *only_folder)));
    if (auto contained = links_stay_inside(*folder, staging.path); !contained) return contained;
    return move_into(*folder, target / *only_folder);
  }
  if (auto contained = links_stay_inside(staging.path, staging.path); !contained) return contained;
  return move_children(staging.path, target);
}

std::size_t remove_stale_staging(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = base::temporary_owner(it->path().filename().native(), "staging");
    if (!owner || !base::owner_has_ended(*owner)) continue;
    std::error_code kind_ec;
    if (!fs::is_directory(it->symlink_status(kind_ec))) continue;
    std::error_code removed;
    fs::remove_all(it->path(), removed);
    if (!removed) ++count;
  }
  return count;
}

}  // namespace zelvane::local_ai
