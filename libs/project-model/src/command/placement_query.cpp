// The placement query's argument records, described for the record reading
// engine, and the answer's text.

#include "zelvane/project_model/placement_query.h"

#include <type_traits>

#include "presence_shorthand.h"
#include "zelvane/project_model/editor_command_codecs.h"
#include "zelvane/project_model/editor_command_write.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::project_model {

namespace {

constexpr Field<TimelineElementJson> kTimelineElementFields[] = {
    field<&TimelineElementJson::id>("id", R),
    field<&TimelineElementJson::type>("type", R),
    field<&TimelineElementJson::start_time>("startTime", R),
    field<&TimelineElementJson::duration>("duration", R),
};
constexpr RecordDesc<TimelineElementJson> kTimelineElement{"TimelineElementJson", kTimelineElementFields};
}  // namespace
// The anonymous namespace is closed around the macro so that the codec belongs to
// zelvane::project_model. It stands ahead of the track table, whose "elements" row relies on it.
ZELVANE_RECORD_CODEC(TimelineElementJson, kTimelineElement)
namespace {

constexpr Field<TimelineTrackJson> kTimelineTrackFields[] = {
    field<&TimelineTrackJson::id>("id", R),
    field<&TimelineTrackJson::type>("type", R),
    field<&TimelineTrackJson::name>("name", R),
    field<&TimelineTrackJson::elements>("elements", R),
};
constexpr RecordDesc<TimelineTrackJson> kTimelineTrack{"TimelineTrackJson", kTimelineTrackFields};
}  // namespace
ZELVANE_RECORD_CODEC(TimelineTrackJson, kTimelineTrack)
namespace {

constexpr Field<SceneTracksJson> kSceneTracksJsonFields[] = {
    field<&SceneTracksJson::overlay>("overlay", R),
    field<&SceneTracksJson::main>("main", R),
    field<&SceneTracksJson::audio>("audio", R),
};
constexpr RecordDesc<SceneTracksJson> kSceneTracksJson{"SceneTracksJson", kSceneTracksJsonFields};

constexpr Field<PlacementTimeSpanJson> kTimeSpanFields[] = {
    field<&PlacementTimeSpanJson::start_time>("startTime", R),
    field<&PlacementTimeSpanJson::duration>("duration", R),
    field<&PlacementTimeSpanJson::exclude_element_id>("excludeElementId", O),
};
constexpr RecordDesc<PlacementTimeSpanJson> kTimeSpan{"PlacementTimeSpanJson", kTimeSpanFields};

// A span's array form needs all three elements; only its object form may
// leave "excludeElementId" out.
struct TimeSpanCodec {
  template <class Src>
  static bool read(PlacementTimeSpanJson& out, const Src& src, ReadContext& ctx) {
    // Checked before read_record, because the table alone would let the optional third field be
    // missing. An array of two elements fails here with its length 2 against the 3 expected;
    // longer arrays pass on to read_record.
    if (src.kind() == ValueKind::Array && src.size() < 3) {
      return ctx.fail(invalid_length_message(src.size(), struct_with_elements(kTimeSpan.name, 3)));
    }
    return read_record(kTimeSpan, out, src, ctx);
  }
  static JsonValue write(const PlacementTimeSpanJson& span) { return write_record(kTimeSpan, span); }
};

using Strategy = PlacementStrategyJson;

// The position of a word is also the index of its alternative in Strategy's variant: "preferIndex"
// is at 2 and read_strategy fills emplace<2>. A new or moved word needs the same change in that
// switch and in the variant.
constexpr std::string_view kStrategyWords[] = {"explicit", "firstAvailable", "preferIndex", "aboveSource", "alwaysNew"};

// Keys inside a strategy are snake_case, although the strategy words and the span keys are
// camelCase. They are part of the accepted input, so renaming one to match the others would change
// what callers must send.
constexpr Field<Strategy::Explicit> kExplicitStrategyFields[] = {field<&Strategy::Explicit::track_id>("track_id", R)};
constexpr RecordDesc<Strategy::Explicit> kExplicitStrategy{"variant PlacementStrategyJson::Explicit",
                                                           kExplicitStrategyFields};
constexpr RecordDesc<Strategy::FirstAvailable> kFirstAvailableStrategy{"variant PlacementStrategyJson::FirstAvailable",
                                                                       {}};
constexpr Field<Strategy::PreferIndex> kPreferIndexStrategyFields[] = {
    field<&Strategy::PreferIndex::track_index, UsizeCodec>("track_index", R),
    field<&Strategy::PreferIndex::hover_direction>("hover_direction", R),
    field<&Strategy::PreferIndex::vertical_drag_direction>("vertical_drag_direction", O),
    field<&Strategy::PreferIndex::create_new_track_only>("create_new_track_only", D),
};
constexpr RecordDesc<Strategy::PreferIndex> kPreferIndexStrategy{"variant PlacementStrategyJson::PreferIndex",
                                                                 kPreferIndexStrategyFields};
constexpr Field<Strategy::AboveSource> kAboveSourceStrategyFields[] = {
    field<&Strategy::AboveSource::source_track_index, UsizeCodec>("source_track_index", R),
};
constexpr RecordDesc<Strategy::AboveSource> kAboveSourceStrategy{"variant PlacementStrategyJson::AboveSource",
                                                                 kAboveSourceStrategyFields};
constexpr Field<Strategy::AlwaysNew> kAlwaysNewStrategyFields[] = {
    field<&Strategy::AlwaysNew::position>("position", R)};
constexpr RecordDesc<Strategy::AlwaysNew> kAlwaysNewStrategy{"variant PlacementStrategyJson::AlwaysNew",
                                                             kAlwaysNewStrategyFields};

// read_tagged turns the tag into an index into kStrategyWords, and the matching alternative is
// built in place and filled from the body. "aboveSource" gives index 3 and so an AboveSource. The
// default case stands for index 4, "alwaysNew"; a sixth word would land there too unless it gets
// its own case. When a body fails to read, out keeps the partly filled alternative.
bool read_strategy(Strategy& out, const JsonView& src, ReadContext& ctx) {
  return read_tagged("PlacementStrategyJson", kStrategyWords, src, ctx, [&](std::size_t index, const JsonView& body) {
    switch (index) {
      case 0: return read_record(kExplicitStrategy, out.value.emplace<0>(), body, ctx);
      case 1: return read_record(kFirstAvailableStrategy, out.value.emplace<1>(), body, ctx);
      case 2: return read_record(kPreferIndexStrategy, out.value.emplace<2>(), body, ctx);
      case 3: return read_record(kAboveSourceStrategy, out.value.emplace<3>(), body, ctx);
      default: return read_record(kAlwaysNewStrategy, out.value.emplace<4>(), body, ctx);
    }
  });
}

constexpr std::string_view kSubjectMismatch = "data did not match any variant of untagged enum PlacementSubjectJson";

}  // namespace

// Walks the members once, in whatever order they come, reading three of them directly and setting
// aside the two possible subject keys. The subject is settled after the walk, since either key may
// come first or be absent. On failure out may be partly filled, so callers should drop it, as
// placement_args_from_value does.
bool PlacementArgsCodec::read(PlacementArgsJson& out, const JsonView& src, ReadContext& ctx) {
  if (src.kind() != ValueKind::Object) {
    return ctx.fail(invalid_type_message(src.found(), "struct PlacementArgsJson"));
  }
  // The flags tell a missing member from an empty one, which the filled record can't show:
  // "timeSpans":[] sets have_spans and passes the check below, while leaving the key out fails it.
  bool have_tracks = false, have_spans = false, have_strategy = false;
  std::optional<std::string> element_type;
  std::optional<std::string> track_type;
  const bool ok = src.for_each_entry([&](std::string_view key, const JsonView& member) {
    if (key == "tracks") {
      have_tracks = true;
      return read_record(kSceneTracksJson, out.tracks, member, ctx);
    }
    if (key == "timeSpans") {
      have_spans = true;
      return ListCodec<PlacementTimeSpanJson, TimeSpanCodec>::read(out.time_spans, member, ctx);
    }
    if (key == "strategy") {
      have_strategy = true;
      return read_strategy(out.strategy, member, ctx);
    }
    // Every other member is kept for the subject.
    if (key == "elementType" && member.kind() == ValueKind::String) element_type = std::string(member.as_string());
    // A subject key whose value isn't a string is passed over, not rejected on the spot.
    // {"elementType":5} therefore ends in the subject mismatch below, unless "trackType" holds a
    // string. Unknown keys are accepted as well.
    if (key == "trackType" && member.kind() == ValueKind::String) track_type = std::string(member.as_string());
    return true;
  });
  // No message is added here, so the one from the member that failed is kept. A bad member is thus
  // reported ahead of a missing one.
  if (!ok) return false;
  // Missing members are reported one at a time in this order: an empty object names just "tracks".
  if (!have_tracks) return ctx.fail(missing_field_message("tracks"));
  if (!have_spans) return ctx.fail(missing_field_message("timeSpans"));
  if (!have_strategy) return ctx.fail(missing_field_message("strategy"));
  // "elementType" wins when both keys hold strings, wherever they stand in the input. The words
  // themselves aren't checked against a list of known types here.
  if (element_type) {
    out.subject.value = PlacementSubjectJson::Element{std::move(*element_type)};
  } else if (track_type) {
    out.subject.value = PlacementSubjectJson::Track{std::move(*track_type)};
  } else {
    return ctx.fail(std::string(kSubjectMismatch));
  }
  return true;
}

// The view refers to the local value, which outlives the read. The caller gets either a complete
// record or the error text, not a half-read record.
std::expected<PlacementArgsJson, std::string> placement_args_from_value(JsonValue value) {
  ReadContext ctx;
  PlacementArgsJson out;
  if (!PlacementArgsCodec::read(out, JsonView(value), ctx)) return std::unexpected(std::move(ctx.error));
  return out;
}

namespace {

// Served through enum_words<InsertPosition>, where a word stands for the enumerator at the same
// position, so the order must follow the enum.
constexpr std::string_view kInsertPositionWords[] = {"above", "below"};

using ExistingTrackOutcome = PlacementOutcome::ExistingTrack;
using NewTrackOutcome = PlacementOutcome::NewTrack;

constexpr Field<ExistingTrackOutcome> kExistingTrackFields[] = {
    field<&ExistingTrackOutcome::track_id>("track_id", R),
    field<&ExistingTrackOutcome::track_index>("track_index", R),
    field<&ExistingTrackOutcome::track_type>("track_type", R),
    field<&ExistingTrackOutcome::adjusted_start_time>("adjusted_start_time", O),
};
constexpr RecordDesc<ExistingTrackOutcome> kExistingTrack{"PlacementOutcome::ExistingTrack", kExistingTrackFields};

// insert_position has its own presence rule where adjusted_start_time above uses O. Swapping one
// for the other would change how an unset value appears in the answer.
constexpr Field<NewTrackOutcome> kNewTrackFields[] = {
    field<&NewTrackOutcome::insert_index>("insert_index", R),
    field<&NewTrackOutcome::insert_position>("insert_position", Presence::OptionalWrittenNull),
    field<&NewTrackOutcome::track_type>("track_type", R),
};
constexpr RecordDesc<NewTrackOutcome> kNewTrack{"PlacementOutcome::NewTrack", kNewTrackFields};

}  // namespace

// A specialization can't be declared inside the anonymous namespace, hence the close just above.
// The span stays valid after the return because the array has static storage.
template <>
std::span<const std::string_view> enum_words<InsertPosition>() {
  return kInsertPositionWords;
}

// The members follow the order of the tables above, with the alternative named under "kind" as
// "existingTrack" or "newTrack". The else branch takes NewTrack for granted: std::get throws
// std::bad_variant_access for anything else, so a third outcome needs its own branch.
std::string placement_outcome_to_json(const PlacementOutcome& outcome) {
  std::string out;
  if (const auto* existing = std::get_if<ExistingTrackOutcome>(&outcome.value)) {
    write_record_text(kExistingTrack, *existing, out, KeyOrder::Declaration, "existingTrack", "kind");
  } else {
    write_record_text(kNewTrack, std::get<NewTrackOutcome>(outcome.value), out, KeyOrder::Declaration, "newTrack",
                      "kind");
  }
  return out;
}

}  // namespace zelvane::project_model
