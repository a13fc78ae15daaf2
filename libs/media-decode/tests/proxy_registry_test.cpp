/*
 * Tests the registry that ties a source path to the proxy made from it, working upwards from its
 * JSON text to the file on disk and then to lookups. The text tests parse and write back strings,
 * the file tests load, save and update a registry in a temporary folder, and the lookup tests
 * compare an entry with the real source and proxy files. Cache folder resolution and the reading
 * of a spec argument are checked in between. Tests that touch the disk build their own TempDir, so
 * they can run in any order.
 */
#include "zelvane/media_decode/proxy_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

#include "zelvane/project_model/json_value.h"

namespace zelvane::media_decode {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are, which the byte-for-byte comparisons need. A file that
// cannot be opened gives an empty string rather than an error.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// Owns a fresh folder for one test and removes it with its contents when the test's scope ends,
// also after a failed ASSERT returns early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "zelvane-proxy-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing a filesystem error, which would end
    // the process if it left a destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Directory iteration has no fixed order, hence the sort. Hidden files are listed too, so a
// leftover temporary file shows up in the comparisons.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The values are positional, in the same order as the array form of an entry in JSON. The zero
// time and size suit tests that store entries without looking them up; a lookup needs the real
// values of the source file.
ProxyEntry entry_for(std::string source, std::string proxy, std::int64_t mtime = 0, std::uint64_t size = 0) {
  return ProxyEntry{source, mtime, size, std::move(proxy), default_proxy_spec(), 1};
}

TEST(ProxyRegistryText, BaselinesReadAndWriteBackByteForByte) {
  for (const char* name : {"proxy-registry-empty.json", "proxy-registry-two.json"}) {
    SCOPED_TRACE(name);
    const std::string text = read_text(fs::path(ZELVANE_TEST_DATA) / name);
    // An unreadable baseline would come back empty, so this stops the test with a clear cause
    // before parsing.
    ASSERT_FALSE(text.empty());
    auto registry = parse_proxy_registry(text);
    ASSERT_TRUE(registry) << registry.error();
    EXPECT_EQ(proxy_registry_text(*registry), text);
  }
  // A default-constructed registry must produce the same bytes as the empty baseline.
  EXPECT_EQ(proxy_registry_text(ProxyRegistry{}), read_text(fs::path(ZELVANE_TEST_DATA) / "proxy-registry-empty.json"));

  auto two = parse_proxy_registry(read_text(fs::path(ZELVANE_TEST_DATA) / "proxy-registry-two.json"));
  ASSERT_TRUE(two);
  // This baseline holds values away from the defaults and at the limits. UINT64_MAX fits neither a
  // signed 64-bit integer nor a double exactly, so a reader that goes through either would lose
  // it.
  EXPECT_EQ(two->version, 7u);
  EXPECT_FALSE(two->enabled);
  const ProxyEntry& a = two->entries.at("/media/a \"quoted\".mov");
  EXPECT_EQ(a.source_mtime_secs, -5);
  EXPECT_EQ(a.source_size, UINT64_MAX);
  EXPECT_EQ(a.spec, (ProxySpec{720, ProxyCodec::ProRes, 18}));
  EXPECT_EQ(two->entries.at("/media/b.mp4").spec.crf, std::nullopt);
}

// Wraps one entry body (or a whole top-level text when `whole`) into a registry.
std::string with_entry(std::string_view entry) {
  // The entry is pasted in unchecked, so a case can pass an object, an array or broken JSON. The
  // two closing braces end `entries` and the top level.
  return std::string(R"({"version":1,"enabled":true,"entries":{"/s.mov":)") + std::string(entry) + "}}";
}
constexpr std::string_view kSpec = R"({"longEdge":960,"codec":"h264","crf":20})";
// Builds an otherwise valid entry around the given spec text, so a rejected case points at the
// spec.
std::string entry_with_spec(std::string_view spec) {
  return R"({"sourcePath":"/s.mov","sourceMtimeSecs":1,"sourceSize":2,"proxyPath":"/p.mp4","spec":)" +
         std::string(spec) + R"(,"createdAtSecs":3})";
}

// Reading is all or nothing: one bad entry or spec makes the whole text unusable. Array forms are
// positional and limited in length, with exactly three values at the top level and two or three in
// a spec, since a trailing crf may be left out. Integers must fit their type and be written
// without fraction or exponent, so 4294967295 is a valid version while 4294967296 and 1.0 are not.
TEST(ProxyRegistryText, ReadingRules) {
  struct Case {
    const char* what;
    std::string text;
    bool usable;
  };
  // The accepted object form comes first in the table; many of the rejected cases differ from it
  // in one detail.
  const std::string good_entry = entry_with_spec(kSpec);
  const Case cases[] = {
      {"object form", with_entry(good_entry), true},
      {"top-level array form", R"([1,true,{}])", true},
      {"top-level array of two", R"([1,true])", false},
      {"top-level array of four", R"([1,true,{},0])", false},
      {"entry and spec in array form", with_entry(R"(["/s.mov",1,2,"/p.mp4",[960,"h264"],3])"), true},
      {"spec array of four", with_entry(entry_with_spec(R"([960,"h264",null,1])")), false},
      {"missing enabled", R"({"version":1,"entries":{}})", false},
      {"entry lacks createdAtSecs",
       with_entry(R"({"sourcePath":"/s.mov","sourceMtimeSecs":1,"sourceSize":2,"proxyPath":"/p.mp4","spec":)" +
                  std::string(kSpec) + "}"),
       false},
      {"spec lacks codec", with_entry(entry_with_spec(R"({"longEdge":960})")), false},
      {"unknown codec word", with_entry(entry_with_spec(R"({"longEdge":960,"codec":"vp9"})")), false},
      {"codec as map with null", with_entry(entry_with_spec(R"({"longEdge":960,"codec":{"prores":null}})")), true},
      {"codec as map with {}", with_entry(entry_with_spec(R"({"longEdge":960,"codec":{"prores":{}}})")), false},
      {"codec as map of two", with_entry(entry_with_spec(R"({"longEdge":9,"codec":{"h264":null,"prores":null}})")),
       false},
      {"entries as array", R"({"version":1,"enabled":true,"entries":[]})", false},
      {"repeated top-level member", R"({"version":1,"version":1,"enabled":true,"entries":{}})", false},
      {"repeated entry member",
       with_entry(R"({"sourcePath":"/s.mov","sourceSize":2,"sourceMtimeSecs":1,"sourceSize":2,"proxyPath":"/p",)"
                  R"("spec":[1,"h264"],"createdAtSecs":3})"),
       false},
      {"repeated spec member", with_entry(entry_with_spec(R"({"longEdge":1,"codec":"h264","longEdge":1})")), false},
      {"negative size", with_entry(R"(["/s.mov",1,-2,"/p.mp4",[960,"h264"],3])"), false},
      {"negative mtime", with_entry(R"(["/s.mov",-1,2,"/p.mp4",[960,"h264"],3])"), true},
      {"version above u32", R"({"version":4294967296,"enabled":true,"entries":{}})", false},
      {"version at u32 max", R"({"version":4294967295,"enabled":true,"entries":{}})", true},
      {"version with fraction", R"({"version":1.0,"enabled":true,"entries":{}})", false},
      {"version with exponent", R"({"version":1e0,"enabled":true,"entries":{}})", false},
      {"enabled as number", R"({"version":1,"enabled":1,"entries":{}})", false},
      {"negative crf", with_entry(entry_with_spec(R"({"longEdge":960,"codec":"h264","crf":-1})")), false},
      {"trailing white space", std::string(R"([1,true,{}])") + " \t\r\n", true},
      {"trailing text", R"([1,true,{}] x)", false},
      {"empty text", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto registry = parse_proxy_registry(c.text);
    // A mismatch can go either way, so error() is asked for only when there is no value.
    EXPECT_EQ(registry.has_value(), c.usable) << (registry ? std::string("usable") : registry.error());
  }
}

TEST(ProxyRegistryText, LenientFormsNormaliseOnWriteBack) {
  // Unknown members at every level are ignored and dropped; crf missing or
  // null both read as none and are written as null; a source path repeated
  // among the entries keeps the later entry.
  const std::string text =
      R"({"extra":1,"version":1,"enabled":true,"entries":{)"
      R"("/a":{"sourcePath":"/a","sourceMtimeSecs":1,"sourceSize":2,"proxyPath":"/first","spec":{"longEdge":9,"codec":"h264"},"createdAtSecs":3,"note":"x"},)"
      R"("/a":{"sourcePath":"/a","sourceMtimeSecs":1,"sourceSize":2,"proxyPath":"/second","spec":{"longEdge":9,"codec":"h264","crf":null,"q":0},"createdAtSecs":3}}})";
  auto registry = parse_proxy_registry(text);
  ASSERT_TRUE(registry) << registry.error();
  ASSERT_EQ(registry->entries.size(), 1u);
  EXPECT_EQ(registry->entries.at("/a").proxy_path, "/second");
  const std::string written = proxy_registry_text(*registry);
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_EQ(written.find("note"), std::string::npos);
  EXPECT_NE(written.find("\"crf\": null"), std::string::npos);

  // The normalised text must read back to an equal registry, so dropping members and filling in
  // null loses nothing the registry holds.
  auto again = parse_proxy_registry(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *registry);
}

TEST(ProxyRegistryFile, MissingOrUnusableFilesLoadAsDefault) {
  TempDir dir;
  EXPECT_EQ(load_proxy_registry(dir.path()), ProxyRegistry{});
  // The folder itself does not exist here, and that counts the same as a missing file.
  EXPECT_EQ(load_proxy_registry(dir.path() / "not-yet"), ProxyRegistry{});

  // Version and enabled are valid here and differ from the defaults; only `entries` has the wrong
  // type. Comparing with a default registry shows that no field read before the failure is kept.
  const std::string unusable = R"({"version":3,"enabled":false,"entries":[]})";
  write_text(dir.path() / "proxy-registry.json", unusable);
  EXPECT_EQ(load_proxy_registry(dir.path()), ProxyRegistry{});
  EXPECT_EQ(read_text(dir.path() / "proxy-registry.json"), unusable) << "reading never repairs the file";

  fs::create_directory(dir.path() / "folder");
  // A folder with the registry's name exists but cannot be read as a file, which also leads to the
  // default.
  fs::create_directory(dir.path() / "folder" / "proxy-registry.json");
  EXPECT_EQ(load_proxy_registry(dir.path() / "folder"), ProxyRegistry{});
}

TEST(ProxyRegistryFile, SaveCreatesFoldersAndLeavesOnlyTheFile) {
  TempDir dir;
  // Neither of these two levels exists yet, so saving has to create both.
  const fs::path proxies = dir.path() / "cache" / "proxies";
  ProxyRegistry registry;
  register_proxy_entry(registry, entry_for("/m/a.mov", "/p/a.mp4"));
  ASSERT_TRUE(save_proxy_registry(proxies, registry));
  // A temporary file left beside the registry would add a second name here.
  EXPECT_EQ(names_in(proxies), std::vector<std::string>{"proxy-registry.json"});
  EXPECT_EQ(load_proxy_registry(proxies), registry);

  // Saving again replaces the file whole.
  registry.entries.clear();
  ASSERT_TRUE(save_proxy_registry(proxies, registry));
  // The empty text is shorter than the one saved before it, so any remains of the old content
  // would break the equality.
  EXPECT_EQ(read_text(proxies / "proxy-registry.json"), proxy_registry_text(ProxyRegistry{}));
  EXPECT_EQ(names_in(proxies), std::vector<std::string>{"proxy-registry.json"});
}

TEST(ProxyRegistryFile, SaveReplacesALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  const fs::path target = dir.path() / "elsewhere.txt";
  write_text(target, "keep me");
  // Opening this path for writing would follow the link and overwrite the target. The save has to
  // put a new file in the link's place instead.
  fs::create_symlink(target, dir.path() / "proxy-registry.json");
  ASSERT_TRUE(save_proxy_registry(dir.path(), ProxyRegistry{}));
  EXPECT_EQ(read_text(target), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "proxy-registry.json"));
}

TEST(ProxyRegistryFile, WriteFailuresNameTheirStepAndLeaveNoTemporaryFile) {
  TempDir dir;
  write_text(dir.path() / "plain", "x");
  // The parent of this path is a regular file, so no folder can be made there and the failure
  // belongs to the folder step, before any writing.
  auto no_dir = write_proxy_registry_json(dir.path() / "plain" / "proxy-registry.json", ProxyRegistry{});
  ASSERT_FALSE(no_dir);
  EXPECT_TRUE(no_dir.error().starts_with("failed to create registry dir: ")) << no_dir.error();

  // A folder with something in it cannot be replaced by a file. The parent exists, so the folder
  // step passes and the error comes from the write step.
  fs::create_directories(dir.path() / "p" / "proxy-registry.json" / "inside");
  auto over_dir = save_proxy_registry(dir.path() / "p", ProxyRegistry{});
  ASSERT_FALSE(over_dir);
  EXPECT_TRUE(over_dir.error().starts_with("failed to write proxy registry: ")) << over_dir.error();
  // What remains is the blocking folder itself; the failed save has cleaned up after its own
  // attempt.
  EXPECT_EQ(names_in(dir.path() / "p"), std::vector<std::string>{"proxy-registry.json"});
}

// An update loads, changes and saves the registry as one unit. If two threads could load the same
// state, the later save would drop the other's entry. The sources are distinct, so 8 threads with
// 12 updates each must leave 96 entries.
TEST(ProxyRegistryFile, ConcurrentUpdatesLoseNoEntry) {
  TempDir dir;
  constexpr int kThreads = 8;
  constexpr int kEach = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string source = "/m/" + std::to_string(t) + "-" + std::to_string(i);
        auto done = update_proxy_registry(dir.path(), [&](ProxyRegistry& r) {
          register_proxy_entry(r, entry_for(source, source + ".mp4"));
          // Returning true tells the update that the registry changed and has to be saved.
          return true;
        });
        EXPECT_TRUE(done) << done.error();
      }
    });
  }
  // The joins must come before the count, which needs the finished file, and before `threads` is
  // destroyed, since destroying a joinable thread ends the process.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(load_proxy_registry(dir.path()).entries.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"proxy-registry.json"});
}

TEST(ProxyRegistryFile, UpdateSavesOnlyWhenChanged) {
  TempDir dir;
  // Returning false skips the save, so even a registry file that does not exist yet is not
  // created.
  auto unchanged = update_proxy_registry(dir.path(), [](ProxyRegistry&) { return false; });
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(fs::exists(dir.path() / "proxy-registry.json"));
}

// The argument is either a base folder or the error met while finding one. An error is passed on
// with a prefix instead of becoming a path.
TEST(ProxyCacheDir, AppendsProxiesOrPrefixesTheShellsError) {
  EXPECT_EQ(proxy_cache_dir(fs::path("/nowhere/app")).value(), fs::path("/nowhere/app/proxies"));
  auto failed = proxy_cache_dir(std::unexpected(std::string("no home")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "failed to resolve app cache dir: no home");
}

TEST(ProxySpecArgument, AbsentNullAndReadingErrors) {
  using project_model::JsonValue;
  // An absent or null spec is a success holding nullopt, which callers can tell apart from a spec
  // that failed to read.
  EXPECT_EQ(read_proxy_spec(JsonValue::parse(R"({})"), "spec").value(), std::nullopt);
  EXPECT_EQ(read_proxy_spec(JsonValue::parse(R"({"spec":null})"), "spec").value(), std::nullopt);
  EXPECT_EQ(read_proxy_spec(JsonValue::parse(R"({"spec":[1280,"prores"]})"), "spec").value(),
            (ProxySpec{1280, ProxyCodec::ProRes, std::nullopt}));
  EXPECT_EQ(
      read_proxy_spec(JsonValue::parse(R"({"spec":{"codec":{"h264":null},"longEdge":5,"crf":30}})"), "spec").value(),
      (ProxySpec{5, ProxyCodec::H264, 30}));
  struct Case {
    const char* args;
    const char* message;
  };
  // The messages are compared in full, so their wording is part of the contract. The first case
  // lacks both required fields and reports longEdge, the one checked first.
  const Case errors[] = {
      {R"({"spec":{}})", "missing field `longEdge`"},
      {R"({"spec":{"longEdge":1,"codec":"av1"}})", "unknown variant `av1`, expected `h264` or `prores`"},
      {R"({"spec":{"longEdge":1.5,"codec":"h264"}})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"spec":{"longEdge":-1,"codec":"h264"}})", "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.args);
    auto spec = read_proxy_spec(JsonValue::parse(c.args), "spec");
    ASSERT_FALSE(spec);
    EXPECT_EQ(spec.error(), c.message);
  }
  EXPECT_EQ(default_proxy_spec(), (ProxySpec{960, ProxyCodec::H264, std::nullopt}));
}

// Sets up one source, one proxy and an entry that matches both, so each test starts from a lookup
// that succeeds and then breaks one condition. GoogleTest builds a new fixture object for each
// test, so changes do not carry over.
class ProxyLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    source = (dir.path() / "take1.mov").string();
    proxy = (dir.path() / "take1.proxy.mp4").string();
    write_text(source, "source bytes");
    write_text(proxy, "proxy");
    // The time is set after the writing, because writing would move it again.
    struct utimbuf times {
      1000, 1000
    };
    ASSERT_EQ(::utime(source.c_str(), &times), 0);
    // The entry repeats what the file reports: modification time 1000 and the 12 bytes of "source
    // bytes".
    register_proxy_entry(registry, entry_for(source, proxy, 1000, 12));
  }
  TempDir dir;
  std::string source;
  std::string proxy;
  ProxyRegistry registry;
};

TEST_F(ProxyLookup, ReturnsTheProxyOnlyForTheVersionItWasMadeFrom) {
  EXPECT_EQ(lookup_proxy(registry, source, false), proxy);
  EXPECT_EQ(lookup_proxy(registry, source, true), source) << "export mode";
  // Both spellings lead to the same file, but only the registered text finds the entry. The caller
  // gets back the path exactly as passed in.
  EXPECT_EQ(lookup_proxy(registry, dir.path().string() + "/./take1.mov", false), dir.path().string() + "/./take1.mov")
      << "keys compare as text";

  // Works on a copy so that the fixture's registry stays enabled for the checks below.
  ProxyRegistry disabled = registry;
  disabled.enabled = false;
  EXPECT_EQ(lookup_proxy(disabled, source, false), source);

  // Same size, another modification time.
  struct utimbuf later {
    2000, 2000
  };
  ASSERT_EQ(::utime(source.c_str(), &later), 0);
  EXPECT_EQ(lookup_proxy(registry, source, false), source);
  struct utimbuf back {
    1000, 1000
  };
  ASSERT_EQ(::utime(source.c_str(), &back), 0);
  // With the old time restored the proxy is found again, so the earlier mismatch did not remove
  // the entry.
  EXPECT_EQ(lookup_proxy(registry, source, false), proxy);

  // Same modification time, another size.
  write_text(source, "source bytes, longer");
  // Rewriting the file changed its time, so it is set back to 1000. That leaves the size, now 20
  // bytes against 12, as the sole difference.
  ASSERT_EQ(::utime(source.c_str(), &back), 0);
  EXPECT_EQ(lookup_proxy(registry, source, false), source);

  fs::remove(source);
  EXPECT_EQ(lookup_proxy(registry, source, false), source) << "unreadable source";
}

// The source keeps matching its entry throughout, so the kind of file at the proxy path decides
// the result. Each kind is removed before the next is made, since creating one over an existing
// path fails.
TEST_F(ProxyLookup, FallsBackWhenTheProxyIsNotARegularFile) {
  fs::remove(proxy);
  EXPECT_EQ(lookup_proxy(registry, source, false), source);
  fs::create_directory(proxy);
  EXPECT_EQ(lookup_proxy(registry, source, false), source);
  fs::remove(proxy);
  // Opening a FIFO for reading normally waits for a writer, so a lookup that opened the proxy to
  // test it would hang here.
  ASSERT_EQ(::mkfifo(proxy.c_str(), 0600), 0);
  EXPECT_EQ(lookup_proxy(registry, source, false), source);
  fs::remove(proxy);
  // The link dangles until the next line writes its target; the lookup comes after that and
  // follows it.
  fs::create_symlink(dir.path() / "real.mp4", proxy);
  write_text(dir.path() / "real.mp4", "p");
  EXPECT_EQ(lookup_proxy(registry, source, false), proxy) << "a link to a file counts as the file";
  EXPECT_EQ(registry.entries.size(), 1u) << "the lookup never repairs the registry";
}

TEST(ProxyLookupText, BackslashSpellingIsAnotherKey) {
  ProxyRegistry registry;
  register_proxy_entry(registry, entry_for("C:\\media\\a.mov", "/p.mp4"));
  EXPECT_EQ(lookup_proxy(registry, "C:/media/a.mov", false), "C:/media/a.mov");
}

}  // namespace
}  // namespace zelvane::media_decode
