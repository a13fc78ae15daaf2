#include "zelvane/render_resolve/effect_catalogue.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>

#include "zelvane/render_passes/effect_table.h"

namespace zelvane::render_resolve {

namespace rp = render_passes;

std::span<const std::string_view> effect_ids() noexcept { return rp::effect_ids(); }

std::span<const std::string_view> grading_effect_ids() noexcept { return rp::grading_effect_ids(); }

std::optional<std::string_view> canonical_effect_name(std::string_view type) noexcept {
  const rp::EffectRow* row = rp::match_effect_id(type);
  if (row == nullptr || row->role != rp::EffectRole::Catalogued) return std::nullopt;
  return row->id;
}

namespace {

// An alias first, else an id or its "_" form: the table's own searches.
const rp::EffectRow* search_effect_row(std::string_view type) noexcept {
  const rp::EffectRow* row = rp::find_effect_alias(type);
  return row != nullptr ? row : rp::match_effect_id(type);
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using RowIndex = std::unordered_map<std::string, const rp::EffectRow*, TextHash, std::equal_to<>>;

// Every text the searches accept, with its row, built once: a frame resolves
// each of its effects' types by one hash lookup. The only texts they accept are
// the rows' aliases, their ids and the ids with every "-" written as "_", so
// those are the candidates; the searches themselves decide each one.
const RowIndex& row_index() {
  static const RowIndex index = [] {
    RowIndex out;
    auto add = [&](std::string text) {
      if (const rp::EffectRow* row = search_effect_row(text)) out.emplace(std::move(text), row);
    };
    for (const rp::EffectRow& row : rp::effect_rows()) {
      for (std::string_view alias : row.aliases) add(std::string(alias));
      add(std::string(row.id));
      std::string underscored(row.id);
      std::replace(underscored.begin(), underscored.end(), '-', '_');
      add(std::move(underscored));
    }
    return out;
  }();
  return index;
}

}  // namespace

const rp::EffectRow* resolve_effect_row(std::string_view type) noexcept {
  const RowIndex& index = row_index();
  const auto it = index.find(type);
  return it == index.end() ? nullptr : it->second;
}

std::optional<std::string_view> resolve_effect_id(std::string_view type) noexcept {
  const rp::EffectRow* row = resolve_effect_row(type);
  if (row == nullptr) return std::nullopt;
  return row->id;
}

}  // namespace zelvane::render_resolve
