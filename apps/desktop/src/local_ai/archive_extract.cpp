/*
 * Unpacks a tar archive, compressed or not, into a target folder by way of a staging folder beside
 * it. unpack() checks each entry's name, type and links before writing it to staging; then either
 * all children or one named folder are moved into place by renaming, merging with folders already
 * there. The target receives files only after the whole archive was read without error. What is
 * left in staging is deleted on each way out.
 */
#include "zelvane/desktop/local_ai/archive_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace zelvane::desktop::local_ai {
namespace {

namespace fs = std::filesystem;

using Reader = std::unique_ptr<struct archive, int (*)(struct archive*)>;
using Writer = std::unique_ptr<struct archive, int (*)(struct archive*)>;

std::string failed(std::string_view reason) { return "Extraction failed: " + std::string(reason); }

std::string archive_message(struct archive* a) {
  // Tested because building a std::string from a null pointer is undefined.
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string("unknown archive error");
}

// A path made of plain components only: not absolute, no "..", not empty.
bool stays_inside(const fs::path& name) {
  // Works on the text of the path alone. A ".." passes as long as it does not climb above the
  // start: models/a/../b runs through depths 1, 2, 1, 2 and is accepted, a/../../b goes 1, 0, -1
  // and is refused. Link targets need this leniency, while entry names get a stricter check of
  // their own.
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

// Whether an entry may be unpacked under the target folder.
bool entry_allowed(struct archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  if (raw == nullptr) return false;
  const fs::path name(raw);
  // A ".." anywhere is refused, even one that would stay inside.
  for (const auto& part : name) {
    if (part == "..") return false;
  }
  if (!stays_inside(name)) return false;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR: break;
    case AE_IFLNK: {
      const char* link = archive_entry_symlink(entry);
      if (link == nullptr) return false;
      const fs::path target(link);
      // A symbolic link is resolved from the folder that holds it, so its target is joined to that
      // folder first. For models/a/l, a target of ../b stays inside, but ../../../b reaches -1.
      if (target.is_absolute() || !stays_inside(name.parent_path() / target)) return false;
      break;
    }
    default: return false;  // devices, fifos, sockets
  }
  // A hard link names its target from the archive's top, so the target is checked by itself,
  // without the link's folder.
  if (const char* hard = archive_entry_hardlink(entry); hard != nullptr) {
    const fs::path target(hard);
    for (const auto& part : target) {
      if (part == "..") return false;
    }
    if (!stays_inside(target)) return false;
  }
  return true;
}

// Absolute and without "..": the entries' names are written below it.
fs::path staging_folder_for(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  // The disk writer refuses ".." anywhere in a path, the staging prefix included, so it is
  // normalised away here.
  const fs::path whole = fs::absolute(target, ec).lexically_normal();
  const fs::path parent = whole.parent_path();
  // A sibling of the target, because move_into renames and a rename cannot cross file systems. The
  // process id and the counter keep extractions that run at the same time apart.
  return parent / fmt::format(".{}.staging-{}-{}", whole.filename().string(), ::getpid(), counter++);
}

// Removes the staging folder when the extraction ends, however it ends.
struct StagingFolder {
  fs::path path;
  ~StagingFolder() {
    // The error code keeps a failed removal from throwing out of the destructor, which would end
    // the program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::expected<void, std::string> unpack(const fs::path& archive, const fs::path& staging) {
  Reader reader(archive_read_new(), &archive_read_free);
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK) {
    return std::unexpected(failed(archive_message(reader.get())));
  }
  Writer writer(archive_write_disk_new(), &archive_write_free);
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    // libarchive's codes fall as severity rises, so this lets warnings through and stops on
    // failures; the checks below do the same.
    if (next < ARCHIVE_WARN) return std::unexpected(failed(archive_message(reader.get())));
    // Copied, since setting the pathname below replaces the entry's own string. A missing name
    // becomes empty here and is then refused by entry_allowed.
    const std::string name = archive_entry_pathname(entry) != nullptr ? archive_entry_pathname(entry) : "";
    if (!entry_allowed(entry)) return std::unexpected(failed("archive entry escapes the target folder: " + name));
    // Must follow the check: joining an absolute name would discard the staging prefix.
    archive_entry_set_pathname(entry, (staging / name).c_str());
    if (const char* hard = archive_entry_hardlink(entry); hard != nullptr) {
      // Needs the same prefix, as the writer takes this as a path to an existing file. Symbolic
      // links keep their relative targets unchanged.
      archive_entry_set_hardlink(entry, (staging / hard).c_str());
    }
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
      // The offset is passed on so that holes in sparse files stay in place.
      if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
        return std::unexpected(failed(archive_message(writer.get())));
      }
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return std::unexpected(failed(archive_message(writer.get())));
    }
  }
  // Closed explicitly because delayed work, such as folder times and permissions, is done here,
  // and an error inside the deleter would be lost.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) return std::unexpected(failed(archive_message(writer.get())));
  return {};
}

// Collects the paths first, since renaming entries while an iterator walks the folder makes it
// unspecified what the iterator still visits.
std::expected<std::vector<fs::path>, std::string> children_of(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> children;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  if (ec) return std::unexpected(failed(ec.message()));
  return children;
}

// Declared ahead because move_children and move_into call each other.
std::expected<void, std::string> move_into(const fs::path& from, const fs::path& to);

std::expected<void, std::string> move_children(const fs::path& from, const fs::path& to) {
  auto children = children_of(from);
  if (!children) return std::unexpected(std::move(children).error());
  for (const auto& child : *children) {
    // The first failure ends the loop; children moved before it stay at their new place.
    if (auto moved = move_into(child, to / child.filename()); !moved) return moved;
  }
  return {};
}

// Moves `from` to `to`: a folder merges into a folder, anything else replaces.
std::expected<void, std::string> move_into(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is replaced like a file and
  // nothing is merged through it. The error code is not tested, because a missing `to` is an
  // ordinary case and the later calls set it anew.
  const auto from_status = fs::symlink_status(from, ec);
  const auto to_status = fs::symlink_status(to, ec);
  if (fs::is_directory(from_status) && fs::is_directory(to_status)) return move_children(from, to);
  if (fs::exists(to_status)) {
    // A rename cannot replace a file with a folder, or a folder with a file, so the old item goes
    // first.
    fs::remove_all(to, ec);
    if (ec) return std::unexpected(failed(ec.message()));
  }
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(failed(ec.message()));
  return {};
}

// The links below `folder`, the one part of the staging folder that moves, must
// stay inside it: checked against the archive's top, a link of
// "models/NAME/up" to "../../x" would leave the target once NAME is moved.
std::expected<void, std::string> links_stay_inside(const fs::path& folder, const fs::path& staging) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const fs::path link = fs::read_symlink(it->path(), ec);
    // Measured from the folder that moves: models/NAME/up becomes just up, so its target ../../x
    // drops to -1 at once and is refused.
    const fs::path inside = it->path().lexically_relative(folder);
    if (ec || link.is_absolute() || !stays_inside(inside.parent_path() / link)) {
      return std::unexpected(
          failed("archive entry escapes the target folder: " + it->path().lexically_relative(staging).string()));
    }
  }
  if (ec) return std::unexpected(failed(ec.message()));
  return {};
}

std::optional<fs::path> find_folder(const fs::path& staging, const std::string& name) {
  std::error_code ec;
  // Looks at the top and then one level down, as in models/NAME, but no deeper.
  if (fs::is_directory(fs::symlink_status(staging / name, ec))) return staging / name;
  for (const auto& child : fs::directory_iterator(staging, ec)) {
    if (fs::is_directory(fs::symlink_status(child.path() / name, ec))) return child.path() / name;
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> extract_model_archive(const fs::path& archive, const fs::path& target,
                                                       const std::optional<std::string>& only_folder) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(failed(ec.message()));
  // The guard exists before the folder does, so each return from here on cleans up.
  StagingFolder staging{staging_folder_for(target)};
  fs::create_directory(staging.path, ec);
  if (ec) return std::unexpected(failed(ec.message()));
  if (auto unpacked = unpack(archive, staging.path); !unpacked) return unpacked;
  if (only_folder) {
    const auto folder = find_folder(staging.path, *only_folder);
    if (!folder) return std::unexpected(failed(fmt::format("the archive holds no {} folder", *only_folder)));
    // Needed only for a single folder: when everything moves, links keep their position relative
    // to the top, which unpack() already checked.
    if (auto contained = links_stay_inside(*folder, staging.path); !contained) return contained;
    return move_into(*folder, target / *only_folder);
  }
  return move_children(staging.path, target);
}

}  // namespace zelvane::desktop::local_ai
