/*
 * Decides whether a request arriving from a page over the command channel may run.
 * admit_channel_request() first classifies the sender, then requires the page's own origin and the
 * main window, and for shell operations also consults a table of allowed names. That table is
 * built and sorted at compile time, and check_shell_operation() searches it by bisection, so its
 * order must stay the one the search assumes. Refusals share one message, whatever the reason.
 */
#include "zelvane/app_context/page_permissions.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "zelvane/app_context/local_files.h"
#include "zelvane/app_context/page_policy.h"

namespace zelvane::app_context {
namespace {

// The table's entries view this array instead of owning a copy of the grants, so it needs static
// storage and must be declared before the table.
constexpr std::array<OperationGrant, 1> kMain{{{OriginClass::local, "main"}}};
// Reading the full-screen state is granted twice (once by the window area's
// default set, once by name); two equal grants act as one.
constexpr std::array<OperationGrant, 2> kMainTwice{{{OriginClass::local, "main"}, {OriginClass::local, "main"}}};

// Gives an operation the usual single grant: local origin, window "main". Other grants have to be
// written out, as for is_fullscreen.
#define ZELVANE_OP(name) \
  AllowedOperation { name, kMain }

// An operation missing here is refused, so a new one needs an entry before the page can call it.
// Entries may be added in any place, since the table is sorted afterwards.
constexpr auto make_table() {
  // The size must equal the number of entries, now 96. One entry more than that fails to compile;
  // a size set too high compiles but leaves unnamed entries without grants, which sort to the
  // front.
  std::array<AllowedOperation, 96> ops{{
      // application: the area's default set
      ZELVANE_OP("plugin:app|name"),
      ZELVANE_OP("plugin:app|version"),
      ZELVANE_OP("plugin:app|identifier"),
      ZELVANE_OP("plugin:app|shell_version"),
      ZELVANE_OP("plugin:app|package_kind"),
      ZELVANE_OP("plugin:app|listen"),
      ZELVANE_OP("plugin:app|unlisten"),
      ZELVANE_OP("plugin:app|supports_multiple_windows"),
      // events
      ZELVANE_OP("plugin:event|listen"),
      ZELVANE_OP("plugin:event|unlisten"),
      ZELVANE_OP("plugin:event|emit"),
      ZELVANE_OP("plugin:event|emit_to"),
      // images
      ZELVANE_OP("plugin:image|from_rgba"),
      ZELVANE_OP("plugin:image|from_bytes"),
      ZELVANE_OP("plugin:image|from_path"),
      ZELVANE_OP("plugin:image|rgba"),
      ZELVANE_OP("plugin:image|size"),
      // menus
      ZELVANE_OP("plugin:menu|new"),
      ZELVANE_OP("plugin:menu|append"),
      ZELVANE_OP("plugin:menu|prepend"),
      ZELVANE_OP("plugin:menu|insert"),
      ZELVANE_OP("plugin:menu|remove"),
      ZELVANE_OP("plugin:menu|remove_at"),
      ZELVANE_OP("plugin:menu|items"),
      ZELVANE_OP("plugin:menu|find"),
      ZELVANE_OP("plugin:menu|popup"),
      ZELVANE_OP("plugin:menu|default_menu"),
      ZELVANE_OP("plugin:menu|set_application_menu"),
      ZELVANE_OP("plugin:menu|set_window_menu"),
      ZELVANE_OP("plugin:menu|text"),
      ZELVANE_OP("plugin:menu|set_text"),
      ZELVANE_OP("plugin:menu|is_enabled"),
      ZELVANE_OP("plugin:menu|set_enabled"),
      ZELVANE_OP("plugin:menu|set_accelerator"),
      ZELVANE_OP("plugin:menu|set_window_list_menu"),
      ZELVANE_OP("plugin:menu|set_help_menu"),
      ZELVANE_OP("plugin:menu|is_checked"),
      ZELVANE_OP("plugin:menu|set_checked"),
      ZELVANE_OP("plugin:menu|set_icon"),
      // paths
      ZELVANE_OP("plugin:path|base_folder"),
      ZELVANE_OP("plugin:path|resolve"),
      ZELVANE_OP("plugin:path|normalize"),
      ZELVANE_OP("plugin:path|join"),
      ZELVANE_OP("plugin:path|folder"),
      ZELVANE_OP("plugin:path|extension"),
      ZELVANE_OP("plugin:path|last_component"),
      ZELVANE_OP("plugin:path|is_absolute"),
      // resources
      ZELVANE_OP("plugin:resources|release"),
      // tray
      ZELVANE_OP("plugin:tray|new"),
      ZELVANE_OP("plugin:tray|find"),
      ZELVANE_OP("plugin:tray|remove"),
      ZELVANE_OP("plugin:tray|set_icon"),
      ZELVANE_OP("plugin:tray|set_menu"),
      ZELVANE_OP("plugin:tray|set_tooltip"),
      ZELVANE_OP("plugin:tray|set_title"),
      ZELVANE_OP("plugin:tray|set_visible"),
      ZELVANE_OP("plugin:tray|set_icon_folder"),
      ZELVANE_OP("plugin:tray|set_icon_template"),
      ZELVANE_OP("plugin:tray|set_icon_and_template"),
      ZELVANE_OP("plugin:tray|menu_on_left_click"),
      // web view: 4 of the area's operations
      ZELVANE_OP("plugin:webview|list"),
      ZELVANE_OP("plugin:webview|position"),
      ZELVANE_OP("plugin:webview|size"),
      ZELVANE_OP("plugin:webview|toggle_developer_tools"),
      // window: 28 of the default set and the full-screen switch
      ZELVANE_OP("plugin:window|list"),
      ZELVANE_OP("plugin:window|scale_factor"),
      ZELVANE_OP("plugin:window|inner_position"),
      ZELVANE_OP("plugin:window|outer_position"),
      ZELVANE_OP("plugin:window|inner_size"),
      ZELVANE_OP("plugin:window|outer_size"),
      AllowedOperation{"plugin:window|is_fullscreen", kMainTwice},
      ZELVANE_OP("plugin:window|is_minimized"),
      ZELVANE_OP("plugin:window|is_maximized"),
      ZELVANE_OP("plugin:window|is_focused"),
      ZELVANE_OP("plugin:window|is_decorated"),
      ZELVANE_OP("plugin:window|is_resizable"),
      ZELVANE_OP("plugin:window|is_maximizable"),
      ZELVANE_OP("plugin:window|is_minimizable"),
      ZELVANE_OP("plugin:window|is_closable"),
      ZELVANE_OP("plugin:window|is_visible"),
      ZELVANE_OP("plugin:window|is_enabled"),
      ZELVANE_OP("plugin:window|title"),
      ZELVANE_OP("plugin:window|current_monitor"),
      ZELVANE_OP("plugin:window|primary_monitor"),
      ZELVANE_OP("plugin:window|monitor_at_point"),
      ZELVANE_OP("plugin:window|monitors"),
      ZELVANE_OP("plugin:window|cursor_position"),
      ZELVANE_OP("plugin:window|theme"),
      ZELVANE_OP("plugin:window|is_always_on_top"),
      ZELVANE_OP("plugin:window|activity_name"),
      ZELVANE_OP("plugin:window|scene_identifier"),
      ZELVANE_OP("plugin:window|drag_region_toggle_maximize"),
      ZELVANE_OP("plugin:window|set_fullscreen"),
      // dialogs
      ZELVANE_OP("plugin:dialog|message"),
      ZELVANE_OP("plugin:dialog|open"),
      ZELVANE_OP("plugin:dialog|save"),
  }};
  // The bisection in check_shell_operation() needs ascending names. It compares with the same
  // byte-wise "<", so both sides agree on characters such as '|' and '_'.
  std::sort(ops.begin(), ops.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return ops;
}

#undef ZELVANE_OP

// Being constexpr, the table is sorted during compilation and needs no set-up at run time, so it
// can be used during static initialisation too.
constexpr auto kAllowed = make_table();
constexpr PageCapability kMainCapability{kAllowed, false};

}  // namespace

// Returns a reference to a constant with static storage, so callers may keep it, and threads may
// share it without a lock.
const PageCapability& main_window_capability() noexcept { return kMainCapability; }

// Used for unknown names, wrong windows and wrong origins alike, so the sender can't tell from the
// text which test failed.
std::string acl_refusal(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

// On success it returns all grants of the operation, not just the matching one. The span views the
// capability's table and is valid as long as that table is.
std::expected<std::span<const OperationGrant>, std::string> check_shell_operation(const PageCapability& capability,
                                                                                  std::string_view name,
                                                                                  std::string_view window_label,
                                                                                  OriginClass origin) {
  const auto it = std::lower_bound(capability.allowed.begin(), capability.allowed.end(), name,
                                   [](const AllowedOperation& op, std::string_view n) { return op.name < n; });
  // lower_bound gives the first name not less than the one sought, which may be a neighbour:
  // "plugin:app|names" lands on "plugin:app|package_kind". Without the equality test that entry's
  // grants would be applied to an unknown operation.
  if (it == capability.allowed.end() || it->name != name) return std::unexpected(acl_refusal(name));
  // One grant must fit in both origin and window; a fitting origin in one and a fitting window in
  // another don't add up. An entry without grants admits nobody.
  const bool admitted = std::any_of(it->grants.begin(), it->grants.end(), [&](const OperationGrant& grant) {
    // The window pattern follows the file pattern rules, so wildcards work, but a '/' in a label
    // splits it into components.
    return grant.origin == origin && path_matches(grant.window_pattern, window_label);
  });
  if (!admitted) return std::unexpected(acl_refusal(name));
  return it->grants;
}

// A sender is local only if the origin header and the top document both belong to the page. A
// frame of another origin inside the page fails the first test, and the page framed by a foreign
// document fails the second.
OriginClass classify_sender(const ChannelSender& sender) noexcept {
  // After the origin the document's address must end or go on with '/'. A plain prefix test would
  // also accept a longer host that merely begins with the same text, such as the origin followed
  // by ".example".
  const bool own_document = sender.top_document == kPageOrigin || (sender.top_document.starts_with(kPageOrigin) &&
                                                                   sender.top_document.size() > kPageOrigin.size() &&
                                                                   sender.top_document[kPageOrigin.size()] == '/');
  return sender.origin_header == kPageOrigin && own_document ? OriginClass::local : OriginClass::remote;
}

// Success carries no value, so the grants found are dropped; the caller learns only whether the
// request may go on.
std::expected<void, std::string> admit_channel_request(const PageCapability& capability, std::string_view name,
                                                       const ChannelSender& sender) {
  const OriginClass origin = classify_sender(sender);
  // This applies to all requests, not just shell operations. The label is compared exactly here,
  // so a grant whose pattern covers more windows has no effect through this path.
  if (origin != OriginClass::local || sender.window_label != kMainWindowLabel) {
    return std::unexpected(acl_refusal(name));
  }
  // Names without the prefix are not looked up in the table; passing the sender test above is
  // enough for them.
  if (name.starts_with(kShellOperationPrefix)) {
    auto grants = check_shell_operation(capability, name, sender.window_label, origin);
    if (!grants) return std::unexpected(std::move(grants).error());
  }
  return {};
}

}  // namespace zelvane::app_context
