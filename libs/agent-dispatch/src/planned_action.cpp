/*
 * Turns a planned action into JSON text. Each kind of action is bound at compile time to a table
 * of its fields through kDesc, and the serializer visits the held kind, picks the table by its
 * type and passes both to the shared record writer. An editor command bypasses the tables and uses
 * a writer of its own. The specialisations have to stay above the serializer, because its visitor
 * is what instantiates kDesc for the kinds. The enum words and the nested colour record's codec
 * live in project_model, where the templates and the codec macro are used.
 */
#include "zelvane/agent_dispatch/planned_action.h"

#include <span>

#include "zelvane/project_model/editor_command_write.h"
#include "zelvane/project_model/record_codecs.h"
#include "zelvane/project_model/record_reading.h"

// Each kind is written from its description: "kind" first, then the members
// in the order their fields are listed (the kind's declaration order). The
// presence of a field is its absent rule: Required is always written,
// OptionalWrittenNull is null when absent, Optional is left out when absent,
// DefaultedOmitEmpty is left out when empty.

namespace zelvane::project_model {

// An explicit specialisation must be declared in a namespace that encloses its primary template,
// so project_model is reopened here for types that belong to agent_dispatch.
template <>
std::span<const std::string_view> enum_words<agent_dispatch::StepDirection>() {
  // The array is static because the returned span only points at it; an ordinary local array would
  // be gone once the function returned.
  static constexpr std::string_view kWords[] = {"next", "prev"};
  return kWords;
}
template <>
std::span<const std::string_view> enum_words<agent_dispatch::TrimSide>() {
  // The storage is static here for the same reason as in the StepDirection list: the span that is
  // returned does not own the words.
  static constexpr std::string_view kWords[] = {"start", "end"};
  return kWords;
}

}  // namespace zelvane::project_model

namespace zelvane::agent_dispatch {

// Defaulting these members here, and not at their declarations, places their definitions in this
// translation unit. A change to the copy or move behaviour of a kind therefore takes effect by
// rebuilding this file.
PlannedAction::PlannedAction() = default;
PlannedAction::PlannedAction(const PlannedAction& other) = default;
PlannedAction::PlannedAction(PlannedAction&& other) noexcept = default;
PlannedAction& PlannedAction::operator=(const PlannedAction& other) = default;
PlannedAction& PlannedAction::operator=(PlannedAction&& other) noexcept = default;
PlannedAction::~PlannedAction() = default;
// The comparison goes member by member, and comparing the variant needs an equality operator on
// each kind it can hold. A new kind without one breaks the build here. Two actions holding
// different kinds are unequal whatever their fields say.
bool PlannedAction::operator==(const PlannedAction& other) const = default;

namespace {

using project_model::field;
using project_model::Field;
using project_model::KeyOrder;
using project_model::Presence;
using project_model::RecordDesc;
// The choice between kNull and kOmit shows when a value is absent. A missing track_id gives a
// track_id key holding null under kNull, and no track_id key at all under kOmit, so swapping them
// changes the output for its readers.
constexpr Presence kRequired = Presence::Required;
constexpr Presence kNull = Presence::OptionalWrittenNull;
constexpr Presence kOmit = Presence::Optional;
constexpr Presence kOmitEmpty = Presence::DefaultedOmitEmpty;

// This record is not an action kind, so it has no kDesc entry and no kind word. It gets a codec of
// its own through the macro further down.
constexpr Field<ColorChannelAdjustment> kColorChannelFields[] = {
    field<&ColorChannelAdjustment::channel>("channel", kRequired),
    field<&ColorChannelAdjustment::value>("value", kRequired),
};
constexpr RecordDesc<ColorChannelAdjustment> kColorChannelDesc{"ColorChannelAdjustment", kColorChannelFields};

}  // namespace
}  // namespace zelvane::agent_dispatch

namespace zelvane::project_model {
// The descriptor sits in an unnamed namespace, which is why the codec has to be generated in this
// same file: the qualified name cannot be used from another translation unit.
ZELVANE_RECORD_CODEC(agent_dispatch::ColorChannelAdjustment, agent_dispatch::kColorChannelDesc)
}  // namespace zelvane::project_model

namespace zelvane::agent_dispatch {
namespace {

using namespace planned;

// Kinds without members; a kind with members that lacks its description
// below fails to compile instead of being written empty.
template <class K>
consteval RecordDesc<K> no_members() {
  // The check fires when the default kDesc is instantiated for a kind, which happens in the
  // serializer's visitor. A type with a data member is not empty, so adding a member to a kind
  // that had none stops the build until a specialisation is written for it.
  static_assert(std::is_empty_v<K>, "a planned-action kind with members needs its description");
  return RecordDesc<K>{"", {}};
}
// This default applies to kinds without a specialisation below. A specialisation must be seen
// before the first use that would instantiate the default, so new ones belong above
// serialize_planned_action.
template <class K>
constexpr RecordDesc<K> kDesc = no_members<K>();

// Shapes shared by several kinds.
template <class K>
constexpr Field<K> kElementOnly[] = {field<&K::element_id>("element_id", kRequired)};
// The shapes are templates because a pointer to member belongs to one class:
// kElementOnTrack<LoopClip> and kElementOnTrack<DetachAudio> are separate arrays with the same
// keys. An action without a track still carries the track_id key, with null as its value.
template <class K>
constexpr Field<K> kElementOnTrack[] = {
    field<&K::element_id>("element_id", kRequired),
    field<&K::track_id>("track_id", kNull),
};
template <class K>
constexpr Field<K> kTrackOnly[] = {field<&K::track_id>("track_id", kRequired)};
// Unlike kElementOnTrack, this shape demands a track, so a kind whose track may be absent cannot
// share it.
template <class K>
constexpr Field<K> kOffsetEdit[] = {
    field<&K::element_id>("element_id", kRequired),
    field<&K::track_id>("track_id", kRequired),
    field<&K::offset_ticks>("offset_ticks", kRequired),
};
// Because params is required, an empty map is still written. Kinds that drop an empty map use
// kOmitEmpty in a table of their own.
template <class K>
constexpr Field<K> kActionParams[] = {
    field<&K::action_type>("action_type", kRequired),
    field<&K::params>("params", kRequired),
};
// This differs from kActionParams in its first key alone, job_type in place of action_type. Moving
// a kind from one shape to the other renames that key in its output.
template <class K>
constexpr Field<K> kJobParams[] = {
    field<&K::job_type>("job_type", kRequired),
    field<&K::params>("params", kRequired),
};

// The string in a descriptor is the name of the C++ type. The word written under "kind" is handed
// over separately by the serializer from kind_word(), so editing the string here does not rename
// the kind.
template <>
constexpr RecordDesc<DuplicateElement> kDesc<DuplicateElement>{"DuplicateElement", kElementOnly<DuplicateElement>};
template <>
constexpr RecordDesc<ReverseClip> kDesc<ReverseClip>{"ReverseClip", kElementOnly<ReverseClip>};
template <>
constexpr RecordDesc<DeleteElement> kDesc<DeleteElement>{"DeleteElement", kElementOnTrack<DeleteElement>};
template <>
constexpr RecordDesc<LoopClip> kDesc<LoopClip>{"LoopClip", kElementOnTrack<LoopClip>};
template <>
constexpr RecordDesc<DetachAudio> kDesc<DetachAudio>{"DetachAudio", kElementOnTrack<DetachAudio>};
template <>
constexpr RecordDesc<CloseGap> kDesc<CloseGap>{"CloseGap", kTrackOnly<CloseGap>};
template <>
constexpr RecordDesc<SoloTrack> kDesc<SoloTrack>{"SoloTrack", kTrackOnly<SoloTrack>};
// SlipClip and RollEdit carry identical members, so the kind word is what tells them apart in the
// output.
template <>
constexpr RecordDesc<SlipClip> kDesc<SlipClip>{"SlipClip", kOffsetEdit<SlipClip>};
template <>
constexpr RecordDesc<RollEdit> kDesc<RollEdit>{"RollEdit", kOffsetEdit<RollEdit>};
template <>
constexpr RecordDesc<TimelineAsync> kDesc<TimelineAsync>{"TimelineAsync", kActionParams<TimelineAsync>};
// Although it is named a job, this kind uses the action_type shape. GenerativeJob, next to it,
// uses job_type.
template <>
constexpr RecordDesc<StockMediaJob> kDesc<StockMediaJob>{"StockMediaJob", kActionParams<StockMediaJob>};
template <>
constexpr RecordDesc<GenerativeJob> kDesc<GenerativeJob>{"GenerativeJob", kJobParams<GenerativeJob>};
template <>
constexpr RecordDesc<LocalAudioJob> kDesc<LocalAudioJob>{"LocalAudioJob", kJobParams<LocalAudioJob>};

// The kinds of their own shape, in table order.
constexpr Field<SeekPlayback> kSeekPlayback[] = {field<&SeekPlayback::time_ticks>("time_ticks", kRequired)};
template <>
constexpr RecordDesc<SeekPlayback> kDesc<SeekPlayback>{"SeekPlayback", kSeekPlayback};

constexpr Field<TrimClip> kTrimClip[] = {
    field<&TrimClip::element_id>("element_id", kRequired),
    field<&TrimClip::in_point_ticks>("in_point_ticks", kRequired),
    field<&TrimClip::out_point_ticks>("out_point_ticks", kRequired),
};
template <>
constexpr RecordDesc<TrimClip> kDesc<TrimClip>{"TrimClip", kTrimClip};

// The table order is the output order, and a null keeps its place: with no track, the members are
// still element_id, track_id, split_time_ticks.
constexpr Field<SplitClip> kSplitClip[] = {
    field<&SplitClip::element_id>("element_id", kRequired),
    field<&SplitClip::track_id>("track_id", kNull),
    field<&SplitClip::split_time_ticks>("split_time_ticks", kRequired),
};
template <>
constexpr RecordDesc<SplitClip> kDesc<SplitClip>{"SplitClip", kSplitClip};

// An absent speed is written as null, which keeps it distinct from any number, zero included.
constexpr Field<ChangeSpeed> kChangeSpeed[] = {
    field<&ChangeSpeed::element_id>("element_id", kRequired),
    field<&ChangeSpeed::speed>("speed", kNull),
};
template <>
constexpr RecordDesc<ChangeSpeed> kDesc<ChangeSpeed>{"ChangeSpeed", kChangeSpeed};

constexpr Field<FadeClip> kFadeClip[] = {
    field<&FadeClip::element_id>("element_id", kRequired),
    field<&FadeClip::track_id>("track_id", kNull),
    field<&FadeClip::duration_ticks>("duration_ticks", kRequired),
    field<&FadeClip::direction>("direction", kRequired),
};
template <>
constexpr RecordDesc<FadeClip> kDesc<FadeClip>{"FadeClip", kFadeClip};

constexpr Field<SetVolume> kSetVolume[] = {
    field<&SetVolume::element_id>("element_id", kRequired),
    field<&SetVolume::volume>("volume", kRequired),
};
template <>
constexpr RecordDesc<SetVolume> kDesc<SetVolume>{"SetVolume", kSetVolume};

// The three nullable members are independent. A move in time alone sets new_start_time_ticks and
// writes target_track_id as null; a move to another track alone does the reverse.
constexpr Field<MoveElement> kMoveElement[] = {
    field<&MoveElement::element_id>("element_id", kRequired),
    field<&MoveElement::source_track_id>("source_track_id", kNull),
    field<&MoveElement::new_start_time_ticks>("new_start_time_ticks", kNull),
    field<&MoveElement::target_track_id>("target_track_id", kNull),
};
template <>
constexpr RecordDesc<MoveElement> kDesc<MoveElement>{"MoveElement", kMoveElement};

constexpr Field<StepFrame> kStepFrame[] = {
    field<&StepFrame::direction>("direction", kRequired),
    field<&StepFrame::frame_rate>("frame_rate", kRequired),
};
template <>
constexpr RecordDesc<StepFrame> kDesc<StepFrame>{"StepFrame", kStepFrame};

// The three optional members vanish when absent, so a marker with just a time and a label has
// time_ticks and label after the kind and nothing more.
constexpr Field<AddMarker> kAddMarker[] = {
    field<&AddMarker::time_ticks>("time_ticks", kRequired),
    field<&AddMarker::label>("label", kRequired),
    field<&AddMarker::color>("color", kOmit),
    field<&AddMarker::note>("note", kOmit),
    field<&AddMarker::duration_ticks>("duration_ticks", kOmit),
};
template <>
constexpr RecordDesc<AddMarker> kDesc<AddMarker>{"AddMarker", kAddMarker};

// The keys match kElementOnTrack, but the track is required here, so the shared shape with its
// null rule does not fit.
constexpr Field<SelectElement> kSelectElement[] = {
    field<&SelectElement::element_id>("element_id", kRequired),
    field<&SelectElement::track_id>("track_id", kRequired),
};
template <>
constexpr RecordDesc<SelectElement> kDesc<SelectElement>{"SelectElement", kSelectElement};

// The single adjustment and its value are written in any case, and the list is left out when
// empty. An action without extra channels therefore has three members after the kind.
constexpr Field<AdjustColor> kAdjustColor[] = {
    field<&AdjustColor::element_id>("element_id", kRequired),
    field<&AdjustColor::adjustment>("adjustment", kRequired),
    field<&AdjustColor::value>("value", kRequired),
    field<&AdjustColor::color_adjustments>("color_adjustments", kOmitEmpty),
};
template <>
constexpr RecordDesc<AdjustColor> kDesc<AdjustColor>{"AdjustColor", kAdjustColor};

constexpr Field<ApplyColorGrade> kApplyColorGrade[] = {
    field<&ApplyColorGrade::element_id>("element_id", kRequired),
    field<&ApplyColorGrade::grade_type>("grade_type", kRequired),
    field<&ApplyColorGrade::params>("params", kOmitEmpty),
};
template <>
constexpr RecordDesc<ApplyColorGrade> kDesc<ApplyColorGrade>{"ApplyColorGrade", kApplyColorGrade};

constexpr Field<AutoColorGrade> kAutoColorGrade[] = {
    field<&AutoColorGrade::element_id>("element_id", kRequired),
    field<&AutoColorGrade::mode>("mode", kRequired),
    field<&AutoColorGrade::reference_element_id>("reference_element_id", kOmit),
};
template <>
constexpr RecordDesc<AutoColorGrade> kDesc<AutoColorGrade>{"AutoColorGrade", kAutoColorGrade};

constexpr Field<ApplyAudioEffect> kApplyAudioEffect[] = {
    field<&ApplyAudioEffect::element_id>("element_id", kRequired),
    field<&ApplyAudioEffect::effect>("effect", kRequired),
    field<&ApplyAudioEffect::intensity>("intensity", kRequired),
};
template <>
constexpr RecordDesc<ApplyAudioEffect> kDesc<ApplyAudioEffect>{"ApplyAudioEffect", kApplyAudioEffect};

// The duration key is in seconds here, while the other durations in these tables are keyed in
// ticks. The action_type also comes last, where other kinds that have it put it first.
constexpr Field<ApplyTransition> kApplyTransition[] = {
    field<&ApplyTransition::element_id>("element_id", kRequired),
    field<&ApplyTransition::transition_type>("transition_type", kRequired),
    field<&ApplyTransition::duration_seconds>("duration_seconds", kRequired),
    field<&ApplyTransition::action_type>("action_type", kRequired),
};
template <>
constexpr RecordDesc<ApplyTransition> kDesc<ApplyTransition>{"ApplyTransition", kApplyTransition};

// A missing track is left out here, not written as null as in SplitClip. The table does not tie
// filter to is_filter: filter appears whenever it is present, whatever the flag holds.
constexpr Field<ApplyEffect> kApplyEffect[] = {
    field<&ApplyEffect::element_id>("element_id", kRequired),
    field<&ApplyEffect::track_id>("track_id", kOmit),
    field<&ApplyEffect::effect_type>("effect_type", kRequired),
    field<&ApplyEffect::is_filter>("is_filter", kRequired),
    field<&ApplyEffect::filter>("filter", kOmit),
};
template <>
constexpr RecordDesc<ApplyEffect> kDesc<ApplyEffect>{"ApplyEffect", kApplyEffect};

// The rows holding two fields read left to right, giving the order resolution, codec, quality,
// format, platform. No member is required, so an export with nothing set writes its kind alone.
constexpr Field<ExportVideo> kExportVideo[] = {
    field<&ExportVideo::resolution>("resolution", kOmit), field<&ExportVideo::codec>("codec", kOmit),
    field<&ExportVideo::quality>("quality", kOmit),       field<&ExportVideo::format>("format", kOmit),
    field<&ExportVideo::platform>("platform", kOmit),
};
template <>
constexpr RecordDesc<ExportVideo> kDesc<ExportVideo>{"ExportVideo", kExportVideo};

// As with ExportVideo, nothing is required. A start without an end is written as it stands, since
// the table does not check one against the other.
constexpr Field<ExportGif> kExportGif[] = {
    field<&ExportGif::element_id>("element_id", kOmit),
    field<&ExportGif::start_time_ticks>("start_time_ticks", kOmit),
    field<&ExportGif::end_time_ticks>("end_time_ticks", kOmit),
    field<&ExportGif::width>("width", kOmit),
    field<&ExportGif::fps>("fps", kOmit),
};
template <>
constexpr RecordDesc<ExportGif> kDesc<ExportGif>{"ExportGif", kExportGif};

constexpr Field<ExtractStillFrame> kExtractStillFrame[] = {
    field<&ExtractStillFrame::element_id>("element_id", kRequired),
    field<&ExtractStillFrame::time_ticks>("time_ticks", kRequired),
};
template <>
constexpr RecordDesc<ExtractStillFrame> kDesc<ExtractStillFrame>{"ExtractStillFrame", kExtractStillFrame};

// The three members follow three different rules: action_type is written in any case, element_id
// goes when absent, and params goes when the map is empty.
constexpr Field<SetCompositing> kSetCompositing[] = {
    field<&SetCompositing::action_type>("action_type", kRequired),
    field<&SetCompositing::element_id>("element_id", kOmit),
    field<&SetCompositing::params>("params", kOmitEmpty),
};
template <>
constexpr RecordDesc<SetCompositing> kDesc<SetCompositing>{"SetCompositing", kSetCompositing};

constexpr Field<SetMasterVolume> kSetMasterVolume[] = {field<&SetMasterVolume::volume>("volume", kRequired)};
template <>
constexpr RecordDesc<SetMasterVolume> kDesc<SetMasterVolume>{"SetMasterVolume", kSetMasterVolume};

// speed_ramp: [] is present and written; the points in declaration order.
constexpr Field<SetSpeedCurve> kSetSpeedCurve[] = {
    field<&SetSpeedCurve::element_id>("element_id", kRequired),
    field<&SetSpeedCurve::track_id>("track_id", kRequired),
    field<&SetSpeedCurve::rate>("rate", kOmit),
    field<&SetSpeedCurve::speed_curve>("speed_curve", kOmit),
    field<&SetSpeedCurve::speed_ramp>("speed_ramp", kOmit),
    field<&SetSpeedCurve::maintain_pitch>("maintain_pitch", kOmit),
};
template <>
constexpr RecordDesc<SetSpeedCurve> kDesc<SetSpeedCurve>{"SetSpeedCurve", kSetSpeedCurve};

constexpr Field<ExtendToPlayhead> kExtendToPlayhead[] = {
    field<&ExtendToPlayhead::element_id>("element_id", kRequired),
    field<&ExtendToPlayhead::track_id>("track_id", kRequired),
    field<&ExtendToPlayhead::target_ticks>("target_ticks", kRequired),
};
template <>
constexpr RecordDesc<ExtendToPlayhead> kDesc<ExtendToPlayhead>{"ExtendToPlayhead", kExtendToPlayhead};

constexpr Field<RippleTrim> kRippleTrim[] = {
    field<&RippleTrim::element_id>("element_id", kRequired),
    field<&RippleTrim::track_id>("track_id", kRequired),
    field<&RippleTrim::side>("side", kRequired),
    field<&RippleTrim::at_ticks>("at_ticks", kRequired),
};
template <>
constexpr RecordDesc<RippleTrim> kDesc<RippleTrim>{"RippleTrim", kRippleTrim};

constexpr Field<SetTimelineDuration> kSetTimelineDuration[] = {
    field<&SetTimelineDuration::duration_ticks>("duration_ticks", kRequired)};
template <>
constexpr RecordDesc<SetTimelineDuration> kDesc<SetTimelineDuration>{"SetTimelineDuration", kSetTimelineDuration};

// A preference without an element writes element_id as null, and params is written even when
// empty. Neither key can go missing, unlike in SetCompositing.
constexpr Field<TimelinePref> kTimelinePref[] = {
    field<&TimelinePref::action_type>("action_type", kRequired),
    field<&TimelinePref::element_id>("element_id", kNull),
    field<&TimelinePref::params>("params", kRequired),
};
template <>
constexpr RecordDesc<TimelinePref> kDesc<TimelinePref>{"TimelinePref", kTimelinePref};

// An absent value leaves the key out, so a reader can tell a keyframe without a value from one
// whose value is zero.
constexpr Field<ApplyKeyframe> kApplyKeyframe[] = {
    field<&ApplyKeyframe::element_id>("element_id", kRequired),
    field<&ApplyKeyframe::track_id>("track_id", kOmit),
    field<&ApplyKeyframe::property_path>("property_path", kRequired),
    field<&ApplyKeyframe::time_ticks>("time_ticks", kRequired),
    field<&ApplyKeyframe::value>("value", kOmit),
};
template <>
constexpr RecordDesc<ApplyKeyframe> kDesc<ApplyKeyframe>{"ApplyKeyframe", kApplyKeyframe};

// VideoRepair and ProcessVideo have the same layout apart from the fourth key, effect_name here
// and filter_kind there. Keep a change to the common members in step in both tables.
constexpr Field<VideoRepair> kVideoRepair[] = {
    field<&VideoRepair::action_type>("action_type", kRequired),
    field<&VideoRepair::element_id>("element_id", kRequired),
    field<&VideoRepair::track_id>("track_id", kOmit),
    field<&VideoRepair::effect_name>("effect_name", kRequired),
    field<&VideoRepair::params>("params", kOmitEmpty),
};
template <>
constexpr RecordDesc<VideoRepair> kDesc<VideoRepair>{"VideoRepair", kVideoRepair};

constexpr Field<ProcessVideo> kProcessVideo[] = {
    field<&ProcessVideo::action_type>("action_type", kRequired),
    field<&ProcessVideo::element_id>("element_id", kRequired),
    field<&ProcessVideo::track_id>("track_id", kOmit),
    field<&ProcessVideo::filter_kind>("filter_kind", kRequired),
    field<&ProcessVideo::params>("params", kOmitEmpty),
};
template <>
constexpr RecordDesc<ProcessVideo> kDesc<ProcessVideo>{"ProcessVideo", kProcessVideo};

// The track is nullable, so this kind follows SplitClip and MuteClip in keeping the key, not
// VideoRepair, which drops it.
constexpr Field<FreezeFrame> kFreezeFrame[] = {
    field<&FreezeFrame::element_id>("element_id", kRequired),
    field<&FreezeFrame::track_id>("track_id", kNull),
    field<&FreezeFrame::time_ticks>("time_ticks", kRequired),
    field<&FreezeFrame::duration_ticks>("duration_ticks", kRequired),
};
template <>
constexpr RecordDesc<FreezeFrame> kDesc<FreezeFrame>{"FreezeFrame", kFreezeFrame};

constexpr Field<MuteClip> kMuteClip[] = {
    field<&MuteClip::element_id>("element_id", kRequired),
    field<&MuteClip::track_id>("track_id", kNull),
    field<&MuteClip::muted>("muted", kRequired),
};
template <>
constexpr RecordDesc<MuteClip> kDesc<MuteClip>{"MuteClip", kMuteClip};

constexpr Field<LockTrack> kLockTrack[] = {
    field<&LockTrack::track_id>("track_id", kRequired),
    field<&LockTrack::locked>("locked", kRequired),
};
template <>
constexpr RecordDesc<LockTrack> kDesc<LockTrack>{"LockTrack", kLockTrack};

// The string is the key that gets written, and nothing derives it from the member's name. The key
// quorvalMeta is the one in these tables spelled differently from its member, so renaming the
// member does not alter the output.
constexpr Field<AsyncStub> kAsyncStub[] = {
    field<&AsyncStub::action_type>("action_type", kRequired),
    field<&AsyncStub::params>("params", kRequired),
    field<&AsyncStub::quorval_meta>("quorvalMeta", kRequired),
};
template <>
constexpr RecordDesc<AsyncStub> kDesc<AsyncStub>{"AsyncStub", kAsyncStub};

}  // namespace

// The caller owns the output string. For a standalone document, start from an empty one as
// planned_action_to_json_text does.
void serialize_planned_action(const PlannedAction& action, std::string& out) {
  // The lambda is instantiated for each alternative of the variant, which makes the check in
  // no_members cover all kinds at compile time, including those never serialized at run time.
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        // This must stay an if constexpr. EditorCommand has a member, so instantiating the default
        // kDesc for it would trip the assertion in no_members; the discarded branch is never
        // instantiated for it.
        if constexpr (std::is_same_v<K, planned::EditorCommand>) {
          // The command has a writer of its own, which is given the key and the word for the kind
          // directly.
          project_model::editor_command_to_json(kind.command, out, "kind", "editorCommand");
        } else {
          // Declaration order keeps the members as the tables list them, so reordering the rows of
          // a table changes the text produced for that kind.
          project_model::write_record_text(kDesc<K>, kind, out, KeyOrder::Declaration, action.kind_word(), "kind");
        }
      },
      action.kind);
}

std::string planned_action_to_json_text(const PlannedAction& action) {
  std::string out;
  serialize_planned_action(action, out);
  return out;
}

}  // namespace zelvane::agent_dispatch
