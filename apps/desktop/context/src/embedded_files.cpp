/*
 * Stores and retrieves brotli-compressed files that are looked up by key, and computes the
 * collision-free layout for such a lookup. fetch() and hashes_for_page() work on a finished table.
 * build_perfect_hash() turns a list of distinct keys into a hash key, one displacement pair per
 * bucket and one slot per key, retrying with new hash keys until a layout fits. Any lookup over
 * that layout has to use hash_words() with the same hash key, or it reads the wrong slot.
 */
#include "zelvane/app_context/embedded_files.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include <brotli/decode.h>
#include <fmt/format.h>

#include "zelvane/base/siphash.h"

namespace zelvane::app_context {

// One 128-bit hash yields three 32-bit words, so a key is hashed once for both its bucket and its
// slot. The upper half of h.second is not used.
HashWords hash_words(std::string_view key, std::uint64_t hash_key) noexcept {
  const base::SipHash128 h = base::siphash13_128(std::as_bytes(std::span(key.data(), key.size())), 0, hash_key);
  return {static_cast<std::uint32_t>(h.first >> 32), static_cast<std::uint32_t>(h.first),
          static_cast<std::uint32_t>(h.second)};
}

// Returns the whole decoded content or nothing, never a partial result. An empty stream gives
// nothing, as the decoder still asks for input when none is left.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream) {
  constexpr std::size_t kChunk = 4096;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::uint8_t chunk[kChunk];
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    // This becomes 0 once all input is consumed; the loop may still go round to drain output that
    // did not fit into one chunk.
    std::size_t in_size = std::min(kChunk, stream.size() - offset);
    const std::uint8_t* in = stream.data() + offset;
    const std::size_t in_before = in_size;
    std::size_t out_size = kChunk;
    std::uint8_t* out_ptr = chunk;
    result = BrotliDecoderDecompressStream(state, &in_size, &in, &out_size, &out_ptr, nullptr);
    // The decoder lowers in_size to what it left unread, so the offset moves only by the bytes it
    // really took.
    offset += in_before - in_size;
    out.insert(out.end(), chunk, chunk + (kChunk - out_size));
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offset == stream.size()) break;  // truncated
  }
  BrotliDecoderDestroyInstance(state);
  // A stream followed by stray bytes is not one complete stream either.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || offset != stream.size()) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> EmbeddedFileTable::fetch(std::string_view key) const {
  // An unknown key and a damaged stream both end as nullopt; the caller can't tell them apart.
  const EmbeddedFile* file = find(key);
  if (file == nullptr) return std::nullopt;
  return decode_brotli(file->data);
}

// Common hashes come first, then the page's own. A page without a record gets just the common
// ones, and duplicates are kept.
std::vector<PolicyHash> EmbeddedFileTable::hashes_for_page(std::string_view page_key) const {
  std::vector<PolicyHash> out(common_hashes_.begin(), common_hashes_.end());
  if (const PageHashes* own = find_record(page_hashes_, page_key)) {
    out.insert(out.end(), own->hashes.begin(), own->hashes.end());
  }
  return out;
}

namespace {

// Adding the constant first moves a key of 0 on, which the mixing alone would map to 0 again.
std::uint64_t next_hash_key(std::uint64_t x) noexcept {  // splitmix64 step
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// One attempt with one hash key; false when some bucket finds no pair.
bool try_layout(std::span<const std::string_view> keys, std::uint64_t hash_key, PerfectHashLayout& layout) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  // Rounds up to about five keys per bucket: 11 keys give (11 + 4) / 5 = 3 buckets.
  const std::uint32_t buckets = (n + 4) / 5;
  std::vector<HashWords> words(n);
  std::vector<std::vector<std::uint32_t>> members(buckets);
  for (std::uint32_t i = 0; i < n; ++i) {
    words[i] = hash_words(keys[i], hash_key);
    members[words[i].bucket % buckets].push_back(i);
  }
  std::vector<std::uint32_t> order(buckets);
  std::iota(order.begin(), order.end(), 0u);
  // Large buckets are placed first, while most slots are free. The stable sort keeps equal sizes
  // in index order, so the same input gives the same layout.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return members[a].size() > members[b].size(); });

  layout.hash_key = hash_key;
  layout.displacements.assign(buckets, DisplacementPair{});
  layout.slot_of_key.assign(n, 0);
  std::vector<bool> taken(n, false);
  std::vector<std::uint32_t> trial;
  for (const std::uint32_t bucket : order) {
    const auto& keys_here = members[bucket];
    if (keys_here.empty()) continue;  // keeps the pair (0, 0)
    bool placed = false;
    for (std::uint32_t multiplier = 0; multiplier < n && !placed; ++multiplier) {
      for (std::uint32_t addend = 0; addend < n && !placed; ++addend) {
        trial.clear();
        bool fits = true;
        for (const std::uint32_t k : keys_here) {
          const std::uint32_t slot = slot_of(words[k], {multiplier, addend}, n);
          // The second test catches two keys of this bucket landing on one slot, which taken can't
          // show yet.
          if (taken[slot] || std::find(trial.begin(), trial.end(), slot) != trial.end()) {
            fits = false;
            break;
          }
          trial.push_back(slot);
        }
        if (!fits) continue;
        // Slots are claimed only after the whole bucket fits, so a failed pair leaves nothing to
        // undo.
        for (std::size_t j = 0; j < keys_here.size(); ++j) {
          taken[trial[j]] = true;
          layout.slot_of_key[keys_here[j]] = trial[j];
        }
        layout.displacements[bucket] = {multiplier, addend};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  return true;
}

}  // namespace

std::expected<PerfectHashLayout, std::string> build_perfect_hash(std::span<const std::string_view> keys,
                                                                 std::uint64_t first_hash_key) {
  std::unordered_set<std::string_view> seen;
  for (const auto key : keys) {
    // Equal keys hash alike under any hash key, so no attempt could ever separate them.
    if (!seen.insert(key).second) return std::unexpected(fmt::format("repeated key {}", key));
  }
  PerfectHashLayout layout;
  if (keys.empty()) {
    layout.hash_key = first_hash_key;
    return layout;
  }
  std::uint64_t hash_key = first_hash_key;
  for (int attempt = 0; attempt < 256; ++attempt) {
    // Each attempt resets the layout's fields, so leftovers of a failed one do no harm.
    if (try_layout(keys, hash_key, layout)) return layout;
    hash_key = next_hash_key(hash_key);
  }
  return std::unexpected(fmt::format("no perfect hash layout found for {} keys", keys.size()));
}

}  // namespace zelvane::app_context
