/*
 * Models an edit as data: each kind of edit is a plain record, and EditorCommand wraps a variant
 * holding one of them. The variant index ties the parts together, since tag() turns it into a word
 * through kEditorCommandTags and editor_command_index goes the other way. The variant order, the
 * tag table and kBatchIndex therefore have to change together. Commands nest through BatchParams,
 * which is why EditorCommand is declared ahead of the records and some definitions wait until it
 * is complete. Equality runs member by member down the whole tree.
 */
#pragma once
// Editor commands: one undoable edit of a project.
//
// Vocabulary
// - An EditorCommand is a tagged union of 38 payload records, one per command tag
//   ("insertElement" .. "updateProjectSettings"). The variant index (0..37) is the
//   catalogue order; kEditorCommandTags maps it to the tag word.
// - A command owns its payload; a batch (BatchParams) owns its commands, which may
//   be batches in turn. Copying a command copies the whole tree.
// - On the wire a command is {"type": tag, "payload": record}; readers are in
//   editor_command_read.h, the writer in editor_command_write.h.
// - Ticks are signed 64-bit microseconds; counts are unsigned; texts are taken as
//   given (no id or emptiness checks: the edit engine decides on values).
// - Records are plain values: no shared state, safe to use from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zelvane/base/check.h"
#include "zelvane/project_model/element_parts.h"
#include "zelvane/project_model/enums.h"
#include "zelvane/project_model/json_fwd.h"
#include "zelvane/project_model/settings.h"

namespace zelvane::project_model {

// The words for these enumerators are looked up in declared order, so reordering or inserting one
// means changing the list behind enum_words in step.
enum class RetainSide : std::uint8_t { Both, Left, Right };
enum class FadeDirection : std::uint8_t { In, Out };

// Equality needs both ids to match, so the same element id under another track is a different
// reference.
struct ElementRef {
  std::string track_id;
  std::string element_id;
  bool operator==(const ElementRef&) const = default;
};

// The target may be a track that the same command plans to create: a move can name "new" as its
// target while create_tracks holds an entry with the id "new".
struct PlannedElementMove {
  std::string source_track_id;
  std::string target_track_id;
  std::string element_id;
  std::int64_t new_start_time = 0;
  bool operator==(const PlannedElementMove&) const = default;
};

struct PlannedTrackCreation {
  std::string id;
  TrackType type = TrackType::Video;
  // Unsigned, so a negative position cannot be represented.
  std::uint64_t index = 0;
  bool operator==(const PlannedTrackCreation&) const = default;
};

struct ElementUpdatePatch {
  std::string track_id;
  std::string element_id;
  // An empty optional differs from zero: a start_time of 0 is a given value, while none means the
  // patch carries no start time. The same goes for duration.
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> duration;
  bool operator==(const ElementUpdatePatch&) const = default;
};

// The element an insertElement command creates; its `type` is a field, not a tag.
struct CreateTimelineElement {
  ElementType type = ElementType::Video;
  std::int64_t start_time = 0;
  // Stays empty when no duration was given, which keeps that case apart from an explicit 0.
  std::optional<std::int64_t> duration;
  std::optional<std::string> media_id;
  std::optional<std::string> effect_type;
  bool operator==(const CreateTimelineElement&) const = default;
};

// Where an inserted element goes; tagged by "mode" on the wire, snake_case keys.
// Directions are free text here; the insert routine checks the words.
struct InsertPlacement {
  struct Explicit {
    std::string track_id;
    bool operator==(const Explicit&) const = default;
  };
  // Either hint may be missing on its own. An insert_index of 0 is a real index, so test for
  // presence and not for a non-zero value.
  struct Auto {
    std::optional<TrackType> track_type;
    std::optional<std::uint64_t> insert_index;
    bool operator==(const Auto&) const = default;
  };
  struct FirstAvailable {
    std::optional<TrackType> track_type;
    bool operator==(const FirstAvailable&) const = default;
  };
  struct PreferIndex {
    std::uint64_t track_index = 0;
    std::string hover_direction;
    // Optional, unlike hover_direction, so a missing direction stays distinct from an empty text.
    std::optional<std::string> vertical_drag_direction;
    bool create_new_track_only = false;
    std::optional<TrackType> track_type;
    bool operator==(const PreferIndex&) const = default;
  };
  // The alternative held is the mode itself. A default-constructed placement holds Explicit with
  // an empty track_id, because that alternative comes first.
  std::variant<Explicit, Auto, FirstAvailable, PreferIndex> mode;
  bool operator==(const InsertPlacement&) const = default;
};

// Lets BatchParams hold a vector of commands before EditorCommand is defined. std::vector accepts
// an incomplete element type as long as it is completed before the vector's members are used.
struct EditorCommand;

// ---- The 38 payload records, in catalogue order ----

struct InsertElementParams {  // 0 insertElement
  CreateTimelineElement element;
  InsertPlacement placement;
  bool operator==(const InsertElementParams&) const = default;
};

struct AddTextParams {  // 1 addText
  // Empty when the command names no track, which is not the same as an empty id.
  std::optional<std::string> track_id;
  std::int64_t start_time = 0;
  std::int64_t duration = 0;
  std::string content;
  ParamMap style;  // defaulted: empty; unordered
  bool operator==(const AddTextParams&) const = default;
};

struct SplitElementsParams {  // 2 splitElements
  std::vector<ElementRef> elements;
  std::int64_t split_time = 0;
  RetainSide retain_side = RetainSide::Both;  // defaulted
  bool operator==(const SplitElementsParams&) const = default;
};

struct DeleteElementsParams {  // 3 deleteElements
  std::vector<ElementRef> elements;
  bool operator==(const DeleteElementsParams&) const = default;
};

struct DuplicateElementsParams {  // 4 duplicateElements
  std::vector<ElementRef> elements;
  bool operator==(const DuplicateElementsParams&) const = default;
};

struct MoveElementsParams {  // 5 moveElements
  std::vector<PlannedElementMove> moves;
  std::vector<PlannedTrackCreation> create_tracks;  // defaulted: empty
  bool operator==(const MoveElementsParams&) const = default;
};

// A trim carries both trim values together, so changing one side still means supplying the other.
// Start time and duration may each be left out: a trim can give trim_start 8000, trim_end 8500 and
// start_time 80000 with no duration.
struct TrimElementParams {  // 6 trimElement
  std::string track_id;
  std::string element_id;
  std::int64_t trim_start = 0;
  std::int64_t trim_end = 0;
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> duration;
  bool operator==(const TrimElementParams&) const = default;
};

struct FadeElementParams {  // 7 fadeElement
  std::string track_id;
  std::string element_id;
  std::int64_t duration = 0;
  FadeDirection direction = FadeDirection::In;
  bool operator==(const FadeElementParams&) const = default;
};

struct ChangeSpeedParams {  // 8 changeSpeed
  std::string track_id;
  std::string element_id;
  // Compared as a double by the defaulted equality, so a record holding NaN is not equal even to
  // itself.
  double speed = 1.0;
  bool operator==(const ChangeSpeedParams&) const = default;
};

struct ReverseClipParams {  // 9 reverseClip
  std::string track_id;
  std::string element_id;
  bool operator==(const ReverseClipParams&) const = default;
};

struct SlipClipParams {  // 10 slipClip
  std::string track_id;
  std::string element_id;
  // Signed, so the offset can go either way; half a second is 500000 or -500000.
  std::int64_t offset_ticks = 0;
  bool operator==(const SlipClipParams&) const = default;
};

struct RollEditParams {  // 11 rollEdit
  std::string track_id;
  std::string element_id;
  // Without a value the command names a single element, so check for presence before using the
  // second id.
  std::optional<std::string> second_element_id;
  std::int64_t offset_ticks = 0;
  bool operator==(const RollEditParams&) const = default;
};

struct SetSpeedCurveParams {  // 12 setSpeedCurve
  std::string track_id;
  std::string element_id;
  // The four settings below are independent, and each may be absent.
  std::optional<double> rate;
  std::optional<std::string> speed_curve;
  std::optional<std::vector<SpeedRampPoint>> speed_ramp;  // empty list differs from none
  // Has three states: absent, false and true. Testing the optional itself only tells whether a
  // value was given, so dereference it to get the flag.
  std::optional<bool> maintain_pitch;
  bool operator==(const SetSpeedCurveParams&) const = default;
};

struct UpdateElementsParams {  // 13 updateElements
  std::vector<ElementUpdatePatch> updates;
  bool operator==(const UpdateElementsParams&) const = default;
};

struct BatchParams {  // 14 batch
  std::vector<EditorCommand> commands;
  // Declared here but defined at the end of the header, since comparing the vectors needs the
  // complete EditorCommand and its equality.
  bool operator==(const BatchParams& o) const;
};

struct AddBookmarkParams {  // 15 addBookmark
  std::int64_t time = 0;
  bool operator==(const AddBookmarkParams&) const = default;
};

struct RemoveBookmarkParams {  // 16 removeBookmark
  // The record identifies a bookmark by its time in ticks and carries no id.
  std::int64_t time = 0;
  bool operator==(const RemoveBookmarkParams&) const = default;
};

struct RenameBookmarkParams {  // 17 renameBookmark
  std::int64_t time = 0;
  std::string note;
  bool operator==(const RenameBookmarkParams&) const = default;
};

struct MoveBookmarkParams {  // 18 moveBookmark
  // Both are absolute times, not a start and an offset: moving from 2000000 to 5000000 means from
  // second 2 to second 5.
  std::int64_t from_time = 0;
  std::int64_t to_time = 0;
  bool operator==(const MoveBookmarkParams&) const = default;
};

struct ApplyEffectParams {  // 19 applyEffect
  std::string track_id;
  std::string element_id;
  std::string effect_type;
  ParamMap params;  // defaulted: empty; unordered
  bool operator==(const ApplyEffectParams&) const = default;
};

struct RemoveEffectParams {  // 20 removeEffect
  std::string track_id;
  std::string element_id;
  // Removal goes by the id of one effect, whereas ApplyEffectParams names a type.
  std::string effect_id;
  bool operator==(const RemoveEffectParams&) const = default;
};

struct AddKeyframeParams {  // 21 addKeyframe
  std::string track_id;
  std::string element_id;
  std::string property_path;
  std::int64_t time = 0;
  double value = 0.0;
  // Optional when adding, while RemoveKeyframeParams holds a plain string for the id.
  std::optional<std::string> keyframe_id;
  bool operator==(const AddKeyframeParams&) const = default;
};

struct RemoveKeyframeParams {  // 22 removeKeyframe
  std::string track_id;
  std::string element_id;
  std::string property_path;
  std::string keyframe_id;
  bool operator==(const RemoveKeyframeParams&) const = default;
};

struct SetElementMutedParams {  // 23 setElementMuted
  std::string track_id;
  std::string element_id;
  bool muted = false;
  bool operator==(const SetElementMutedParams&) const = default;
};

struct SetElementLoopParams {  // 24 setElementLoop
  std::string track_id;
  std::string element_id;
  bool enabled = false;
  bool operator==(const SetElementLoopParams&) const = default;
};

struct FreezeFrameParams {  // 25 freezeFrame
  std::string track_id;
  std::string element_id;
  // Both times here are floating-point seconds, not ticks: one and a half seconds is 1.5, where a
  // tick field would hold 1500000. Convert before mixing them with other times in this header.
  double source_time_seconds = 0.0;
  double hold_duration_seconds = 0.0;
  bool operator==(const FreezeFrameParams&) const = default;
};

struct DetachAudioParams {  // 26 detachAudio
  std::string track_id;
  std::string element_id;
  bool operator==(const DetachAudioParams&) const = default;
};

struct CloseGapParams {  // 27 closeGap
  std::string track_id;
  bool operator==(const CloseGapParams&) const = default;
};

struct SoloTrackParams {  // 28 soloTrack
  std::string track_id;
  bool operator==(const SoloTrackParams&) const = default;
};

struct LockTrackParams {  // 29 lockTrack
  std::string track_id;
  // Carries the wanted state, so locking and unlocking share one command. SoloTrackParams has no
  // such flag.
  bool locked = false;
  bool operator==(const LockTrackParams&) const = default;
};

struct GroupElementsParams {  // 30 groupElements
  std::vector<ElementRef> elements;
  bool operator==(const GroupElementsParams&) const = default;
};

struct UngroupElementsParams {  // 31 ungroupElements
  std::string element_id;
  // The track may be left out, so a consumer has to cope with an element id alone.
  std::optional<std::string> track_id;
  bool operator==(const UngroupElementsParams&) const = default;
};

struct AlignElementsParams {  // 32 alignElements
  std::vector<ElementRef> elements;
  std::string alignment;  // free text; the edit engine decides which names it takes
  bool operator==(const AlignElementsParams&) const = default;
};

struct AddSceneParams {  // 33 addScene
  std::string name;
  // Empty when the command gives no scene to follow; an empty string would still count as a given
  // id.
  std::optional<std::string> after_scene_id;
  bool operator==(const AddSceneParams&) const = default;
};

struct DeleteSceneParams {  // 34 deleteScene
  std::string scene_id;
  bool operator==(const DeleteSceneParams&) const = default;
};

struct RenameSceneParams {  // 35 renameScene
  std::string scene_id;
  std::string name;
  bool operator==(const RenameSceneParams&) const = default;
};

struct SetActiveSceneParams {  // 36 setActiveScene
  std::string scene_id;
  bool operator==(const SetActiveSceneParams&) const = default;
};

// Any subset of the four settings may be present, and a record with none of them is valid as a
// value. A frame rate is kept as a fraction, so 30000 over 1001 stays exact where 29.97 would be
// rounded.
struct UpdateProjectSettingsParams {  // 37 updateProjectSettings
  std::optional<FrameRate> fps;
  std::optional<CanvasSize> canvas_size;
  std::optional<CanvasSizeMode> canvas_size_mode;
  std::optional<Background> background;
  bool operator==(const UpdateProjectSettingsParams&) const = default;
};

using EditorCommandPayload =
    std::variant<InsertElementParams, AddTextParams, SplitElementsParams, DeleteElementsParams, DuplicateElementsParams,
                 MoveElementsParams, TrimElementParams, FadeElementParams, ChangeSpeedParams, ReverseClipParams,
                 SlipClipParams, RollEditParams, SetSpeedCurveParams, UpdateElementsParams, BatchParams,
                 AddBookmarkParams, RemoveBookmarkParams, RenameBookmarkParams, MoveBookmarkParams, ApplyEffectParams,
                 RemoveEffectParams, AddKeyframeParams, RemoveKeyframeParams, SetElementMutedParams,
                 SetElementLoopParams, FreezeFrameParams, DetachAudioParams, CloseGapParams, SoloTrackParams,
                 LockTrackParams, GroupElementsParams, UngroupElementsParams, AlignElementsParams, AddSceneParams,
                 DeleteSceneParams, RenameSceneParams, SetActiveSceneParams, UpdateProjectSettingsParams>;

// Sizes the tag table too, so a new command means raising this, extending the variant and adding a
// tag at the same position.
inline constexpr std::size_t kEditorCommandCount = 38;
// Checks the number of alternatives but not their order. A tag left out of the table would still
// compile, because std::array fills the remaining entries with empty views.
static_assert(std::variant_size_v<EditorCommandPayload> == kEditorCommandCount);

// Tag words by variant index.
inline constexpr std::array<std::string_view, kEditorCommandCount> kEditorCommandTags = {"insertElement",
                                                                                         "addText",
                                                                                         "splitElements",
                                                                                         "deleteElements",
                                                                                         "duplicateElements",
                                                                                         "moveElements",
                                                                                         "trimElement",
                                                                                         "fadeElement",
                                                                                         "changeSpeed",
                                                                                         "reverseClip",
                                                                                         "slipClip",
                                                                                         "rollEdit",
                                                                                         "setSpeedCurve",
                                                                                         "updateElements",
                                                                                         "batch",
                                                                                         "addBookmark",
                                                                                         "removeBookmark",
                                                                                         "renameBookmark",
                                                                                         "moveBookmark",
                                                                                         "applyEffect",
                                                                                         "removeEffect",
                                                                                         "addKeyframe",
                                                                                         "removeKeyframe",
                                                                                         "setElementMuted",
                                                                                         "setElementLoop",
                                                                                         "freezeFrame",
                                                                                         "detachAudio",
                                                                                         "closeGap",
                                                                                         "soloTrack",
                                                                                         "lockTrack",
                                                                                         "groupElements",
                                                                                         "ungroupElements",
                                                                                         "alignElements",
                                                                                         "addScene",
                                                                                         "deleteScene",
                                                                                         "renameScene",
                                                                                         "setActiveScene",
                                                                                         "updateProjectSettings"};

// Must equal the position of BatchParams in the variant and of "batch" in the tag table. Adding a
// record ahead of it shifts both, and no assertion ties this constant to them.
inline constexpr std::size_t kBatchIndex = 14;

// Being a named struct and not a bare variant alias is what allows the forward declaration above,
// and with it commands inside commands.
struct EditorCommand {
  EditorCommandPayload payload;

  // Any payload record (or a whole payload) converts implicitly. Copying,
  // moving, comparing and destroying the 38-way variant are compiled once in
  // this library instead of in every unit that handles commands.
  EditorCommand();
  // Excluding EditorCommand itself keeps this template from winning over the copy constructor for
  // a non-const command. The second condition rejects types the variant cannot be built from.
  // Passing a TrimElementParams gives a command with index 6 and the tag "trimElement".
  template <class P>
    requires(!std::is_same_v<std::remove_cvref_t<P>, EditorCommand> &&
             std::is_constructible_v<EditorCommandPayload, P&&>)
  EditorCommand(P&& p) : payload(std::forward<P>(p)) {}  // NOLINT: implicit by design
  EditorCommand(const EditorCommand& other);
  // The noexcept matters to a growing std::vector of commands: it then moves the elements to the
  // new storage instead of copying each whole tree. Keep the moves declared, since the
  // user-declared copies and destructor would otherwise suppress them.
  EditorCommand(EditorCommand&& other) noexcept;
  EditorCommand& operator=(const EditorCommand& other);
  EditorCommand& operator=(EditorCommand&& other) noexcept;
  ~EditorCommand();

  [[nodiscard]] std::size_t index() const noexcept { return payload.index(); }
  [[nodiscard]] std::string_view tag() const noexcept {
    // A variant left without a value by an exception reports variant_npos, the largest size_t,
    // which fails this check instead of indexing past the table.
    ZELVANE_CHECK(payload.index() < kEditorCommandTags.size());
    // The view points at a string literal, so it stays valid after the command is gone.
    return kEditorCommandTags[payload.index()];
  }
  bool operator==(const EditorCommand& other) const;
};

// Compares the lengths, then the commands pairwise in order, recursing into nested batches. Two
// batches with the same commands in a different order are unequal.
inline bool BatchParams::operator==(const BatchParams& o) const { return commands == o.commands; }
// Variant index of a tag word, matched byte for byte; none for any other text.
[[nodiscard]] std::optional<std::size_t> editor_command_index(std::string_view tag) noexcept;

// Words of the command word sets in declared order: to_word(RetainSide::Left) == "left".
template <>
std::span<const std::string_view> enum_words<RetainSide>();
// Declaring the specialisation in the header makes each including unit use it instead of
// instantiating the primary template.
template <>
std::span<const std::string_view> enum_words<FadeDirection>();

}  // namespace zelvane::project_model
