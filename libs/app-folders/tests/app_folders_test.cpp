/*
 * Checks which folders the config, data, cache and models functions derive from environment
 * variables, with each environment faked by a lookup function passed in.
 */
#include "zelvane/app_folders/app_folders.h"

#include <map>

#include <gtest/gtest.h>

namespace zelvane::app_folders {
namespace {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::string, std::less<>>;

// The result refers to env without copying it, so a temporary map serves only within the full
// expression that creates it, as in the calls below.
EnvLookup lookup(const Env& env) {
  return [&env](std::string_view name) -> std::optional<std::string> {
    if (auto it = env.find(name); it != env.end()) return it->second;
    return std::nullopt;
  };
}

TEST(AppFolders, FollowXdgAndTheLegacyHome) {
  const Env xdg{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "relative/ignored"}};
  EXPECT_EQ(app_config_dir(lookup(xdg)).value(), fs::path("/cfg/com.zelvane.desktop"));
  // The relative XDG_DATA_HOME is ignored, so HOME decides.
  EXPECT_EQ(app_data_dir(lookup(xdg)).value(), fs::path("/home/u/.local/share/com.zelvane.desktop"));
  EXPECT_FALSE(app_config_dir(lookup({})).has_value());
  EXPECT_EQ(models_dir_at_startup(lookup(xdg)), fs::path("/home/u/.cache/quorval"));
  // A HOME of blanks counts as unset, which lets USERPROFILE decide.
  EXPECT_EQ(models_dir_at_startup(lookup({{"HOME", "  "}, {"USERPROFILE", "/p"}})), fs::path("/p/.cache/quorval"));
  EXPECT_EQ(models_dir_at_startup(lookup({{"HOMEDRIVE", "C:"}, {"HOMEPATH", "\\u"}})),
            fs::path("C:\\u/.cache/quorval"));
  // 0xff is not valid UTF-8, so this HOME is passed over and the path starts at the current
  // folder.
  EXPECT_EQ(models_dir_at_startup(lookup({{"HOME", "\xff"}})), fs::path("./.cache/quorval"));
}

TEST(AppFoldersCache, FollowsXdgCacheHome) {
  // Captures by value, so the returned function owns its strings.
  const auto lookup = [](std::optional<std::string> cache, std::optional<std::string> home) -> EnvLookup {
    return [=](std::string_view name) {
      return name == "XDG_CACHE_HOME" ? cache : name == "HOME" ? home : std::nullopt;
    };
  };
  EXPECT_EQ(app_cache_dir(lookup("/c", "/h")).value(), fs::path("/c/com.zelvane.desktop"));
  EXPECT_EQ(app_cache_dir(lookup("relative", "/h")).value(), fs::path("/h/.cache/com.zelvane.desktop"));
  EXPECT_FALSE(app_cache_dir(lookup(std::nullopt, std::nullopt)).has_value());
}

}  // namespace
}  // namespace zelvane::app_folders
