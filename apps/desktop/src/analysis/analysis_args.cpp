/*
 * Turns the JSON text of an analysis command's arguments into its struct without building one
 * parsed tree of the whole text. A scan finds where each member lies; bulky arrays (pixels,
 * samples, frames) go to readers of their own, and the other members are parsed one at a time
 * through the field tables. Text the scan refuses goes whole through the engine, so both roads
 * must agree on keys, presence and messages. Frame lists nest: read_cv_frames scans the list and
 * sends each frame through read_record_text again.
 */
#include "zelvane/desktop/analysis/analysis_args.h"

#include <algorithm>
#include <span>

#include "router/json_scan.h"
#include "zelvane/desktop/router/byte_array_arg.h"
#include "zelvane/project_model/record_reading.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::desktop {

using media_analysis::AudioDetectSilenceArgs;
using media_analysis::CvDetectBackgroundArgs;
using media_analysis::CvDetectSceneChangesArgs;
using media_analysis::CvFrameArgs;
using media_analysis::CvInferSubjectCropArgs;
using media_analysis::MulticamSyncOffsetsArgs;
using media_analysis::SmartAutocutRangesArgs;

namespace {

namespace pm = project_model;
using pm::Field;
using pm::field;
using pm::Presence;
using pm::RecordDesc;

// A member read from its own text instead of a parsed value.
template <class R>
struct TextMember {
  // Has to equal the key of a field in the same record's table; otherwise this reader is not
  // picked and the field's own codec reads the member.
  std::string_view key;
  // Returns false with error set when the text cannot be read.
  bool (*read)(R& out, std::string_view text, std::string& error);
};

// A member read by one of the text readers (bytes, samples, frames).
template <auto Member, auto Reader>
bool read_member_text(auto& out, std::string_view text, std::string& error) {
  // Member and Reader are template arguments, so each use yields a plain function that fits
  // TextMember::read; the type of out is deduced from that pointer type. On failure the member
  // keeps its earlier value.
  auto value = Reader(text);
  // The comma operator stores the message first and then yields false; the same form is used
  // throughout read_record_text.
  if (!value) return error = std::move(value).error(), false;
  out.*Member = std::move(*value);
  return true;
}

// The reading engine's record rules (read_record) over a record's text: the
// members are found by a scan, the text members read from their own text and
// every other member parsed alone and read by its field. Object members are
// visited in the byte order of their keys, as a parsed object holds them.
template <class R>
bool read_record_text(const RecordDesc<R>& desc, std::span<const TextMember<R>> text_members, R& out,
                      std::string_view text, std::string& error) {
  pm::ReadContext ctx;
  auto scanned = scan_json_text(text);
  if (!scanned) {
    // The parser has the last word on a text the scan refuses.
    if (pm::read_json_text(text, ctx, [&](const pm::JsonView& v) { return pm::read_record(desc, out, v, ctx); })) {
      // The parser accepted the text after all and has already filled out, so there is nothing
      // left to scan.
      return true;
    }
    return error = std::move(ctx.error), false;
  }
  // The position of a field in this table counts: it is its bit in seen for objects and its
  // element index for arrays.
  const auto& fields = desc.fields;
  auto read_member = [&](std::size_t i, std::string_view member) {
    for (const auto& t : text_members) {
      // A text reader takes precedence over the codec named in the field table, which then serves
      // only the parser's road.
      if (t.key == fields[i].key) return t.read(out, member, error);
    }
    // The field sees its member as if it were a complete JSON text, so only this one value is
    // parsed at a time.
    if (pm::read_json_text(member, ctx, [&](const pm::JsonView& v) { return fields[i].read(out, v, ctx); })) {
      return true;
    }
    return error = std::move(ctx.error), false;
  };
  auto& members = scanned->members;
  switch (scanned->kind) {
    case ScannedKind::object: {
      // The order decides which of several faults is reported. A frame's members are visited as
      // height, rgba, seconds, width, so a bad height is reported before a bad rgba, wherever they
      // stand in the text.
      std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
      // One bit for each field, which limits a record read here to 64 fields.
      std::uint64_t seen = 0;
      for (const auto& m : members) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
          // A key that matches no field falls out of this loop unread, so unknown members are
          // ignored and raise no error.
          if (fields[i].key != m.key) continue;
          seen |= std::uint64_t{1} << i;
          if (!read_member(i, text.substr(m.offset, m.size))) return false;
          break;
        }
      }
      // Runs after all members were read, so a bad value is reported before a missing one. For a
      // frame with only rgba and width, seen is binary 0011; bit 2 is clear, and the error names
      // height although seconds is missing too.
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].presence == Presence::Required && !(seen & (std::uint64_t{1} << i))) {
          return error = pm::missing_field_message(fields[i].key), false;
        }
      }
      return true;
    }
    // A record may also come as an array, whose elements are matched to the fields by position.
    // Reordering a field table therefore changes what such an array means.
    case ScannedKind::array: {
      const std::size_t n = members.size();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i < n) {
          if (!read_member(i, text.substr(members[i].offset, members[i].size))) return false;
        } else if (fields[i].presence == Presence::Required) {
          // The length reported is the index of the first required field that is missing, not the
          // number of elements. For smart autocut, an array of 2 elements passes over fields 2 to
          // 5, which may be absent, and fails at mode with length 6.
          return error = pm::invalid_length_message(i, pm::struct_with_elements(desc.name, fields.size())), false;
        }
      }
      // Checked last, so a bad element is reported before the excess. A crop record has 2 fields,
      // so an array of 3 fails here with length 3.
      if (n > fields.size()) return error = pm::invalid_length_message(n, "fewer elements in array"), false;
      return true;
    }
    case ScannedKind::scalar: break;
  }
  // A string, number, boolean or null cannot be a record. It is parsed only so that the message
  // can name the kind of value found; the callback always fails, so the result need not be
  // checked.
  pm::read_json_text(text, ctx, [&](const pm::JsonView& v) {
    return ctx.fail(pm::invalid_type_message(v.found(), "struct " + std::string(desc.name)));
  });
  return error = std::move(ctx.error), false;
}

template <class R>
std::expected<R, std::string> read_args_text(const RecordDesc<R>& desc, std::span<const TextMember<R>> text_members,
                                             std::string_view text) {
  // Value-initialised, so members that are absent from the text keep the defaults of the struct.
  R out{};
  std::string error;
  if (!read_record_text(desc, text_members, out, text, error)) return std::unexpected(std::move(error));
  return out;
}

// ---------------------------------------------------------------------------
// The records
//
// The array members read through the engine only for the rare text the
// scanner leaves to the parser (a byte-order mark, a float that underflows),
// with the same messages as the SAX road.

constexpr Field<CvFrameArgs> kCvFrameFields[] = {
    field<&CvFrameArgs::rgba, pm::ByteListCodec>("rgba", Presence::Required),
    field<&CvFrameArgs::width>("width", Presence::Required),
    field<&CvFrameArgs::height>("height", Presence::Required),
    field<&CvFrameArgs::seconds>("seconds", Presence::Required),
};
constexpr RecordDesc<CvFrameArgs> kCvFrameDesc{"CvFrameArgs", kCvFrameFields};
// Pixels are read straight from their text here, while ByteListCodec in the table above does the
// same work when the parser takes over. A change to one has to be matched in the other.
constexpr TextMember<CvFrameArgs> kCvFrameText[] = {
    {"rgba", &read_member_text<&CvFrameArgs::rgba, &read_byte_array_text>}};
}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
// Needed before the tables below, whose frame lists are vectors of CvFrameArgs and are read
// element by element through this codec on the parser's road.
ZELVANE_RECORD_CODEC(media_analysis::CvFrameArgs, desktop::kCvFrameDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

// Asks for 2^40 records to make the engine's own cap show itself, and ties it to the one
// read_cv_frames applies, so that both roads reserve alike.
static_assert(pm::capped_reserve<CvFrameArgs>(std::size_t{1} << 40) == kCvFramesReservedAhead,
              "a frame list reserves at most 1 MiB of records ahead");

// No field is required, so {} and [] both read successfully and leave it to the analysis to deal
// with absent input.
constexpr Field<AudioDetectSilenceArgs> kSilenceFields[] = {
    field<&AudioDetectSilenceArgs::samples>("samples", Presence::Defaulted),
    field<&AudioDetectSilenceArgs::sample_rate>("sampleRate", Presence::Optional),
    field<&AudioDetectSilenceArgs::duration>("duration", Presence::Optional),
    field<&AudioDetectSilenceArgs::audio_path>("audioPath", Presence::Optional),
    field<&AudioDetectSilenceArgs::mode>("mode", Presence::Optional),
    field<&AudioDetectSilenceArgs::threshold_ratio>("thresholdRatio", Presence::Optional),
    field<&AudioDetectSilenceArgs::min_silence_seconds>("minSilenceSeconds", Presence::Optional),
    field<&AudioDetectSilenceArgs::padding_seconds>("paddingSeconds", Presence::Optional),
};
constexpr RecordDesc<AudioDetectSilenceArgs> kSilenceDesc{"AudioDetectSilenceArgs", kSilenceFields};
constexpr TextMember<AudioDetectSilenceArgs> kSilenceText[] = {
    {"samples", &read_member_text<&AudioDetectSilenceArgs::samples, &read_float_array_text>}};

constexpr Field<SmartAutocutRangesArgs> kAutocutFields[] = {
    field<&SmartAutocutRangesArgs::samples>("samples", Presence::Defaulted),
    field<&SmartAutocutRangesArgs::sample_rate>("sampleRate", Presence::Optional),
    field<&SmartAutocutRangesArgs::duration>("duration", Presence::Optional),
    field<&SmartAutocutRangesArgs::audio_path>("audioPath", Presence::Optional),
    field<&SmartAutocutRangesArgs::video_path>("videoPath", Presence::Optional),
    field<&SmartAutocutRangesArgs::vision_frames>("visionFrames", Presence::Defaulted),
    field<&SmartAutocutRangesArgs::mode>("mode", Presence::Required),
};
constexpr RecordDesc<SmartAutocutRangesArgs> kAutocutDesc{"SmartAutocutRangesArgs", kAutocutFields};
// Both large arrays bypass the parser. read_cv_frames is defined further down, so this table
// relies on its declaration in the header.
constexpr TextMember<SmartAutocutRangesArgs> kAutocutText[] = {
    {"samples", &read_member_text<&SmartAutocutRangesArgs::samples, &read_float_array_text>},
    {"visionFrames", &read_member_text<&SmartAutocutRangesArgs::vision_frames, &read_cv_frames>}};

constexpr Field<CvDetectSceneChangesArgs> kSceneFields[] = {
    field<&CvDetectSceneChangesArgs::frames>("frames", Presence::Required),
    field<&CvDetectSceneChangesArgs::histogram_threshold>("histogramThreshold", Presence::Optional),
    field<&CvDetectSceneChangesArgs::ssim_threshold>("ssimThreshold", Presence::Optional),
    field<&CvDetectSceneChangesArgs::min_gap_seconds>("minGapSeconds", Presence::Optional),
};
constexpr RecordDesc<CvDetectSceneChangesArgs> kSceneDesc{"CvDetectSceneChangesArgs", kSceneFields};
constexpr TextMember<CvDetectSceneChangesArgs> kSceneText[] = {
    {"frames", &read_member_text<&CvDetectSceneChangesArgs::frames, &read_cv_frames>}};

constexpr Field<CvInferSubjectCropArgs> kCropFields[] = {
    field<&CvInferSubjectCropArgs::frames>("frames", Presence::Required),
    field<&CvInferSubjectCropArgs::target_aspect>("targetAspect", Presence::Defaulted),
};
constexpr RecordDesc<CvInferSubjectCropArgs> kCropDesc{"CvInferSubjectCropArgs", kCropFields};
constexpr TextMember<CvInferSubjectCropArgs> kCropText[] = {
    {"frames", &read_member_text<&CvInferSubjectCropArgs::frames, &read_cv_frames>}};

// Nothing is required here either: pixels with their size, or a media path, may each be left out
// without failing the read.
constexpr Field<CvDetectBackgroundArgs> kBackgroundFields[] = {
    field<&CvDetectBackgroundArgs::rgba, pm::ByteListCodec>("rgba", Presence::Defaulted),
    field<&CvDetectBackgroundArgs::width>("width", Presence::Defaulted),
    field<&CvDetectBackgroundArgs::height>("height", Presence::Defaulted),
    field<&CvDetectBackgroundArgs::media_path>("mediaPath", Presence::Optional),
    field<&CvDetectBackgroundArgs::seconds>("seconds", Presence::Optional),
};
constexpr RecordDesc<CvDetectBackgroundArgs> kBackgroundDesc{"CvDetectBackgroundArgs", kBackgroundFields};
constexpr TextMember<CvDetectBackgroundArgs> kBackgroundText[] = {
    {"rgba", &read_member_text<&CvDetectBackgroundArgs::rgba, &read_byte_array_text>}};

constexpr Field<MulticamSyncOffsetsArgs> kMulticamFields[] = {
    field<&MulticamSyncOffsetsArgs::media_paths>("mediaPaths", Presence::Required),
    field<&MulticamSyncOffsetsArgs::max_lag_seconds>("maxLagSeconds", Presence::Optional),
};
constexpr RecordDesc<MulticamSyncOffsetsArgs> kMulticamDesc{"MulticamSyncOffsetsArgs", kMulticamFields};

}  // namespace

// Reads a list of frames, either as a text member of a larger record or on its own. An empty array
// gives an empty list.
std::expected<std::vector<CvFrameArgs>, std::string> read_cv_frames(std::string_view text) {
  pm::ReadContext ctx;
  auto scanned = scan_json_text(text);
  if (!scanned) {
    std::vector<CvFrameArgs> frames;
    // The scan refused the text, so the engine reads the whole list and its message, not the
    // scan's, is returned.
    if (!pm::read_json_text(text, ctx, [&](const pm::JsonView& v) {
          return pm::Codec<std::vector<CvFrameArgs>>::read(frames, v, ctx);
        })) {
      return std::unexpected(std::move(ctx.error));
    }
    return frames;
  }
  if (scanned->kind != ScannedKind::array) {
    // The scan already knows this is an object, so the message is built without parsing what may
    // be a large text.
    if (scanned->kind == ScannedKind::object)
      return std::unexpected(pm::invalid_type_message(pm::kFoundMap, "a sequence"));
    pm::read_json_text(
        text, ctx, [&](const pm::JsonView& v) { return ctx.fail(pm::invalid_type_message(v.found(), "a sequence")); });
    return std::unexpected(std::move(ctx.error));
  }
  std::vector<CvFrameArgs> frames;
  // Bounds only the memory taken up front; a longer list still grows as it is read. Without the
  // cap, a short text such as [0,0,0,...] would reserve a full record for every two characters
  // before its first element is refused.
  frames.reserve(std::min(scanned->members.size(), kCvFramesReservedAhead));
  for (const auto& m : scanned->members) {
    frames.emplace_back();
    std::string error;
    // Each frame is filled in place at the end of the list. The first faulty one discards the
    // whole list, and its message is passed on without the frame's index.
    if (!read_record_text<CvFrameArgs>(kCvFrameDesc, kCvFrameText, frames.back(), text.substr(m.offset, m.size),
                                       error)) {
      return std::unexpected(std::move(error));
    }
  }
  return frames;
}

std::expected<AudioDetectSilenceArgs, std::string> read_audio_detect_silence_args(std::string_view text) {
  // The record type is spelled out because it cannot be deduced from an array that has yet to
  // convert to a span; the readers below do the same.
  return read_args_text<AudioDetectSilenceArgs>(kSilenceDesc, kSilenceText, text);
}

std::expected<SmartAutocutRangesArgs, std::string> read_smart_autocut_ranges_args(std::string_view text) {
  return read_args_text<SmartAutocutRangesArgs>(kAutocutDesc, kAutocutText, text);
}

std::expected<CvDetectSceneChangesArgs, std::string> read_cv_detect_scene_changes_args(std::string_view text) {
  return read_args_text<CvDetectSceneChangesArgs>(kSceneDesc, kSceneText, text);
}

std::expected<CvInferSubjectCropArgs, std::string> read_cv_infer_subject_crop_args(std::string_view text) {
  return read_args_text<CvInferSubjectCropArgs>(kCropDesc, kCropText, text);
}

std::expected<CvDetectBackgroundArgs, std::string> read_cv_detect_background_args(std::string_view text) {
  return read_args_text<CvDetectBackgroundArgs>(kBackgroundDesc, kBackgroundText, text);
}

std::expected<MulticamSyncOffsetsArgs, std::string> read_multicam_sync_offsets_args(std::string_view text) {
  // The empty list of text members sends every member through its field.
  return read_args_text<MulticamSyncOffsetsArgs>(kMulticamDesc, {}, text);
}

}  // namespace zelvane::desktop
