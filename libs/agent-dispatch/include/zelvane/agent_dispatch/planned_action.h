/*
 * Gives each planned operation its own record type and joins them all in one std::variant, so that
 * the active alternative alone says what an action is. Producers fill a record and let it convert
 * to PlannedAction; the serializer then turns that into one JSON object. The variant's index also
 * selects the "kind" word, which ties the order of the variant list to the order of the word
 * table. The records store what they are given and check nothing themselves, so ranges and ids
 * have to be settled before an action is built.
 */
#pragma once
// PlannedAction: one edit, playback step, export request or queued job that the
// assistant's dispatcher hands to the interface, which applies it; the core only
// writes it. A tagged union of 51 kinds, each a plain record whose members are
// written in declaration order after "kind".
//
// Writing rules, fixed per member and part of the wire format:
// - Ticks are JSON integers; numbers are JSON floats (3.0, 0.35); a number that
//   is not finite is null, also inside speed-ramp points and colour adjustments.
// - `Null` members are always written (null when absent); `Omit` members only when
//   present; maps and lists marked "omitted when empty" only when they hold entries.
// - The members of a parameter map come in ascending byte order of their keys (the
//   interface relies on no order).
// - The kind editorCommand is the carried command's own {type, payload} with
//   "kind" placed first in the same object.
//
// Plain values; the writer is pure and safe on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/element_parts.h"
#include "zelvane/project_model/json_fwd.h"

namespace zelvane::agent_dispatch {

using Ticks = std::int64_t;
// The action's parameters: text keys to JSON values, unordered.
using ParamMap = project_model::ParamMap;
using project_model::FadeDirection;

enum class StepDirection : std::uint8_t { Next, Prev };
// Start is the zero value, so TrimSide{} is Start, while a default RippleTrim holds End through
// its member initializer. Set the side explicitly where it matters.
enum class TrimSide : std::uint8_t { Start, End };

// Not a kind of its own but an entry of AdjustColor::color_adjustments, hence its place outside
// the planned namespace. Equality is member by member, and a NaN value makes an adjustment unequal
// even to itself.
struct ColorChannelAdjustment {
  std::string channel;
  double value = 0.0;
  bool operator==(const ColorChannelAdjustment&) const = default;
};

// The 51 kinds, in declaration order. Comments give the absent rule of each
// optional member: null (written as null) or omit (left out).
namespace planned {

// With no members, any two of these are equal and the JSON is just {"kind":"historyUndo"}. As the
// first alternative of the variant it is also what a default-constructed PlannedActionKind holds,
// so moving it in the list changes that default.
struct HistoryUndo {
  bool operator==(const HistoryUndo&) const = default;
};
struct HistoryRedo {
  bool operator==(const HistoryRedo&) const = default;
};
// Ticks are signed 64-bit and written as integers. A JSON reader that stores numbers as doubles
// keeps them exact only up to 9,007,199,254,740,992.
struct SeekPlayback {
  Ticks time_ticks = 0;
  bool operator==(const SeekPlayback&) const = default;
};
// Both points are stored as given, without comparing them, so a producer must order them itself. A
// point left unset is written as 0, since plain members have no absent state.
struct TrimClip {
  std::string element_id;
  Ticks in_point_ticks = 0;
  Ticks out_point_ticks = 0;
  bool operator==(const TrimClip&) const = default;
};
struct DuplicateElement {
  std::string element_id;
  bool operator==(const DuplicateElement&) const = default;
};
// An absent track keeps its key with the value null, so the object has the same keys whether or
// not the track is known.
struct DeleteElement {
  std::string element_id;
  std::optional<std::string> track_id;  // null
  bool operator==(const DeleteElement&) const = default;
};
struct SplitClip {
  std::string element_id;
  std::optional<std::string> track_id;  // null
  Ticks split_time_ticks = 0;
  bool operator==(const SplitClip&) const = default;
};
// On the wire null has two sources: an absent speed, and a present one that is NaN or infinite. In
// memory these differ, so two actions that compare unequal can still give the same text.
struct ChangeSpeed {
  std::string element_id;
  std::optional<double> speed;  // null
  bool operator==(const ChangeSpeed&) const = default;
};
struct ReverseClip {
  std::string element_id;
  bool operator==(const ReverseClip&) const = default;
};
// A producer that sets only the ids and the length gets a fade in; a fade out needs direction set
// explicitly.
struct FadeClip {
  std::string element_id;
  std::optional<std::string> track_id;  // null
  Ticks duration_ticks = 0;
  FadeDirection direction = FadeDirection::In;
  bool operator==(const FadeClip&) const = default;
};
struct SetVolume {
  std::string element_id;
  double volume = 1.0;
  bool operator==(const SetVolume&) const = default;
};
// Each optional stands alone, so a move in time and a change of track fit in one action. A start
// of 0 is a real position and is written as 0; only an empty optional becomes null.
struct MoveElement {
  std::string element_id;
  std::optional<std::string> source_track_id;  // null
  std::optional<Ticks> new_start_time_ticks;   // null
  std::optional<std::string> target_track_id;  // null
  bool operator==(const MoveElement&) const = default;
};
struct LoopClip {
  std::string element_id;
  std::optional<std::string> track_id;  // null
  bool operator==(const LoopClip&) const = default;
};
struct PlaybackToggle {
  bool operator==(const PlaybackToggle&) const = default;
};
struct PlaybackStop {
  bool operator==(const PlaybackStop&) const = default;
};
// The rate is a double so that fractional rates such as 29.97 fit. The default is written as the
// float 30.0, not as the integer 30.
struct StepFrame {
  StepDirection direction = StepDirection::Next;
  double frame_rate = 30.0;
  bool operator==(const StepFrame&) const = default;
};
// The label is a plain string and is written even when it is "". The three optionals drop their
// keys when absent, yet a present empty note is still written as "", so clear the optional itself
// to leave the key out.
struct AddMarker {
  Ticks time_ticks = 0;
  std::string label;
  std::optional<std::string> color;     // omit
  std::optional<std::string> note;      // omit
  std::optional<Ticks> duration_ticks;  // omit
  bool operator==(const AddMarker&) const = default;
};
struct SelectElement {
  std::string element_id;
  std::string track_id;
  bool operator==(const SelectElement&) const = default;
};
// Inside this namespace the bare name EditorCommand means this struct, so the member type needs
// its project_model prefix; without it the struct would contain itself and not compile. The
// wrapper leaves no trace in the JSON: there is no "command" key, because the carried type and
// payload sit beside "kind".
struct EditorCommand {
  project_model::EditorCommand command;
  bool operator==(const EditorCommand&) const = default;
};
struct AdjustColor {
  std::string element_id;
  std::string adjustment;
  double value = 0.0;
  // A plain vector, so no entries and not given are the same state. SetSpeedCurve::speed_ramp
  // keeps the two apart with an optional.
  std::vector<ColorChannelAdjustment> color_adjustments;  // omitted when empty
  bool operator==(const AdjustColor&) const = default;
};
struct ApplyColorGrade {
  std::string element_id;
  std::string grade_type;
  // An empty map drops the key here, whereas TimelinePref and the job records write {}. The rule
  // belongs to each record, not to the ParamMap type.
  ParamMap params;  // omitted when empty
  bool operator==(const ApplyColorGrade&) const = default;
};
struct AutoColorGrade {
  std::string element_id;
  std::string mode;
  std::optional<std::string> reference_element_id;  // omit
  bool operator==(const AutoColorGrade&) const = default;
};
struct ApplyAudioEffect {
  std::string element_id;
  std::string effect;
  double intensity = 0.0;
  bool operator==(const ApplyAudioEffect&) const = default;
};
// The length is a number of seconds, such as 0.5, where the fade and marker records count ticks.
// Convert a tick value before storing it here; both types are arithmetic, so the compiler accepts
// the wrong unit silently.
struct ApplyTransition {
  std::string element_id;
  std::string transition_type;
  double duration_seconds = 0.0;
  std::string action_type;
  bool operator==(const ApplyTransition&) const = default;
};
struct ApplyEffect {
  std::string element_id;
  // Absent means no key at all, unlike the track_id of DeleteElement or SplitClip, which becomes
  // null. Copying the rule from one record to another changes the wire format.
  std::optional<std::string> track_id;  // omit
  std::string effect_type;
  bool is_filter = false;
  std::optional<std::string> filter;  // omit
  bool operator==(const ApplyEffect&) const = default;
};
// With nothing set the object is just {"kind":"exportVideo"}, so any fallback choice is left to
// the interface.
struct ExportVideo {  // every member omit
  std::optional<std::string> resolution;
  std::optional<std::string> codec;
  std::optional<std::string> quality;
  std::optional<std::string> format;
  std::optional<std::string> platform;
  bool operator==(const ExportVideo&) const = default;
};
// A start of 0 counts as present and is written; only an empty optional drops its key. The width
// is unsigned, so refuse a negative number before storing it: -1 would wrap to 4,294,967,295.
struct ExportGif {  // every member omit
  std::optional<std::string> element_id;
  std::optional<Ticks> start_time_ticks;
  std::optional<Ticks> end_time_ticks;
  std::optional<std::uint32_t> width;
  std::optional<double> fps;
  bool operator==(const ExportGif&) const = default;
};
struct ExtractStillFrame {
  std::string element_id;
  Ticks time_ticks = 0;
  bool operator==(const ExtractStillFrame&) const = default;
};
struct SetCompositing {
  std::string action_type;
  // Left out when absent, while the element_id of TimelinePref is written as null, although both
  // records pair an action type with an element and a map.
  std::optional<std::string> element_id;  // omit
  ParamMap params;                        // omitted when empty
  bool operator==(const SetCompositing&) const = default;
};
struct SetMasterVolume {
  double volume = 1.0;
  bool operator==(const SetMasterVolume&) const = default;
};
struct CloseGap {
  std::string track_id;
  bool operator==(const CloseGap&) const = default;
};
// The offset is signed, so one record covers a shift in either direction.
struct SlipClip {
  std::string element_id;
  std::string track_id;
  Ticks offset_ticks = 0;
  bool operator==(const SlipClip&) const = default;
};
// Has the same three members as SlipClip, so only the C++ type tells them apart: index 32 gives
// "rollEdit" where index 31 gives "slipClip". Building the wrong one compiles and changes the
// edit.
struct RollEdit {
  std::string element_id;
  std::string track_id;
  Ticks offset_ticks = 0;
  bool operator==(const RollEdit&) const = default;
};
// Every setting is optional, so one action can change a single property. With only maintain_pitch
// = false, the object holds the two ids and that false; the other keys are missing. An empty ramp
// is written as [] and compares unequal to an absent one.
struct SetSpeedCurve {
  std::string element_id;
  std::string track_id;
  std::optional<double> rate;                                            // omit
  std::optional<std::string> speed_curve;                                // omit
  std::optional<std::vector<project_model::SpeedRampPoint>> speed_ramp;  // omit; [] is present
  std::optional<bool> maintain_pitch;                                    // omit
  bool operator==(const SetSpeedCurve&) const = default;
};
// The position travels in the record, so it is fixed when the action is built and does not follow
// later playhead moves.
struct ExtendToPlayhead {
  std::string element_id;
  std::string track_id;
  Ticks target_ticks = 0;
  bool operator==(const ExtendToPlayhead&) const = default;
};
struct RippleTrim {
  std::string element_id;
  std::string track_id;
  TrimSide side = TrimSide::End;
  Ticks at_ticks = 0;
  bool operator==(const RippleTrim&) const = default;
};
struct SetTimelineDuration {
  Ticks duration_ticks = 0;
  bool operator==(const SetTimelineDuration&) const = default;
};
// Nothing optional is dropped here: without an element and parameters the object still carries
// null for the element and {} for the map.
struct TimelinePref {
  std::string action_type;
  std::optional<std::string> element_id;  // null
  ParamMap params;                        // always written
  bool operator==(const TimelinePref&) const = default;
};
struct ApplyKeyframe {
  std::string element_id;
  std::optional<std::string> track_id;  // omit
  std::string property_path;
  Ticks time_ticks = 0;
  // Three outcomes are possible: an empty optional leaves the key out, 0.5 is written as 0.5, and
  // a present NaN is written as null. A null here therefore never means that the value was absent.
  std::optional<double> value;  // omit
  bool operator==(const ApplyKeyframe&) const = default;
};
struct VideoRepair {
  std::string action_type;
  std::string element_id;
  std::optional<std::string> track_id;  // omit
  std::string effect_name;
  ParamMap params;  // omitted when empty
  bool operator==(const VideoRepair&) const = default;
};
// Matches VideoRepair except that filter_kind stands where effect_name does, so the two need
// separate types to get their own key and kind word.
struct ProcessVideo {
  std::string action_type;
  std::string element_id;
  std::optional<std::string> track_id;  // omit
  std::string filter_kind;
  ParamMap params;  // omitted when empty
  bool operator==(const ProcessVideo&) const = default;
};
struct DetachAudio {
  std::string element_id;
  std::optional<std::string> track_id;  // null
  bool operator==(const DetachAudio&) const = default;
};
// Both the position and the length are plain ticks defaulting to 0 and are always written, so a
// producer that forgets the length sends an explicit 0.
struct FreezeFrame {
  std::string element_id;
  std::optional<std::string> track_id;  // null
  Ticks time_ticks = 0;
  Ticks duration_ticks = 0;
  bool operator==(const FreezeFrame&) const = default;
};
// One kind serves both states. The default is true, so lifting a mute needs muted = false set
// explicitly.
struct MuteClip {
  std::string element_id;
  std::optional<std::string> track_id;  // null
  bool muted = true;
  bool operator==(const MuteClip&) const = default;
};
// Carries no flag, unlike LockTrack, so the action cannot state whether solo should end up on or
// off.
struct SoloTrack {
  std::string track_id;
  bool operator==(const SoloTrack&) const = default;
};
struct LockTrack {
  std::string track_id;
  bool locked = true;
  bool operator==(const LockTrack&) const = default;
};
struct TimelineAsync {
  std::string action_type;
  ParamMap params;  // always written
  bool operator==(const TimelineAsync&) const = default;
};
// with_client_capability builds this record and sets "clientCapability" in params, replacing an
// entry already there. The map is unordered, so the writer sorts its keys: "clientCapability"
// comes before "prompt" whichever was inserted first, and equal maps give equal text.
struct GenerativeJob {
  std::string job_type;
  ParamMap params;  // always written
  bool operator==(const GenerativeJob&) const = default;
};
struct LocalAudioJob {
  std::string job_type;
  ParamMap params;  // always written
  bool operator==(const LocalAudioJob&) const = default;
};
// queued_job_result answers stock actions such as search_stock_video with this record without
// starting anything, so holding one means that the work is still to be done by the interface.
struct StockMediaJob {
  std::string action_type;
  ParamMap params;  // always written
  bool operator==(const StockMediaJob&) const = default;
};
// The two maps are written separately and either may be {}. Keep metadata out of params, since
// entries placed there go out under the other key.
struct AsyncStub {
  std::string action_type;
  ParamMap params;        // always written
  ParamMap quorval_meta;  // always written, as "quorvalMeta"
  bool operator==(const AsyncStub&) const = default;
};

}  // namespace planned

using PlannedActionKind = std::variant<
    planned::HistoryUndo, planned::HistoryRedo, planned::SeekPlayback, planned::TrimClip, planned::DuplicateElement,
    planned::DeleteElement, planned::SplitClip, planned::ChangeSpeed, planned::ReverseClip, planned::FadeClip,
    planned::SetVolume, planned::MoveElement, planned::LoopClip, planned::PlaybackToggle, planned::PlaybackStop,
    planned::StepFrame, planned::AddMarker, planned::SelectElement, planned::EditorCommand, planned::AdjustColor,
    planned::ApplyColorGrade, planned::AutoColorGrade, planned::ApplyAudioEffect, planned::ApplyTransition,
    planned::ApplyEffect, planned::ExportVideo, planned::ExportGif, planned::ExtractStillFrame, planned::SetCompositing,
    planned::SetMasterVolume, planned::CloseGap, planned::SlipClip, planned::RollEdit, planned::SetSpeedCurve,
    planned::ExtendToPlayhead, planned::RippleTrim, planned::SetTimelineDuration, planned::TimelinePref,
    planned::ApplyKeyframe, planned::VideoRepair, planned::ProcessVideo, planned::DetachAudio, planned::FreezeFrame,
    planned::MuteClip, planned::SoloTrack, planned::LockTrack, planned::TimelineAsync, planned::GenerativeJob,
    planned::LocalAudioJob, planned::StockMediaJob, planned::AsyncStub>;

// Adding a kind takes four matching edits: the record, its place in the variant, this count, and
// its word at the same position in the table below.
inline constexpr std::size_t kPlannedActionKindCount = 51;
// Ties the variant to the count only. The word table is not covered: too many words fail to
// compile, but a missing one leaves the last entry an empty string_view, and two swapped words
// compile as well. Compare both lists by position after any change.
static_assert(std::variant_size_v<PlannedActionKind> == kPlannedActionKindCount);

// The "kind" words by variant index.
inline constexpr std::array<std::string_view, kPlannedActionKindCount> kPlannedActionKinds = {"historyUndo",
                                                                                              "historyRedo",
                                                                                              "seekPlayback",
                                                                                              "trimClip",
                                                                                              "duplicateElement",
                                                                                              "deleteElement",
                                                                                              "splitClip",
                                                                                              "changeSpeed",
                                                                                              "reverseClip",
                                                                                              "fadeClip",
                                                                                              "setVolume",
                                                                                              "moveElement",
                                                                                              "loopClip",
                                                                                              "playbackToggle",
                                                                                              "playbackStop",
                                                                                              "stepFrame",
                                                                                              "addMarker",
                                                                                              "selectElement",
                                                                                              "editorCommand",
                                                                                              "adjustColor",
                                                                                              "applyColorGrade",
                                                                                              "autoColorGrade",
                                                                                              "applyAudioEffect",
                                                                                              "applyTransition",
                                                                                              "applyEffect",
                                                                                              "exportVideo",
                                                                                              "exportGif",
                                                                                              "extractStillFrame",
                                                                                              "setCompositing",
                                                                                              "setMasterVolume",
                                                                                              "closeGap",
                                                                                              "slipClip",
                                                                                              "rollEdit",
                                                                                              "setSpeedCurve",
                                                                                              "extendToPlayhead",
                                                                                              "rippleTrim",
                                                                                              "setTimelineDuration",
                                                                                              "timelinePref",
                                                                                              "applyKeyframe",
                                                                                              "videoRepair",
                                                                                              "processVideo",
                                                                                              "detachAudio",
                                                                                              "freezeFrame",
                                                                                              "muteClip",
                                                                                              "soloTrack",
                                                                                              "lockTrack",
                                                                                              "timelineAsync",
                                                                                              "generativeJob",
                                                                                              "localAudioJob",
                                                                                              "stockMediaJob",
                                                                                              "asyncStub"};

// Wraps the variant in a named type so that its special members can be defined out of line, and so
// that functions can take an action while callers pass a bare record.
struct PlannedAction {
  // The only state. Use std::visit or std::get_if to reach the record; the kind is not stored a
  // second time, so it cannot disagree with the data.
  PlannedActionKind kind;

  PlannedAction();
  // Lets a record be passed where an action is expected: planned::CloseGap{"t1"} becomes an action
  // of index 30. The first condition keeps PlannedAction arguments out, so that a non-const lvalue
  // goes to the copy constructor, and it stops the check before the variant is asked whether it
  // can be built from the wrapper that contains it.
  template <class K>
    requires(!std::is_same_v<std::remove_cvref_t<K>, PlannedAction> && std::is_constructible_v<PlannedActionKind, K&&>)
  PlannedAction(K&& k) : kind(std::forward<K>(k)) {}  // NOLINT: any kind converts implicitly
  // Copying, moving, comparing and destroying the 51-way variant are compiled
  // once in this library instead of in every unit that handles actions.
  PlannedAction(const PlannedAction& other);
  // Being noexcept lets std::vector<PlannedAction> move its elements when it grows; otherwise it
  // would copy them with all their strings and maps. An exception escaping from a move would end
  // the program, so new records need members that move without throwing.
  PlannedAction(PlannedAction&& other) noexcept;
  PlannedAction& operator=(const PlannedAction& other);
  PlannedAction& operator=(PlannedAction&& other) noexcept;
  ~PlannedAction();

  // The index is used unchecked, so the variant must hold a record: a valueless one reports
  // variant_npos, far outside the table. For a CloseGap the index is 30 and the result "closeGap".
  // The view refers to a string literal and stays valid after the action is gone.
  [[nodiscard]] std::string_view kind_word() const noexcept { return kPlannedActionKinds[kind.index()]; }
  bool operator==(const PlannedAction& other) const;
};

// Appends one planned action as a compact JSON object. Never fails.
void serialize_planned_action(const PlannedAction& action, std::string& out);
// Suits a single action on its own. For several in one text, serialize_planned_action appends to a
// shared buffer, and the caller writes the separators between them.
[[nodiscard]] std::string planned_action_to_json_text(const PlannedAction& action);

}  // namespace zelvane::agent_dispatch
