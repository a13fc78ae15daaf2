// Descriptions of the project-level records: root, metadata, side states,
// settings, scenes, lanes, bookmarks and tracks.
#include "codec_define.h"
#include "presence_shorthand.h"
#include "zelvane/base/check.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::project_model {

namespace {

// The string is the JSON key and the member pointer says where the value lives. A C++ member can
// therefore be renamed without touching stored projects, while changing the string changes the
// format. The same table serves reading and writing through the codecs defined further down.
constexpr Field<FrameRate> kFrameRateFields[] = {
    field<&FrameRate::numerator>("numerator", R),
    field<&FrameRate::denominator>("denominator", R),
};
// Derived from the table above at compile time, so a new field needs no second edit here. The
// order belongs to that one table and must be passed with it in the description.
constexpr auto kFrameRateOrder = key_order(kFrameRateFields);
constexpr RecordDesc<FrameRate> kFrameRate{"FrameRate", kFrameRateFields, kFrameRateOrder};

constexpr Field<CanvasSize> kCanvasSizeFields[] = {
    field<&CanvasSize::width>("width", R),
    field<&CanvasSize::height>("height", R),
};
constexpr auto kCanvasSizeOrder = key_order(kCanvasSizeFields);
constexpr RecordDesc<CanvasSize> kCanvasSize{"CanvasSize", kCanvasSizeFields, kCanvasSizeOrder};

// The type tag is left out of the variant tables. It is handled by read_tagged before the body is
// read and added again by Codec<Background> on writing, so an entry for it here would handle it
// twice.
constexpr Field<Background::Color> kBackgroundColorFields[] = {
    field<&Background::Color::color>("color", R),
};
constexpr auto kBackgroundColorOrder = key_order(kBackgroundColorFields);
constexpr RecordDesc<Background::Color> kBackgroundColor{"variant Background::Color", kBackgroundColorFields,
                                                         kBackgroundColorOrder};

constexpr Field<Background::Blur> kBackgroundBlurFields[] = {
    field<&Background::Blur::blur_intensity>("blurIntensity", R),
};
constexpr auto kBackgroundBlurOrder = key_order(kBackgroundBlurFields);
constexpr RecordDesc<Background::Blur> kBackgroundBlur{"variant Background::Blur", kBackgroundBlurFields,
                                                       kBackgroundBlurOrder};

constexpr Field<ProjectSettings> kProjectSettingsFields[] = {
    field<&ProjectSettings::fps>("fps", D),
    field<&ProjectSettings::canvas_size>("canvasSize", R),
    field<&ProjectSettings::canvas_size_mode>("canvasSizeMode", O),
    field<&ProjectSettings::last_custom_canvas_size>("lastCustomCanvasSize", O),
    field<&ProjectSettings::original_canvas_size>("originalCanvasSize", O),
    field<&ProjectSettings::background>("background", R),
};
constexpr auto kProjectSettingsOrder = key_order(kProjectSettingsFields);
constexpr RecordDesc<ProjectSettings> kProjectSettings{"ProjectSettings", kProjectSettingsFields,
                                                       kProjectSettingsOrder};

// The keys quorvalProjectId and stateVersion are spelled a second time in project_writing.cpp, by
// the helpers that set one field on a loose JSON object. A key changed here has to change there
// too, or the two write paths give the same value different names.
constexpr Field<ProjectMetadata> kProjectMetadataFields[] = {
    field<&ProjectMetadata::id>("id", R),
    field<&ProjectMetadata::name>("name", R),
    field<&ProjectMetadata::thumbnail>("thumbnail", O),
    field<&ProjectMetadata::duration>("duration", R),
    field<&ProjectMetadata::created_at>("createdAt", D),
    field<&ProjectMetadata::updated_at>("updatedAt", D),
    field<&ProjectMetadata::quorval_project_id>("quorvalProjectId", O),
    field<&ProjectMetadata::quorval_sync_token>("quorvalSyncToken", O),
    field<&ProjectMetadata::cover_s3_key>("coverS3Key", O),
    field<&ProjectMetadata::state_version>("stateVersion", O),
};
constexpr auto kProjectMetadataOrder = key_order(kProjectMetadataFields);
constexpr RecordDesc<ProjectMetadata> kProjectMetadata{"ProjectMetadata", kProjectMetadataFields,
                                                       kProjectMetadataOrder};

constexpr Field<TimelineViewState> kTimelineViewStateFields[] = {
    field<&TimelineViewState::zoom_level>("zoomLevel", R),
    field<&TimelineViewState::scroll_left>("scrollLeft", R),
    field<&TimelineViewState::playhead_time>("playheadTime", R),
};
constexpr auto kTimelineViewStateOrder = key_order(kTimelineViewStateFields);
constexpr RecordDesc<TimelineViewState> kTimelineViewState{"TimelineViewState", kTimelineViewStateFields,
                                                           kTimelineViewStateOrder};

// A record with one field is still described as a record, so the groups sit under their own key
// instead of standing bare, and another field can be added later without changing the shape.
constexpr Field<MulticamProjectState> kMulticamFields[] = {
    field<&MulticamProjectState::groups>("groups", D),
};
constexpr auto kMulticamOrder = key_order(kMulticamFields);
constexpr RecordDesc<MulticamProjectState> kMulticam{"MulticamProjectState", kMulticamFields, kMulticamOrder};

constexpr Field<ClipIntelligenceProjectState> kClipIntelligenceFields[] = {
    field<&ClipIntelligenceProjectState::entries>("entries", D),
};
constexpr auto kClipIntelligenceOrder = key_order(kClipIntelligenceFields);
constexpr RecordDesc<ClipIntelligenceProjectState> kClipIntelligence{"ClipIntelligenceProjectState",
                                                                     kClipIntelligenceFields, kClipIntelligenceOrder};

constexpr Field<Bookmark> kBookmarkFields[] = {
    field<&Bookmark::time>("time", R),         field<&Bookmark::note>("note", O), field<&Bookmark::color>("color", O),
    field<&Bookmark::duration>("duration", O), field<&Bookmark::id>("id", O),     field<&Bookmark::label>("label", O),
};
constexpr auto kBookmarkOrder = key_order(kBookmarkFields);
constexpr RecordDesc<Bookmark> kBookmark{"Bookmark", kBookmarkFields, kBookmarkOrder};

// The five track variants share one struct; each declares its own flags.
constexpr Field<Track> kVideoTrackFields[] = {
    field<&Track::id>("id", R),       field<&Track::name>("name", R),     field<&Track::elements>("elements", R),
    field<&Track::muted>("muted", D), field<&Track::hidden>("hidden", D),
};
// Serves the text, graphic and effect tracks. A flag added here appears on those three kinds at
// once; one that belongs to a single kind needs a table and an order of its own.
constexpr Field<Track> kHiddenTrackFields[] = {
    field<&Track::id>("id", R),
    field<&Track::name>("name", R),
    field<&Track::elements>("elements", R),
    field<&Track::hidden>("hidden", D),
};
// Has muted but no hidden entry, the reverse of the table above. The Track struct has both members
// whatever its type, so a hidden value set on an audio track has no key here to be stored under.
constexpr Field<Track> kAudioTrackFields[] = {
    field<&Track::id>("id", R),
    field<&Track::name>("name", R),
    field<&Track::elements>("elements", R),
    field<&Track::muted>("muted", D),
};
constexpr auto kVideoTrackOrder = key_order(kVideoTrackFields);
constexpr auto kHiddenTrackOrder = key_order(kHiddenTrackFields);
constexpr auto kAudioTrackOrder = key_order(kAudioTrackFields);
// Indexed by TrackType, so the rows must stand in the order of the enumerators and of
// kTrackTypeWords in records.cpp. For example, the word audio is at position 2 there, and row 2
// here is the audio body. A row inserted in one list but not the other would pair tracks with the
// wrong flags.
constexpr RecordDesc<Track> kTrackBodies[] = {
    {"variant Track::Video", kVideoTrackFields, kVideoTrackOrder},
    {"variant Track::Text", kHiddenTrackFields, kHiddenTrackOrder},
    {"variant Track::Audio", kAudioTrackFields, kAudioTrackOrder},
    {"variant Track::Graphic", kHiddenTrackFields, kHiddenTrackOrder},
    {"variant Track::Effect", kHiddenTrackFields, kHiddenTrackOrder},
};

// Used on the write side, where the type comes from a plain struct member and not from a word that
// has just been matched.
const RecordDesc<Track>& track_body(TrackType type) {
  const auto index = static_cast<std::size_t>(type);
  // With five rows, index 4 passes and index 5 fails before the array is read past its end. A
  // track type added without a row is stopped here when such a track is written.
  ZELVANE_CHECK(index < std::size(kTrackBodies));
  return kTrackBodies[index];
}

constexpr Field<SceneTracks> kSceneTracksFields[] = {
    field<&SceneTracks::overlay>("overlay", R), field<&SceneTracks::main>("main", R),
    field<&SceneTracks::audio>("audio", D),     field<&SceneTracks::graphic>("graphic", O),
    field<&SceneTracks::effect>("effect", O),
};
constexpr auto kSceneTracksOrder = key_order(kSceneTracksFields);
constexpr RecordDesc<SceneTracks> kSceneTracks{"SceneTracks", kSceneTracksFields, kSceneTracksOrder};

constexpr Field<Scene> kSceneFields[] = {
    field<&Scene::id>("id", R),
    field<&Scene::name>("name", R),
    field<&Scene::is_main>("isMain", D),
    field<&Scene::tracks>("tracks", R),
    field<&Scene::bookmarks>("bookmarks", D),
    field<&Scene::created_at>("createdAt", D),
    field<&Scene::updated_at>("updatedAt", D),
};
constexpr auto kSceneOrder = key_order(kSceneFields);
constexpr RecordDesc<Scene> kScene{"Scene", kSceneFields, kSceneOrder};

// The keys timelineViewState, multicam and clipIntelligence are also used by helpers in
// project_writing.cpp, which put an explicit null when the value is absent. Keep the strings equal
// in both places.
constexpr Field<Project> kProjectFields[] = {
    field<&Project::metadata>("metadata", R),
    field<&Project::scenes>("scenes", R),
    field<&Project::current_scene_id>("currentSceneId", R),
    field<&Project::settings>("settings", R),
    field<&Project::version>("version", D),
    field<&Project::timeline_view_state>("timelineViewState", O),
    field<&Project::prep>("prep", O),
    field<&Project::multicam>("multicam", O),
    field<&Project::clip_intelligence>("clipIntelligence", O),
};
constexpr auto kProjectOrder = key_order(kProjectFields);
constexpr RecordDesc<Project> kProject{"Project", kProjectFields, kProjectOrder};

}  // namespace

// These stand outside the unnamed namespace because other source files use the codecs, while the
// descriptions stay private to this one. Background and Track are not in the list: their JSON
// carries a type tag that selects the body, so their Codec members are written out below.
ZELVANE_DEFINE_RECORD_CODEC(FrameRate, kFrameRate)
ZELVANE_DEFINE_RECORD_CODEC(CanvasSize, kCanvasSize)
ZELVANE_DEFINE_RECORD_CODEC(ProjectSettings, kProjectSettings)
ZELVANE_DEFINE_RECORD_CODEC(ProjectMetadata, kProjectMetadata)
ZELVANE_DEFINE_RECORD_CODEC(TimelineViewState, kTimelineViewState)
ZELVANE_DEFINE_RECORD_CODEC(MulticamProjectState, kMulticam)
ZELVANE_DEFINE_RECORD_CODEC(ClipIntelligenceProjectState, kClipIntelligence)
ZELVANE_DEFINE_RECORD_CODEC(Bookmark, kBookmark)
ZELVANE_DEFINE_RECORD_CODEC(SceneTracks, kSceneTracks)
ZELVANE_DEFINE_RECORD_CODEC(Scene, kScene)
ZELVANE_DEFINE_RECORD_CODEC(Project, kProject)

// Background -----------------------------------------------------------------

namespace {
// A template over the source, so that JsonView and BufferedView input go through the same rules
// and the two public overloads cannot diverge.
template <class Src>
bool read_background(Background& out, const Src& src, ReadContext& ctx) {
  // The callback receives the position of the matched word in kBackgroundTypeWords, so 0 means
  // color and 1 means blur. The else branch takes whatever is not 0, which holds as long as there
  // are two words; a third would be read as a blur.
  return read_tagged("Background", enum_words<BackgroundType>(), src, ctx, [&](std::size_t index, const Src& body) {
    if (index == 0) {
      // The body is read into a local first, so a failed read leaves out.value as it was.
      Background::Color color;
      if (!read_record(kBackgroundColor, color, body, ctx)) return false;
      out.value = std::move(color);
    } else {
      Background::Blur blur;
      if (!read_record(kBackgroundBlur, blur, body, ctx)) return false;
      out.value = blur;
    }
    return true;
  });
}
}  // namespace

bool Codec<Background>::read(Background& out, const JsonView& src, ReadContext& ctx) {
  return read_background(out, src, ctx);
}
bool Codec<Background>::read(Background& out, const BufferedView& src, ReadContext& ctx) {
  return read_background(out, src, ctx);
}
JsonValue Codec<Background>::write(const Background& record) {
  // std::visit needs the same result type from both alternatives. The choice is made with if
  // constexpr because each description fits one struct, and the call for the other would not
  // compile.
  JsonValue body = std::visit(
      [](const auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Background::Color>) {
          return write_record(kBackgroundColor, v);
        } else {
          return write_record(kBackgroundBlur, v);
        }
      },
      record.value);
  // The body has no tag until this point. The word has to be the one that read_background maps
  // back to the same alternative.
  return with_type_tag(std::move(body), to_word(record.type()));
}
void Codec<Background>::write_text(const Background& record, std::string& out, KeyOrder order) {
  // The text path hands the tag to write_record_text instead of adding it to a finished object.
  // The literal words here must equal those in kBackgroundTypeWords, which write obtains through
  // to_word, or text and value output would disagree.
  if (const auto* color = std::get_if<Background::Color>(&record.value)) {
    write_record_text(kBackgroundColor, *color, out, order, "color");
  } else {
    // Reached when the value is not a Color, so std::get relies on Blur being the one other
    // alternative; with a different one it would throw std::bad_variant_access.
    write_record_text(kBackgroundBlur, std::get<Background::Blur>(record.value), out, order, "blur");
  }
}

// Track --------------------------------------------------------------------------

namespace {
template <class Src>
bool read_track(Track& out, const Src& src, ReadContext& ctx) {
  return read_tagged("Track", enum_words<TrackType>(), src, ctx, [&](std::size_t index, const Src& body) {
    // The cast relies on the enumerators being numbered from 0 in word order. The type is set
    // before the body is read, so after a failed read out may already carry the new type and
    // should be discarded.
    out.type = static_cast<TrackType>(index);
    // The index comes from the word list, so that list must not be longer than kTrackBodies.
    // Members the chosen table lacks, such as hidden for an audio track, keep whatever out held
    // before.
    return read_record(kTrackBodies[index], out, body, ctx);
  });
}
}  // namespace

bool Codec<Track>::read(Track& out, const JsonView& src, ReadContext& ctx) { return read_track(out, src, ctx); }
bool Codec<Track>::read(Track& out, const BufferedView& src, ReadContext& ctx) { return read_track(out, src, ctx); }
JsonValue Codec<Track>::write(const Track& record) {
  // Body description and tag are both chosen by record.type, so they agree even if flags foreign
  // to that type are set in the struct.
  return with_type_tag(write_record(track_body(record.type), record), to_word(record.type));
}
void Codec<Track>::write_text(const Track& record, std::string& out, KeyOrder order) {
  write_record_text(track_body(record.type), record, out, order, to_word(record.type));
}

// Reads a bare body without looking at a type tag, so the caller must already know that it holds a
// color. On failure the message is moved out of the local context, which ends with this call.
ReadResult<Background::Color> background_color_from_content(const BufferedValue& body) {
  ReadContext ctx;
  Background::Color out;
  if (!read_record(kBackgroundColor, out, BufferedView(body), ctx)) return std::unexpected(std::move(ctx.error));
  return out;
}

ReadResult<Background::Blur> background_blur_from_content(const BufferedValue& body) {
  ReadContext ctx;
  Background::Blur out;
  if (!read_record(kBackgroundBlur, out, BufferedView(body), ctx)) return std::unexpected(std::move(ctx.error));
  return out;
}

}  // namespace zelvane::project_model
