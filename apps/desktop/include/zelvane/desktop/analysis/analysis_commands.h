#pragma once
// The media-analysis commands: silences, scene cuts, subject crop, keying
// background, smart autocut ranges and multicam offsets. All synchronous and
// stateless: each reads "args" (analysis_args.h), decodes what it must on the
// calling thread and answers JSON:
//
//   audio_detect_silence, smart_autocut_ranges  [{"start":s,"end":e},...]
//   cv_detect_scene_changes   [{"time":"0:05","seconds":5.0,"description":"Scene cut (hist=0.53, ssim=0.41)","score":0.31}]
//   cv_infer_subject_crop     {"x":..,"y":..,"w":..,"h":..} or null
//   cv_detect_background      {"color":"#00FF00","tolerance":0.3,"method":"green_screen"} or null
//   multicam_sync_offsets     {"offsetsSeconds":[0.0,1.5]}
//
// Floats in the system's float form, a non-finite one as null. Rejections:
// the framework's argument texts for "args", "all frames must share
// width/height", "unsupported smart autocut mode: " + the mode as sent, and
// the decoders' own messages unchanged.
//
// Each body runs one analysis of zelvane/media_analysis/media_analysis.h; the
// decoding services come in as an AnalysisMedia (the program's own in the
// routed bodies), so that every rule that does not need a real file is tested
// without one.

#include "zelvane/desktop/router/command_message.h"
#include "zelvane/media_analysis/media_analysis.h"

namespace zelvane::desktop {

class CommandContext;

[[nodiscard]] CommandAnswer audio_detect_silence_with(CommandContext& context,
                                                      const media_analysis::AnalysisMedia& media);
[[nodiscard]] CommandAnswer cv_detect_background_with(CommandContext& context,
                                                      const media_analysis::AnalysisMedia& media);
[[nodiscard]] CommandAnswer smart_autocut_ranges_with(CommandContext& context,
                                                      const media_analysis::AnalysisMedia& media);
[[nodiscard]] CommandAnswer multicam_sync_offsets_with(CommandContext& context,
                                                       const media_analysis::AnalysisMedia& media);

// The routed bodies; those that decode use program_analysis_media().
CommandAnswer audio_detect_silence(CommandContext& context);
CommandAnswer cv_detect_scene_changes(CommandContext& context);
CommandAnswer cv_infer_subject_crop(CommandContext& context);
CommandAnswer cv_detect_background(CommandContext& context);
CommandAnswer smart_autocut_ranges(CommandContext& context);
CommandAnswer multicam_sync_offsets(CommandContext& context);

}  // namespace zelvane::desktop
