// Transitions on the target element: the action name (and, for the generic and
// directional actions, a parameter) resolved to a catalogue id, planned as
// applyTransition with a duration.
#include <algorithm>
#include <vector>

#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/agent_dispatch/transition_types.h"
#include "zelvane/render_resolve/transition_catalogue.h"

namespace zelvane::agent_dispatch {

namespace {

constexpr std::string_view kPrefix = "apply_";
constexpr std::string_view kSuffix = "_transition";

std::string with_dashes(std::string_view word) {
  std::string out(word);
  std::ranges::replace(out, '_', '-');
  return out;
}

// Holds three fixed aliases, hence the 3 in the reserve, and one generated name for each catalogue
// id: "cross-dissolve" becomes "apply_cross_dissolve_transition". New catalogue entries are picked
// up without a change here.
std::vector<TransitionNameRow> build_name_table() {
  std::vector<TransitionNameRow> rows;
  const auto ids = render_resolve::transition_ids();
  rows.reserve(ids.size() + 3);
  rows.push_back({"apply_crossfade", "cross-dissolve"});
  rows.push_back({"apply_dip_to_black", "fade-to-black"});
  rows.push_back({"apply_dip_to_white", "fade-to-white"});
  for (std::string_view id : ids) {
    std::string name(kPrefix);
    for (char c : id) name += c == '-' ? '_' : c;
    name += kSuffix;
    rows.push_back({std::move(name), id});
  }
  // table_id searches by halving, so the rows have to be sorted by name.
  std::ranges::sort(rows, {}, &TransitionNameRow::name);
  return rows;
}

// Built on the first call and kept until the program ends. That lifetime is what lets the span and
// the ids handed out from the table stay valid, and the language makes the first build run once
// even with several threads.
const std::vector<TransitionNameRow>& name_table() {
  static const std::vector<TransitionNameRow> table = build_name_table();
  return table;
}

std::optional<std::string_view> table_id(std::string_view name) {
  const auto& table = name_table();
  const auto it = std::ranges::lower_bound(table, name, {},
                                           [](const TransitionNameRow& row) -> std::string_view { return row.name; });
  // lower_bound gives the first name not less than the one sought, which may be a different name
  // or the end, so both have to be ruled out.
  if (it == table.end() || it->name != name) return std::nullopt;
  return it->id;
}

bool ends_transition(std::string_view rest) { return rest.size() >= 11 && rest.ends_with(kSuffix); }

}  // namespace

std::span<const TransitionNameRow> transition_name_table() { return name_table(); }

// Judges by shape only and does not consult the table. A name such as "apply_foo_transition"
// passes even if the catalogue has no such id.
bool is_transition_action(std::string_view name) noexcept {
  if (name == "apply_crossfade" || name == "apply_transition" || name == "apply_dip_to_black" ||
      name == "apply_dip_to_white") {
    return true;
  }
  return name.size() >= 11 && name.starts_with(kPrefix) && name.ends_with(kSuffix);
}

// Folds common spellings into catalogue style ids and turns underscores into dashes in the rest,
// so "zoom_in" gives "zoom-in". Matching is case sensitive, and the result is not checked against
// the catalogue.
std::string normalize_transition_word(std::string_view word) {
  if (word == "blur" || word == "blur_dissolve") return "blur-dissolve";
  if (word == "dissolve" || word == "crossfade" || word == "cross_fade") return "cross-dissolve";
  if (word == "dip_to_black" || word == "dip-to-black" || word == "fade_to_black") return "fade-to-black";
  if (word == "dip_to_white" || word == "dip-to-white" || word == "fade_to_white") return "fade-to-white";
  if (word == "checkerboard" || word == "checker_board") return "checker";
  return with_dashes(word);
}

// Sources are tried from most to least specific: an explicit type, a direction, the name table,
// and last the name with its prefix and suffix stripped. It returns some text in every case, so a
// caller cannot learn from it whether the id exists.
std::string resolve_transition_type(std::string_view name, const ParamMap& params) {
  if (name == "apply_transition") {
    auto type = read_text_param(params, "transitionType");
    if (!type) type = read_text_param(params, "type");
    if (type) return normalize_transition_word(*type);
  }
  if (name == "apply_slide_transition" || name == "apply_wipe_transition" || name == "apply_push_transition") {
    if (auto direction = read_text_param(params, "direction")) {
      // Cuts out the middle of the name. "apply_slide_transition" has 22 characters, less 6 and 11
      // leaves "slide", and direction "Left" makes it "slide-left". The three names tested above
      // are long enough for the subtraction.
      std::string id(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
      id += '-';
      for (char c : *direction) id += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      return id;
    }
  }
  if (auto id = table_id(name)) return std::string(*id);
  std::string_view rest = name;
  // Reached by names the table lacks: "apply_foo_bar_transition" loses both ends and becomes
  // "foo-bar".
  if (rest.starts_with(kPrefix)) rest.remove_prefix(kPrefix.size());
  if (ends_transition(rest)) rest.remove_suffix(kSuffix.size());
  return normalize_transition_word(rest);
}

std::optional<DispatchOutcome> handle_transition_on_selection(std::string_view name, const DispatchContext& context,
                                                              const ParamMap& params) {
  if (!is_transition_action(name)) return std::nullopt;
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  // Unlike the clip plans, the duration is not turned into ticks here. The time reader is not
  // tried, so "minute 1" falls back to the default.
  const double duration = read_number_value(find_param(params, "duration")).value_or(0.5);
  // The original action name travels with the resolved type, so the plan shows both what was asked
  // and what it became.
  return planned_outcome(planned::ApplyTransition{std::move(*element), resolve_transition_type(name, params), duration,
                                                  std::string(name)});
}

}  // namespace zelvane::agent_dispatch
