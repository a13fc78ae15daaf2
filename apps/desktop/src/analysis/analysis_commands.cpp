/*
 * Answers the audio and vision analysis commands. Each hands the text under "args" to its reader
 * in analysis_args, calls one media_analysis function and writes the result as JSON; a failure in
 * either step rejects the command with that step's message. Commands whose arguments can name a
 * media file come in two forms: the _with form takes the AnalysisMedia to use, and the plain form
 * supplies the program's own. The tables at the top fix the keys of the answers.
 */
#include "zelvane/desktop/analysis/analysis_commands.h"

#include <utility>

#include "zelvane/audio_analysis/silence_detection.h"
#include "zelvane/cv_analysis/person_segmentation.h"
#include "zelvane/cv_analysis/scene_detection.h"
#include "zelvane/cv_analysis/subject_detection.h"
#include "zelvane/desktop/analysis/analysis_args.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::desktop {
namespace {

namespace ma = media_analysis;
namespace pm = project_model;
using audio_analysis::TimeRange;

constexpr std::string_view kAnalysisArgsKey = "args";

// Shared by silence detection and smart autocut, so both answer with the same shape of range list.
CommandAnswer ranges_answer(std::span<const TimeRange> ranges) {
  return CommandAnswer::json(audio_analysis::time_ranges_json(ranges));
}

// ---------------------------------------------------------------------------
// Answers

using pm::Field;
using pm::field;
using pm::Presence;
using pm::RecordDesc;

// The keys are part of the answer the interface reads, so renaming a member of CropRect must leave
// the quoted text alone.
constexpr Field<cv_analysis::CropRect> kCropAnswerFields[] = {
    field<&cv_analysis::CropRect::x>("x", Presence::Required),
    field<&cv_analysis::CropRect::y>("y", Presence::Required),
    field<&cv_analysis::CropRect::w>("w", Presence::Required),
    field<&cv_analysis::CropRect::h>("h", Presence::Required),
};
constexpr RecordDesc<cv_analysis::CropRect> kCropAnswerDesc{"CropRect", kCropAnswerFields};

constexpr Field<cv_analysis::SceneChange> kSceneChangeAnswerFields[] = {
    field<&cv_analysis::SceneChange::time>("time", Presence::Required),
    field<&cv_analysis::SceneChange::seconds>("seconds", Presence::Required),
    field<&cv_analysis::SceneChange::description>("description", Presence::Required),
    field<&cv_analysis::SceneChange::score>("score", Presence::Required),
};
constexpr RecordDesc<cv_analysis::SceneChange> kSceneChangeAnswerDesc{"SceneChange", kSceneChangeAnswerFields};
}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
// Scene changes are answered as a list through value_text, which is given no descriptor and so
// needs this codec. The crop, background and multicam answers pass their descriptor to
// record_answer instead.
ZELVANE_RECORD_CODEC(cv_analysis::SceneChange, desktop::kSceneChangeAnswerDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

// The method is written as a word: WordTextCodec obtains its text from background_method_word.
constexpr Field<cv_analysis::BackgroundGuess> kBackgroundAnswerFields[] = {
    field<&cv_analysis::BackgroundGuess::color>("color", Presence::Required),
    field<&cv_analysis::BackgroundGuess::tolerance>("tolerance", Presence::Required),
    field<&cv_analysis::BackgroundGuess::method, pm::WordTextCodec<&cv_analysis::background_method_word>>(
        "method", Presence::Required),
};
constexpr RecordDesc<cv_analysis::BackgroundGuess> kBackgroundAnswerDesc{"BackgroundGuess", kBackgroundAnswerFields};

struct MulticamAnswer {
  std::vector<double> offsets_seconds;
};
constexpr Field<MulticamAnswer> kMulticamAnswerFields[] = {
    field<&MulticamAnswer::offsets_seconds>("offsetsSeconds", Presence::Required)};
constexpr RecordDesc<MulticamAnswer> kMulticamAnswerDesc{"MulticamAnswer", kMulticamAnswerFields};

}  // namespace

// Takes the media access as a parameter, so a caller can substitute its own for the program's.
// media is only borrowed for the duration of the call.
CommandAnswer audio_detect_silence_with(CommandContext& context, const ma::AnalysisMedia& media) {
  // The reader is a template argument and receives the raw text of the argument, which keeps a
  // long sample array from being parsed into a tree first.
  auto args = text_arg<&read_audio_detect_silence_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  auto ranges = ma::detect_silences(*args, media);
  if (!ranges) return CommandAnswer::rejected(std::move(ranges).error());
  return ranges_answer(*ranges);
}

// Works on the frames sent with the command alone, so it needs no AnalysisMedia and has no _with
// form.
CommandAnswer cv_detect_scene_changes(CommandContext& context) {
  auto args = text_arg<&read_cv_detect_scene_changes_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  auto cuts = ma::detect_scene_changes(*args);
  if (!cuts) return CommandAnswer::rejected(std::move(cuts).error());
  return CommandAnswer::json(value_text(*cuts));
}

// Has three outcomes: a rejection when the reading or the analysis fails, null when the analysis
// succeeds without finding a crop, and the rectangle otherwise.
CommandAnswer cv_infer_subject_crop(CommandContext& context) {
  auto args = text_arg<&read_cv_infer_subject_crop_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  auto crop = ma::infer_subject_crop(*args);
  if (!crop) return CommandAnswer::rejected(std::move(crop).error());
  // The outer check above was for an error; this one is for an empty result, which is a valid
  // answer. It must come before the double dereference below, which needs a value.
  if (!*crop) return CommandAnswer::json("null");
  return record_answer(kCropAnswerDesc, **crop);
}

CommandAnswer cv_detect_background_with(CommandContext& context, const ma::AnalysisMedia& media) {
  auto args = text_arg<&read_cv_detect_background_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  auto guess = ma::detect_background(*args, media);
  if (!guess) return CommandAnswer::rejected(std::move(guess).error());
  // As with the crop, no guess is answered with null and is not an error.
  if (!*guess) return CommandAnswer::json("null");
  return record_answer(kBackgroundAnswerDesc, **guess);
}

// The range list may be empty, which is still an answer and not a rejection.
CommandAnswer smart_autocut_ranges_with(CommandContext& context, const ma::AnalysisMedia& media) {
  auto args = text_arg<&read_smart_autocut_ranges_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  auto ranges = ma::smart_autocut_ranges(*args, media);
  if (!ranges) return CommandAnswer::rejected(std::move(ranges).error());
  return ranges_answer(*ranges);
}

CommandAnswer multicam_sync_offsets_with(CommandContext& context, const ma::AnalysisMedia& media) {
  auto args = text_arg<&read_multicam_sync_offsets_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  auto offsets = ma::multicam_offsets(*args, media);
  if (!offsets) return CommandAnswer::rejected(std::move(offsets).error());
  // The offsets are moved into the wrapper, which lives until record_answer has returned.
  return record_answer(kMulticamAnswerDesc, MulticamAnswer{std::move(*offsets)});
}

// The form without a media parameter. It adds no behaviour of its own, so changes to the command
// belong in the _with function; the same holds for the three below.
CommandAnswer audio_detect_silence(CommandContext& context) {
  return audio_detect_silence_with(context, ma::program_analysis_media());
}
CommandAnswer cv_detect_background(CommandContext& context) {
  return cv_detect_background_with(context, ma::program_analysis_media());
}
CommandAnswer smart_autocut_ranges(CommandContext& context) {
  return smart_autocut_ranges_with(context, ma::program_analysis_media());
}
CommandAnswer multicam_sync_offsets(CommandContext& context) {
  return multicam_sync_offsets_with(context, ma::program_analysis_media());
}

}  // namespace zelvane::desktop
