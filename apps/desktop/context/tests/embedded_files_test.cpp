/*
 * Tests the table of compressed embedded files, from the perfect hash that places the keys to the
 * decompression on fetch. Most tests build a small table of their own: the contents are
 * compressed, the keys are given slots by the hash builder, and the entries are stored in those
 * slots for lookup. The last test reads the real front end table and checks that its entries agree
 * with each other.
 */
#include "zelvane/app_context/embedded_files.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>

namespace zelvane::app_context {
namespace {

std::vector<std::uint8_t> brotli(std::string_view text) {
  // The bound covers the worst case for the input, which may be larger than the text itself.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the capacity and comes back as the compressed length, which the resize below uses
  // to trim the buffer.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A table laid out by the same generator step the build uses.
struct FixtureTable {
  explicit FixtureTable(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries)
      : owned(std::move(entries)) {
    // Views into the strings of owned, which therefore must not change while the layout is built.
    std::vector<std::string_view> keys;
    for (const auto& e : owned) keys.push_back(e.first);
    auto built = build_perfect_hash(keys);
    EXPECT_TRUE(built.has_value());
    layout = std::move(*built);
    slots.resize(owned.size());
    // slot_of_key is indexed by the key's position in the input. An entry put anywhere else would
    // not be found, because a lookup works out the slot from the key alone.
    for (std::size_t k = 0; k < owned.size(); ++k) slots[layout.slot_of_key[k]] = {owned[k].first, owned[k].second};
  }
  [[nodiscard]] EmbeddedFileTable table() const {
    return EmbeddedFileTable({layout.hash_key, layout.displacements, slots}, {}, {});
  }
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> owned;
  PerfectHashLayout layout;
  std::vector<EmbeddedFile> slots;
};

TEST(PerfectHash, EveryKeyFindsItsOwnSlotAndOthersMiss) {
  // The sizes cover one key, a full group of five, one key more than that, and a large table.
  for (const std::size_t n : {1u, 2u, 5u, 6u, 907u}) {
    SCOPED_TRACE(n);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back(fmt::format("/sfx/group{}/v2_sound_{}.mp3", i % 12, i));
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
    // Each file holds its own key as content, so a fetch from the wrong slot shows up as wrong
    // text.
    for (const auto& k : keys) entries.emplace_back(k, brotli(k));
    FixtureTable fixture(std::move(entries));
    // One displacement for every five keys, rounded up: 5 keys need 1, 6 need 2 and 907 need 182.
    EXPECT_EQ(fixture.layout.displacements.size(), (n + 4) / 5);
    std::set<std::uint32_t> slots(fixture.layout.slot_of_key.begin(), fixture.layout.slot_of_key.end());
    // A set drops duplicates, so n distinct values mean that no two keys share a slot.
    EXPECT_EQ(slots.size(), n);
    const auto table = fixture.table();
    for (const auto& k : keys) {
      const EmbeddedFile* file = table.find(k);
      ASSERT_NE(file, nullptr) << k;
      EXPECT_EQ(file->key, k);
      const auto bytes = table.fetch(k);
      ASSERT_TRUE(bytes.has_value());
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), k);
    }
    // Differs from a stored key only in letter case, so it must miss.
    EXPECT_EQ(table.find("/sfx/group0/v2_sound_0.MP3"), nullptr);
    EXPECT_EQ(table.find(""), nullptr);
    EXPECT_EQ(table.list().size(), n);
  }
}

TEST(PerfectHash, RepeatedKeyIsRefusedAndEmptyMapHasNoPairs) {
  // The repeated key is not adjacent to its first use, so comparing neighbours in input order
  // would not find it.
  const std::vector<std::string_view> twice{"/a", "/b", "/a"};
  const auto repeated = build_perfect_hash(twice);
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error(), "repeated key /a");

  // No keys is a valid input and not an error; a default table must then report everything as
  // absent.
  const auto empty = build_perfect_hash({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->displacements.empty());
  const EmbeddedFileTable table;
  EXPECT_EQ(table.find("/index.html"), nullptr);
  EXPECT_FALSE(table.fetch("/index.html").has_value());
  EXPECT_TRUE(table.hashes_for_page("/index.html").empty());
}

TEST(EmbeddedFiles, BrokenStreamsAreAbsent) {
  auto good = brotli("payload");
  auto truncated = good;
  // One byte short at the end, and below one byte too many: a fetch succeeds only if the stream
  // ends exactly where the data does.
  truncated.pop_back();
  auto trailing = good;
  trailing.push_back(0);
  FixtureTable fixture({{"/good", good}, {"/truncated", truncated}, {"/trailing", trailing}, {"/garbage", {1, 2, 3}}});
  const auto table = fixture.table();
  EXPECT_TRUE(table.fetch("/good").has_value());
  EXPECT_FALSE(table.fetch("/truncated").has_value());
  EXPECT_FALSE(table.fetch("/trailing").has_value());
  EXPECT_FALSE(table.fetch("/garbage").has_value());
}

TEST(EmbeddedFiles, LargeContentDecodesThroughChunks) {
  std::string big;
  // The letters step by 15 modulo 26 (a, p, e and so on) and repeat every 26, so the text
  // compresses to far less than its 200000 bytes. The largest product is about 1.58 billion, which
  // still fits an int.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  FixtureTable fixture({{"/big.bin", brotli(big)}});
  const auto bytes = fixture.table().fetch("/big.bin");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), big);
}

TEST(EmbeddedFrontEnd, SharedContentIsStoredOnceAndFaviconIsAnIco) {
  const EmbeddedFileTable table = embedded_front_end();
  const EmbeddedFile* a = table.find("/404.html");
  const EmbeddedFile* b = table.find("/404/index.html");
  const EmbeddedFile* c = table.find("/_not-found/index.html");
  ASSERT_TRUE(a && b && c);
  // Compares the addresses of the data and not the bytes, since equal copies would defeat the
  // sharing.
  EXPECT_EQ(a->data.data(), b->data.data());
  EXPECT_EQ(a->data.data(), c->data.data());

  // The window icon: a 16 x 16 32-bit bitmap first, then the bytes of "/favicon-32.png".
  const auto ico = table.fetch("/favicon.ico");
  const auto png32 = table.fetch("/favicon-32.png");
  ASSERT_TRUE(ico.has_value() && png32.has_value());
  // Room for the 6-byte header and two 16-byte directory entries, which the reads below index
  // without further checks.
  ASSERT_GE(ico->size(), 6u + 2 * 16);
  // Icon files store numbers with the lowest byte first.
  const auto le32 = [&](std::size_t at) {
    return std::uint32_t((*ico)[at]) | std::uint32_t((*ico)[at + 1]) << 8 | std::uint32_t((*ico)[at + 2]) << 16 |
           std::uint32_t((*ico)[at + 3]) << 24;
  };
  // A reserved zero, type 1 for icon and a count of 2, each in two bytes.
  EXPECT_EQ((std::vector<std::uint8_t>(ico->begin(), ico->begin() + 6)), (std::vector<std::uint8_t>{0, 0, 1, 0, 2, 0}));
  EXPECT_EQ((*ico)[6], 16);
  EXPECT_EQ((*ico)[6 + 16], 32);
  // An entry keeps its image size at byte 8 and the file offset at byte 12. The second entry
  // starts at 6 + 16 = 22, so these are read from 30 and 34.
  const std::uint32_t png_size = le32(6 + 16 + 8);
  const std::uint32_t png_offset = le32(6 + 16 + 12);
  // The PNG must be the last thing in the file. The sum is widened first so that it cannot wrap at
  // 32 bits.
  ASSERT_EQ(std::size_t(png_offset) + png_size, ico->size());
  EXPECT_EQ(std::vector<std::uint8_t>(ico->begin() + png_offset, ico->end()), *png32);

  for (const auto key :
       {"/index.html", "/projects/index.html", "/editor/_/index.html", "/editor/new/index.html", "/settings/index.html",
        "/settings/byok/index.html", "/rooms/_/index.html", "/manifest.json", "/templates.catalog.json",
        "/shapes/hexagon.svg", "/logos/zelvane/png/icon-1024.png", "/icons/ms-icon-310x310.png"}) {
    EXPECT_TRUE(table.fetch(key).has_value()) << key;
  }
  // The templates' demo slots resolve to the page's own files, each of them served.
  const auto catalogue_bytes = table.fetch("/templates.catalog.json");
  ASSERT_TRUE(catalogue_bytes.has_value());
  // With exceptions turned off, bad JSON gives a discarded value, which the object check below
  // catches.
  const auto catalogue = nlohmann::json::parse(catalogue_bytes->begin(), catalogue_bytes->end(), nullptr, false);
  ASSERT_TRUE(catalogue.is_object());
  const std::pair<const char*, const char*> slots[] = {
      {"video1", "/demo/hook.mp4"},  {"video2", "/demo/story.mp4"},   {"video3", "/demo/payoff.mp4"},
      {"video4", "/demo/urban.mp4"}, {"video5", "/demo/nature.mp4"},  {"video6", "/demo/motion.mp4"},
      {"music", "/demo/bed.aac"},    {"musicBeat", "/demo/beat.aac"}, {"musicAmbient", "/demo/ambient.aac"}};
  for (const auto& [slot, file] : slots) {
    // A missing slot gives an empty string, so it fails the comparison instead of throwing.
    EXPECT_EQ(catalogue["demoMedia"].value(slot, ""), file) << slot;
    EXPECT_TRUE(table.fetch(file).has_value()) << file;
  }
  EXPECT_TRUE(table.fetch("/demo/bed.mp3").has_value());
  // Compares addresses: a lookup must lead back to the very entry that was listed.
  for (const auto& file : table.list()) EXPECT_EQ(table.find(file.key), &file) << file.key;
}

}  // namespace
}  // namespace zelvane::app_context
