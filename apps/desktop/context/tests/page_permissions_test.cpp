/*
 * Tests who may call what over the command channel. The first test checks the shape of the grant
 * table for the main window, and the second runs single operation names against it. The third
 * keeps the command fixed and varies the sender's window, origin and document address. A refusal
 * is expected as an error text that names the command.
 */
#include "zelvane/app_context/page_permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "zelvane/app_context/page_policy.h"

namespace zelvane::app_context {
namespace {

// Window label, origin of the request and address of the top document, in that order; the tests
// below change one or more of them.
const ChannelSender kOwnPage{"main", kPageOrigin, "zelvane://localhost/editor/_/?p=1"};

TEST(PagePermissions, TheGrantTableHasNinetySixOperationsForMain) {
  const PageCapability& capability = main_window_capability();
  EXPECT_EQ(capability.allowed.size(), 96u);
  std::set<std::string_view> names;
  std::map<std::string_view, int> per_area;
  for (const auto& op : capability.allowed) {
    // insert reports false for a name already present, so a duplicate in the table fails here.
    EXPECT_TRUE(names.insert(op.name).second) << op.name;
    ASSERT_TRUE(op.name.starts_with(kShellOperationPrefix)) << op.name;
    // The prefix plugin: is 7 characters long. In plugin:menu|x the bar is at 11, so the area is
    // the 4 characters from 7, menu.
    per_area[op.name.substr(7, op.name.find('|') - 7)]++;
    ASSERT_FALSE(op.grants.empty());
    for (const auto& grant : op.grants) {
      EXPECT_EQ(grant.origin, OriginClass::local);
      EXPECT_EQ(grant.window_pattern, "main");
    }
    // One operation is expected to be granted twice, so code that reads the table must cope with
    // more than one grant.
    EXPECT_EQ(op.grants.size(), op.name == "plugin:window|is_fullscreen" ? 2u : 1u) << op.name;
  }
  // The counts add up to the 96 checked above. Comparing whole maps also catches an area that is
  // new or gone.
  EXPECT_EQ(per_area, (std::map<std::string_view, int>{{"app", 8},
                                                       {"dialog", 3},
                                                       {"event", 4},
                                                       {"image", 5},
                                                       {"menu", 22},
                                                       {"path", 8},
                                                       {"resources", 1},
                                                       {"tray", 12},
                                                       {"webview", 4},
                                                       {"window", 29}}));
}

TEST(PagePermissions, AdmittedAndRefusedOperations) {
  struct Case {
    std::string_view name;
    bool admitted;
  };
  // Names must match exactly: the last case differs from a granted one only by a trailing space.
  // The refused names include operations of areas that do have grants, such as window and app, so
  // a grant never opens the rest of its area.
  const Case cases[] = {
      {"plugin:window|set_fullscreen", true},
      {"plugin:window|is_fullscreen", true},
      {"plugin:window|drag_region_toggle_maximize", true},
      {"plugin:dialog|message", true},
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", true},
      {"plugin:event|listen", true},
      {"plugin:window|set_title", false},
      {"plugin:window|close", false},
      {"plugin:window|create", false},
      {"plugin:window|start_dragging", false},
      {"plugin:webview|set_position", false},
      {"plugin:webview|set_size", false},
      {"plugin:dialog|confirm", false},
      {"plugin:opener|open_url", false},
      {"plugin:shell|open", false},
      {"plugin:process|spawn", false},
      {"plugin:app|default_window_icon", false},
      {"plugin:window|is_fullscreen ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sender is valid in each case, so the name alone decides.
    const auto result = admit_channel_request(main_window_capability(), c.name, kOwnPage);
    EXPECT_EQ(result.has_value(), c.admitted);
    if (!c.admitted) {
      // The message repeats the name as it was sent, trailing space included.
      EXPECT_EQ(result.error(), "Command " + std::string(c.name) + " not allowed by ACL");
    }
  }
  // The grant holds for window "main" and local pages only.
  EXPECT_FALSE(check_shell_operation(main_window_capability(), "plugin:dialog|open", "settings", OriginClass::local));
  // The same operation in three calls: the wrong window, then the wrong origin class, then both
  // right, which shows that each condition counts by itself.
  EXPECT_FALSE(check_shell_operation(main_window_capability(), "plugin:dialog|open", "main", OriginClass::remote));
  EXPECT_TRUE(check_shell_operation(main_window_capability(), "plugin:dialog|open", "main", OriginClass::local));
}

// The sender check of the command channel, for the program's own commands.
TEST(PagePermissions, OnlyTheOwnPageInTheTopDocumentOfMainReachesTheRouter) {
  struct Case {
    const char* what;
    ChannelSender sender;
    bool admitted;
  };
  // The window, the origin and the document must all fit. The remote frame has the right document
  // but a foreign origin, and the remote top document is the other way round, so neither check can
  // stand in for the other. The look-alikes start with the own origin and then go on, so a bare
  // prefix comparison would let them in. An opaque origin is sent as the word null.
  const Case cases[] = {
      {"own page", kOwnPage, true},
      {"own origin alone", {"main", kPageOrigin, kPageOrigin}, true},
      {"other window", {"settings", kPageOrigin, "zelvane://localhost/projects"}, false},
      {"no window", {"", kPageOrigin, "zelvane://localhost/projects"}, false},
      {"remote frame in our page", {"main", "https://ads.example", "zelvane://localhost/projects"}, false},
      {"remote top document", {"main", kPageOrigin, "https://elsewhere.example/"}, false},
      {"look-alike origin", {"main", "zelvane://localhost.example", "zelvane://localhost.example/"}, false},
      {"look-alike document", {"main", kPageOrigin, "zelvane://localhostx/projects"}, false},
      {"no origin header", {"main", "", "zelvane://localhost/projects"}, false},
      {"opaque origin", {"main", "null", "zelvane://localhost/projects"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This name lacks the shell prefix and so is not in the grant table, yet the own page may call
    // it: for such commands the sender decides.
    const auto result = admit_channel_request(main_window_capability(), "editor_apply_command", c.sender);
    EXPECT_EQ(result.has_value(), c.admitted);
    if (!c.admitted) {
      EXPECT_EQ(result.error(), "Command editor_apply_command not allowed by ACL");
    }
  }
}

}  // namespace
}  // namespace zelvane::app_context
