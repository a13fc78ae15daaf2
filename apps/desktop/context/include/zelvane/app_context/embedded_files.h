#pragma once
// The table of the interface's files stored in the executable.
//
// Vocabulary: an EmbeddedFile is one key ("/index.html": "/" and the path below
// the front-end output folder, case-sensitive) with its bytes as one Brotli
// stream. A PerfectHashMap finds a key's record with one SipHash-1-3 (128-bit)
// pass and one displacement pair, without probing; every record sits in the
// slot that its key hashes to. The EmbeddedFileTable is the file map, the hash
// sources added to every HTML page and the per-page hash-source map. Every view
// in it points at constant data of the executable: the table owns nothing.
//
// Thread-safe: the table is read-only; fetch() keeps its state in the call.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::app_context {

struct DisplacementPair {
  std::uint32_t multiplier = 0;
  std::uint32_t addend = 0;
};

struct EmbeddedFile {
  std::string_view key;
  std::span<const std::uint8_t> data;  // one complete Brotli stream
};

enum class PolicyHashKind { script, style };

struct PolicyHash {
  PolicyHashKind kind = PolicyHashKind::script;
  std::string_view source;  // a hash source text, quotes included
};

struct PageHashes {
  std::string_view key;  // the key of an HTML page
  std::span<const PolicyHash> hashes;
};

template <class Record>
struct PerfectHashMap {
  std::uint64_t hash_key = 0;                       // k1 of the SipHash; k0 is always 0
  std::span<const DisplacementPair> displacements;  // one per bucket
  std::span<const Record> slots;                    // as many as records
};

// The three words that the lookup takes from the key's 128-bit hash.
struct HashWords {
  std::uint32_t bucket = 0;  // upper half of the first output word
  std::uint32_t first = 0;   // lower half of the first output word
  std::uint32_t second = 0;  // lower half of the second output word
};

[[nodiscard]] HashWords hash_words(std::string_view key, std::uint64_t hash_key) noexcept;

// The slot that `words` select through `pair` among `records` slots.
[[nodiscard]] constexpr std::uint32_t slot_of(const HashWords& words, DisplacementPair pair,
                                              std::uint32_t records) noexcept {
  return (pair.multiplier * words.first + pair.addend + words.second) % records;
}

// The record whose key equals `key`, or nullptr. Allocates nothing; a map
// without displacement pairs answers nullptr without hashing.
template <class Record>
[[nodiscard]] const Record* find_record(const PerfectHashMap<Record>& map, std::string_view key) noexcept {
  if (map.displacements.empty() || map.slots.empty()) return nullptr;
  const HashWords words = hash_words(key, map.hash_key);
  const auto buckets = static_cast<std::uint32_t>(map.displacements.size());
  const DisplacementPair pair = map.displacements[words.bucket % buckets];
  const Record& record = map.slots[slot_of(words, pair, static_cast<std::uint32_t>(map.slots.size()))];
  return record.key == key ? &record : nullptr;
}

class EmbeddedFileTable {
 public:
  EmbeddedFileTable() = default;
  EmbeddedFileTable(PerfectHashMap<EmbeddedFile> files, std::span<const PolicyHash> common_hashes,
                    PerfectHashMap<PageHashes> page_hashes) noexcept
      : files_(files), common_hashes_(common_hashes), page_hashes_(page_hashes) {}

  // Start hook of the provider; nothing to do for a constant table.
  void prepare() const noexcept {}

  // The stored record of `key`, or nullptr.
  [[nodiscard]] const EmbeddedFile* find(std::string_view key) const noexcept { return find_record(files_, key); }

  // The decoded bytes of `key`; absent when the key is missing or its stream
  // does not decode. Decodes afresh on every call.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> fetch(std::string_view key) const;

  // Every record in slot order, still compressed.
  [[nodiscard]] std::span<const EmbeddedFile> list() const noexcept { return files_.slots; }

  // The hash sources of every page, then those of `page_key`'s own list.
  [[nodiscard]] std::vector<PolicyHash> hashes_for_page(std::string_view page_key) const;

  [[nodiscard]] const PerfectHashMap<EmbeddedFile>& files() const noexcept { return files_; }

 private:
  PerfectHashMap<EmbeddedFile> files_;
  std::span<const PolicyHash> common_hashes_;
  PerfectHashMap<PageHashes> page_hashes_;
};

// Decodes one complete Brotli stream; absent when it is not one.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream);

// The layout that the build's table generator writes: for n distinct keys,
// ceil(n / 5) displacement pairs and the slot of each key (in the keys' order).
struct PerfectHashLayout {
  std::uint64_t hash_key = 0;
  std::vector<DisplacementPair> displacements;
  std::vector<std::uint32_t> slot_of_key;
};

// Searches a layout, starting from `first_hash_key` and moving to further keys
// until every bucket finds free slots. Fails on a repeated key.
[[nodiscard]] std::expected<PerfectHashLayout, std::string> build_perfect_hash(
    std::span<const std::string_view> keys, std::uint64_t first_hash_key = 0x5a656c76616e65ULL);

// The interface's own table, generated from web/out when the program is built
// (in the zelvane::front-end-files library).
[[nodiscard]] EmbeddedFileTable embedded_front_end() noexcept;

}  // namespace zelvane::app_context
