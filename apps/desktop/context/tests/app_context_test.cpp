/*
 * Checks the application context built from the embedded front end, along with the version parser
 * and the icon decoder it relies on. The first test compares the built settings with fixed
 * expected values, so a change to the configuration has to be matched here. The other two feed
 * small hand-made inputs to the parsers, mostly to see that malformed ones are refused.
 */
#include "zelvane/app_context/app_context.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelvane::app_context {
namespace {

TEST(AppContext, IdentityWindowAndSettings) {
  ::setenv("XDG_DATA_HOME", "/srv/user-data", 1);
  // The data folder variable has to be set before this call, because the expected file scope below
  // is made from it.
  auto built = build_app_context(embedded_front_end());
  // Must be fatal: the next line dereferences the result.
  ASSERT_TRUE(built.has_value()) << built.error();
  const ApplicationContext& context = *built;

  const auto& identity = context.settings.identity;
  EXPECT_EQ(identity.product_name, "Zelvane");
  EXPECT_EQ(identity.version, "0.1.0");
  EXPECT_EQ(identity.identifier, "com.zelvane.desktop");
  EXPECT_FALSE(identity.schema_reference.has_value());
  EXPECT_FALSE(identity.main_executable_name.has_value());

  EXPECT_EQ(context.identity.name, "Zelvane");
  // The text 0.1.0 in the settings arrives here parsed, with empty pre-release and build lists.
  EXPECT_EQ(context.identity.version, (SemanticVersion{0, 1, 0, {}, {}}));
  EXPECT_TRUE(context.identity.authors.empty());
  EXPECT_TRUE(context.identity.description.empty());
  EXPECT_EQ(context.identity.package_name, "zelvane-desktop");

  ASSERT_EQ(context.settings.windows.size(), 1u);
  const WindowSettings& main = context.settings.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Zelvane");
  EXPECT_EQ(main.page_address, "index.html");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 720);
  EXPECT_TRUE(main.centre);
  EXPECT_FALSE(main.shell_takes_dropped_files);
  EXPECT_FALSE(main.zoom_keys);
  EXPECT_FALSE(main.private_browsing);
  EXPECT_FALSE(main.min_width.has_value());
  EXPECT_FALSE(main.max_width.has_value());

  const PagePolicy& policy = context.settings.policy;
  EXPECT_EQ(policy.exempt_directives, std::vector<std::string>{"script-src"});
  EXPECT_EQ(policy.local_file_scope, std::vector<std::string>{"/srv/user-data/com.zelvane.desktop/**"});
  EXPECT_FALSE(policy.freeze_object_prototype);
  EXPECT_FALSE(context.settings.expose_global_api);

  ASSERT_TRUE(context.settings.build.development_address.has_value());
  // The serialised form ends in a slash, the path of an address that has no other.
  EXPECT_EQ(context.settings.build.development_address->serialise(), "http://127.0.0.1:3010/");
  EXPECT_EQ(context.settings.build.development_address->port, 3010);
  EXPECT_EQ(context.settings.build.front_end_folder, "../../web/out");
  EXPECT_EQ(context.settings.packaging.icon_files.size(), 5u);
  EXPECT_FALSE(context.settings.packaging.companion_programs.has_value());
  EXPECT_TRUE(context.settings.plugin_settings.empty());

  ASSERT_TRUE(context.default_window_icon.has_value());
  EXPECT_EQ(context.default_window_icon->width, 16u);
  EXPECT_EQ(context.default_window_icon->height, 16u);
  // 16 x 16 pixels at 4 bytes each make 1024.
  EXPECT_EQ(context.default_window_icon->pixels.size(), 1024u);
  const auto ico = context.files->fetch("/favicon.ico");
  ASSERT_TRUE(ico.has_value());
  // Ties the window icon to the icon file served to pages: decoding that file has to give the same
  // pixels.
  EXPECT_EQ(decode_ico(*ico)->pixels, context.default_window_icon->pixels);
  EXPECT_FALSE(context.application_icon.has_value());
  EXPECT_FALSE(context.plugin_page_scripts.has_value());
  // Compares addresses, so the context must point at the one shared capability and not at an equal
  // copy.
  EXPECT_EQ(context.permissions, &main_window_capability());
  ::unsetenv("XDG_DATA_HOME");
}

TEST(AppContext, SemanticVersions) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // A version needs three numbers, without leading zeros and within 64 bits; 18446744073709551616
  // is 2 to the power 64, one too many. Pre-release and build parts may not be empty. The leading
  // zero rule covers numeric pre-release parts, so 01 fails, while 0a passes because it holds a
  // letter.
  const Case cases[] = {{"0.1.0", true},       {"1.2.3-alpha.1+build.5", true},
                        {"1.2", false},        {"01.2.3", false},
                        {"1.2.3-01", false},   {"1.2.3-", false},
                        {"1.2.3+a..b", false}, {"18446744073709551616.0.0", false},
                        {"1.2.3-0a.x-y", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_semantic_version(c.text).has_value(), c.ok);
  }
  const auto v = parse_semantic_version("1.2.3-alpha.1+build.5");
  // Parts are split at dots and stay text, so the 1 after alpha is a string and not a number.
  EXPECT_EQ(*v, (SemanticVersion{1, 2, 3, {"alpha", "1"}, {"build", "5"}}));
}

TEST(AppContext, IcoDecodingRefusesOtherFormats) {
  // The first bytes of a PNG, far shorter than an icon header.
  EXPECT_FALSE(decode_ico(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}).has_value());
  // 6 bytes of file header and one 16-byte directory entry, with no image data behind them. Byte 2
  // marks the file as an icon and byte 4 sets the image count to one, so only the entry's size
  // field can be at fault.
  std::vector<std::uint8_t> header_only(22, 0);
  header_only[2] = 1;
  header_only[4] = 1;
  header_only[6 + 8] = 0xff;  // image size beyond the file
  EXPECT_FALSE(decode_ico(header_only).has_value());
}

}  // namespace
}  // namespace zelvane::app_context
