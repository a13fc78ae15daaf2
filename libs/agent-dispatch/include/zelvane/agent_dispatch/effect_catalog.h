#pragma once
// The effect catalogue of the assistant: the action names that stand for a
// catalogue effect, look, body retouch or text animation, each with its id.
//
//   form     "apply_" core "_effect" | "apply_" core "_filter" |
//            "apply_" core "_body"   | "add_" core
//   id       the core with every "_" written "-" ("apply_teal_orange_filter"
//            -> "teal-orange"); only the listed names are accepted, the rule
//            only explains their ids.
//
// Every id of the effect form names a row of the effect shader table (the body
// and add forms' ids and four filter ids are effect-form ids too); the other
// filter ids name looks no shader renders and are only quoted.
//
// Constant data; pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zelvane::agent_dispatch {

enum class CatalogForm : std::uint8_t { Effect, Filter, Body, Add };

struct CatalogEntry {
  std::string_view name;  // the accepted action name
  std::string_view id;    // its catalogue id
  CatalogForm form;
};

// Every accepted name, in byte order of the names.
[[nodiscard]] std::span<const CatalogEntry> effect_catalog() noexcept;

// The id of the entry whose name equals `name` byte for byte (no case folding,
// trimming or "-" for "_"), or none. Allocates nothing; the id is a constant.
[[nodiscard]] std::optional<std::string_view> resolve_effect_catalog_id(std::string_view name) noexcept;

}  // namespace zelvane::agent_dispatch
