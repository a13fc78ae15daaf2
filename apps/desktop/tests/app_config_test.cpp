/*
 * Exercises the desktop settings from their JSON text up to saving and loading with protected API
 * keys. Table rows pin down what the text reader takes and refuses, and exact strings pin down the
 * writer. The file tests then send a config through a key vault in a temporary folder, so a key
 * goes from api_keys through sealing to disk and back. A stored value that the present vault
 * cannot open lands in sealed_api_keys instead, which lets a save pass it on for a vault that can.
 */
#include "zelvane/desktop/shell/app_config.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "test_dirs.h"
#include "zelvane/desktop/shell/api_key_vault.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

AppConfig defaults() { return AppConfig{}; }

AppConfig with(bool tts, bool image, std::string provider, bool prefer) {
  AppConfig c;
  c.local_tts_enabled = tts;
  c.local_image_gen_enabled = image;
  c.default_tts_provider = std::move(provider);
  c.prefer_on_device_ai = prefer;
  return c;
}

// A keyring that keeps keys in memory, standing in for the Secret Service.
class MemoryKeyring final : public ApiKeyVault {
 public:
  // The returned marker is the same for each service, so the key itself can be found again only by
  // its service name in items.
  std::expected<std::string, std::string> seal(std::string_view service, std::string_view key) override {
    items[std::string(service)] = std::string(key);
    return std::string(kKeyringForm);
  }
  UnsealedKey unseal(std::string_view service, std::string_view stored) override {
    // The marker is compared before the lookup: a value without it did not come from this keyring
    // and goes back as plain, even if the service has an item.
    if (stored != kKeyringForm) return {UnsealedKey::Kind::plain, std::string(stored)};
    const auto it = items.find(std::string(service));
    // A marker whose item is gone must differ from an opened key that happens to be empty, hence a
    // kind of its own.
    if (it == items.end()) return {UnsealedKey::Kind::unreadable, {}};
    return {UnsealedKey::Kind::opened, it->second};
  }
  void retain_only(const std::set<std::string, std::less<>>& services) override {
    std::erase_if(items, [&](const auto& item) { return !services.contains(item.first); });
  }
  std::map<std::string, std::string> items;
};

TEST(AppConfigText, ReadsTheFileFormsAndFallsBackToNothingOnAnyFault) {
  using namespace std::string_view_literals;
  struct Row {
    // A view carries its length, which the row with an embedded NUL needs: without the sv suffix
    // the text would end at the NUL and read as valid.
    std::string_view text;
    std::optional<AppConfig> want;  // none: the reading fails
  };
  AppConfig keyed = with(true, false, "local", true);
  keyed.api_keys = {{"pexels", "p"}, {"fai", "f"}};
  // Left-out optional fields read as "local" and true, unlike defaults(), which has "" and false.
  // The array form is positional and takes three to five elements, so two or six fail. Provider "
  // ModelsLAB\t" becomes "local", so case and outer white space do not count, while "models lab"
  // with its inner space stays. A repeated top-level field fails, though a repeated service does
  // not.
  const Row rows[] = {
      {R"({"api_keys":{},"local_tts_enabled":true,"local_image_gen_enabled":false})", with(true, false, "local", true)},
      {R"(  {"local_image_gen_enabled":false,"api_keys":{"pexels":"p","fai":"f"},"local_tts_enabled":true,"x":[1]} )",
       keyed},
      {R"({"api_keys":{},"local_tts_enabled":false,"local_image_gen_enabled":true,"default_tts_provider":"",)"
       R"("prefer_on_device_ai":false})",
       with(false, true, "", false)},
      {R"({"api_keys":{},"local_tts_enabled":true,"local_image_gen_enabled":true,)"
       R"("default_tts_provider":" ModelsLAB\t"})",
       with(true, true, "local", true)},
      {R"({"api_keys":{},"local_tts_enabled":true,"local_image_gen_enabled":true,)"
       R"("default_tts_provider":"models lab"})",
       with(true, true, "models lab", true)},
      {R"([{}, true, true])", with(true, true, "local", true)},
      {R"([{}, true, false, "fal", false])", with(true, false, "fal", false)},
      // A service named twice inside api_keys keeps its last value.
      {R"({"api_keys":{"pexels":"a","pexels":"b"},"local_tts_enabled":false,"local_image_gen_enabled":false})",
       [] {
         AppConfig c = with(false, false, "local", true);
         c.api_keys = {{"pexels", "b"}};
         return c;
       }()},
      {R"({"api_keys":{}})", std::nullopt},
      {R"({"api_keys":{},"local_tts_enabled":true,"local_image_gen_enabled":false,})", std::nullopt},
      {R"({"api_keys":{},"local_tts_enabled":true,"local_image_gen_enabled":false} x)", std::nullopt},
      {R"({"api_keys":{},"local_tts_enabled":"true","local_image_gen_enabled":false})", std::nullopt},
      {R"({"api_keys":{"pexels":5},"local_tts_enabled":true,"local_image_gen_enabled":false})", std::nullopt},
      {R"({"api_keys":{},"local_tts_enabled":true,"local_tts_enabled":true,"local_image_gen_enabled":false})",
       std::nullopt},
      {R"({"api_keys":{},"local_tts_enabled":true,"local_image_gen_enabled":false,"prefer_on_device_ai":null})",
       std::nullopt},
      {R"([{}, true])", std::nullopt},
      {R"([{}, true, true, "local", true, 6])", std::nullopt},
      {R"("config")", std::nullopt},
      {"", std::nullopt},
      {"{\"api_keys\":{},\"local_tts_enabled\":true,\"local_image_gen_enabled\":false}\0 trailing"sv, std::nullopt},
      {"{\"api_keys\":{},\"local_tts_enabled\":true,\"local_image_gen_enabled\":false,\"default_tts_provider\":\"\xff\"}",
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto read = read_app_config_text(row.text);
    // Failing rows check only that the reading fails, not the error text, and must skip the
    // comparison below, which dereferences want.
    if (!row.want) {
      EXPECT_FALSE(read.has_value());
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, *row.want);
  }
}

TEST(AppConfigText, WritesTwoSpaceIndentedInTableOrderAndReadsBack) {
  AppConfig c = with(true, false, "elevenlabs", true);
  c.api_keys = {{"pexels", "v1"}, {"elevenlabs", "q\"x"}};
  const std::string text = write_app_config_text(c);
  // The services come out sorted by name, although "pexels" was put in first, and the text ends
  // without a newline.
  EXPECT_EQ(text,
            "{\n  \"api_keys\": {\n    \"elevenlabs\": \"q\\\"x\",\n    \"pexels\": \"v1\"\n  },\n"
            "  \"local_tts_enabled\": true,\n  \"local_image_gen_enabled\": false,\n"
            "  \"default_tts_provider\": \"elevenlabs\",\n  \"prefer_on_device_ai\": true\n}");
  EXPECT_EQ(read_app_config_text(text).value(), c);
  EXPECT_EQ(write_app_config_text(defaults()),
            "{\n  \"api_keys\": {},\n  \"local_tts_enabled\": false,\n  \"local_image_gen_enabled\": false,\n"
            "  \"default_tts_provider\": \"\",\n  \"prefer_on_device_ai\": false\n}");
}

TEST(AppConfigFile, MissingDamagedAndLoadedFilesAreToldApart) {
  TempDir dir;
  FileKeyVault vault(dir.path() / "k");
  const fs::path path = dir.path() / "config.json";
  EXPECT_EQ(read_app_config_file(path, vault).status, ConfigFileRead::Status::missing);
  EXPECT_EQ(load_app_config(path, vault), defaults());

  // Valid JSON, but the two required flags are absent, so the file counts as unreadable and the
  // result still carries the defaults.
  write_file(path, "{\"api_keys\":{}}");
  const auto damaged = read_app_config_file(path, vault);
  EXPECT_EQ(damaged.status, ConfigFileRead::Status::unreadable);
  EXPECT_EQ(damaged.config, defaults());

  // A folder at the path exists but cannot be read as a file, so it must not pass for a missing
  // config.
  fs::create_directory(dir.path() / "folder.json");
  EXPECT_EQ(read_app_config_file(dir.path() / "folder.json", vault).status, ConfigFileRead::Status::unreadable);

  // The positional form is accepted from disk too, and a key stored in the clear is taken as it
  // is.
  write_file(path, R"([{"pexels":"plain-key"}, false, true])");
  const auto loaded = read_app_config_file(path, vault);
  EXPECT_EQ(loaded.status, ConfigFileRead::Status::loaded);
  EXPECT_EQ(loaded.config.api_keys.at("pexels"), "plain-key");
}

TEST(AppConfigFile, SavedKeysNeverAppearInTheClearAndReadBack) {
  TempDir dir;
  const fs::path path = dir.path() / "nested" / "cfg" / "config.json";  // folders created on save
  const fs::path key_file = dir.path() / "data" / std::string(kKeyFileName);
  FileKeyVault vault(key_file);
  AppConfig c = with(false, true, "inworld", false);
  c.api_keys = {{"pexels", "pexels-secret-123"}, {"inworld", "inworld-secret-456"}};
  ASSERT_TRUE(save_app_config(path, c, vault).has_value());

  const std::string text = slurp(path);
  // Both keys contain "secret", so one search covers them; the prefix check after it shows that
  // sealed values were written and the keys not just dropped.
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_NE(text.find(kGcmFormPrefix), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  // The mask strips the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second vault on the same key file shows that opening the values depends on that file and not
  // on anything the first object remembers.
  FileKeyVault reopened(key_file);
  EXPECT_EQ(load_app_config(path, reopened), c);

  // Another machine's key file cannot open them: the values are kept as stored,
  // not dropped, and a save writes them back unchanged.
  FileKeyVault stranger(dir.path() / "other.key");
  const auto foreign = load_app_config(path, stranger);
  EXPECT_TRUE(foreign.api_keys.empty());
  EXPECT_EQ(foreign.sealed_api_keys.size(), 2u);
  ASSERT_TRUE(save_app_config(path, foreign, stranger).has_value());
  EXPECT_EQ(load_app_config(path, reopened), c);
}

TEST(AppConfigFile, SealedValuesAreBoundToTheirServiceAndTamperingIsCaught) {
  TempDir dir;
  FileKeyVault vault(dir.path() / "k");
  const auto sealed = vault.seal("pexels", "abc").value();
  EXPECT_EQ(vault.unseal("pexels", sealed).kind, UnsealedKey::Kind::opened);
  EXPECT_EQ(vault.unseal("pexels", sealed).key, "abc");
  EXPECT_EQ(vault.unseal("pixabay", sealed).kind, UnsealedKey::Kind::unreadable);  // moved to another service
  std::string tampered = sealed;
  const std::size_t at = kGcmFormPrefix.size() + 8;  // inside the nonce
  // Picks a letter that is sure to differ: 'A' becomes 'B' and anything else becomes 'A'. Writing
  // a fixed letter could leave the value unchanged.
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  EXPECT_EQ(vault.unseal("pexels", tampered).kind, UnsealedKey::Kind::unreadable);
  // With the prefix present, a malformed rest is unreadable; treating it as plain would hand the
  // stored text out as a key.
  EXPECT_EQ(vault.unseal("pexels", std::string(kGcmFormPrefix) + "!!").kind, UnsealedKey::Kind::unreadable);
  EXPECT_EQ(vault.unseal("pexels", "plain").kind, UnsealedKey::Kind::plain);
  EXPECT_EQ(vault.unseal("p", vault.seal("p", "").value()).key, "");
}

TEST(AppConfigFile, KeyringWhenItAnswersElseTheKeyFile) {
  TempDir dir;
  const fs::path path = dir.path() / "config.json";
  AppConfig c;
  c.api_keys = {{"pexels", "k1"}, {"unsplash", "k2"}};

  auto keyring = std::make_unique<MemoryKeyring>();
  // The vault takes ownership in the move below, so this pointer is fetched first and is good only
  // while with_keyring lives.
  MemoryKeyring* items = keyring.get();
  SystemKeyVault with_keyring(
      std::move(keyring), [] { return true; }, dir.path() / "k");
  ASSERT_TRUE(save_app_config(path, c, with_keyring).has_value());
  EXPECT_EQ(slurp(path).find("k1"), std::string::npos);
  EXPECT_EQ(items->items.size(), 2u);
  EXPECT_EQ(load_app_config(path, with_keyring), c);
  c.api_keys.erase("unsplash");  // a removed key leaves the keyring at the next save
  ASSERT_TRUE(save_app_config(path, c, with_keyring).has_value());
  EXPECT_EQ(items->items.count("unsplash"), 0u);

  // No Secret Service now: the keyring values are kept, new keys go to the key file.
  SystemKeyVault without(
      std::make_unique<MemoryKeyring>(), [] { return false; }, dir.path() / "k");
  AppConfig later = load_app_config(path, without);
  EXPECT_TRUE(later.api_keys.empty());
  // The key cannot be fetched, so the marker itself is carried along; dropping it would lose
  // "pexels" at the save below.
  EXPECT_EQ(later.sealed_api_keys.at("pexels"), kKeyringForm);
  later.api_keys["pixabay"] = "k3";
  ASSERT_TRUE(save_app_config(path, later, without).has_value());
  // The file now mixes two forms: a keyring marker for "pexels" and a key-file value for
  // "pixabay". Both open here because the two vaults share the key file "k" and the first keyring
  // still holds k1.
  const AppConfig back = load_app_config(path, with_keyring);
  EXPECT_EQ(back.api_keys.at("pexels"), "k1");
  EXPECT_EQ(back.api_keys.at("pixabay"), "k3");
}

TEST(AppConfigFile, SaveReportsAFolderThatCannotBeCreated) {
  TempDir dir;
  // A regular file stands where the config's folder would have to be, so creating the folder fails
  // whatever rights the test runs with.
  write_file(dir.path() / "file", "x");
  FileKeyVault vault(dir.path() / "k");
  const auto saved = save_app_config(dir.path() / "file" / "config.json", defaults(), vault);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("Failed to create config dir: ")) << saved.error();
}

}  // namespace
}  // namespace zelvane::desktop
