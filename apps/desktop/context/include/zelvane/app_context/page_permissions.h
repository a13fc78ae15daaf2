#pragma once
// What the page may ask of the native side.
//
// Two kinds of request reach the command channel: the program's own commands
// (any name without the "plugin:" prefix), which go to the command router, and
// the shell's own operations ("plugin:AREA|OPERATION"), which are admitted only
// when the grant table of the window "main" holds a grant for them. A grant
// holds for local pages (served by the window's own page scheme) in a window
// whose label matches its pattern.
//
// The channel first checks the sender: the request must come from the page
// scheme's origin, from the top document of the window "main". Anything else
// (another window, a remote page, an embedded frame of another origin) is
// refused, for commands and shell operations alike, with
// "Command NAME not allowed by ACL".
//
// Thread-safe: the table is constant.

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zelvane::app_context {

enum class OriginClass { local, remote };

struct OperationGrant {
  OriginClass origin = OriginClass::local;
  std::string_view window_pattern;  // a wildcard pattern over window labels
};

struct AllowedOperation {
  std::string_view name;                   // "plugin:AREA|OPERATION"
  std::span<const OperationGrant> grants;  // never empty
};

struct PageCapability {
  std::span<const AllowedOperation> allowed;  // sorted by name
  bool application_commands_need_grant = false;
};

inline constexpr std::string_view kShellOperationPrefix = "plugin:";
inline constexpr std::string_view kMainWindowLabel = "main";

// The one grant of this program: 96 shell operations for window "main".
[[nodiscard]] const PageCapability& main_window_capability() noexcept;

// "Command NAME not allowed by ACL"
[[nodiscard]] std::string acl_refusal(std::string_view name);

// The grants that admit a shell operation, or the refusal.
[[nodiscard]] std::expected<std::span<const OperationGrant>, std::string> check_shell_operation(
    const PageCapability& capability, std::string_view name, std::string_view window_label, OriginClass origin);

// Who sent a request of the command channel, as the window sees it.
struct ChannelSender {
  std::string_view window_label;
  std::string_view origin_header;  // the request's Origin header, empty when absent
  std::string_view top_document;   // the URL of the top document of the sending view
};

// The sender's origin class: local exactly when the request comes from the page
// origin and the view's top document is a page of that origin.
[[nodiscard]] OriginClass classify_sender(const ChannelSender& sender) noexcept;

// The command channel's admission: the sender check, then for a shell
// operation the grant table. An admitted program command goes to the router.
[[nodiscard]] std::expected<void, std::string> admit_channel_request(const PageCapability& capability,
                                                                     std::string_view name,
                                                                     const ChannelSender& sender);

}  // namespace zelvane::app_context
