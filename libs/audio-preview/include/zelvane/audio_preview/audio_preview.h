#pragma once
// Preview audio: one block of the current scene's sound at a project time.
//
// Vocabulary
//   block        N stereo frames at 44,100 Hz, both channels equal, starting at
//                the block time (project ticks of one microsecond).
//   MixClip      a video or audio element audible at the block's first frame,
//                with its effective rate, gain and retime mode.
//   ClipAudio    a media file's decoded mono audio (media_io), held for the
//                whole process in the clip audio cache under its path text.
//   stretch      a clip played at a constant rate other than 1 with its pitch
//                kept runs through a streaming time-stretch processor whose
//                state lives in the stretch state cache (pitch_stretch.h).
//
// Status of a block:
//   0 nothing sounds            4 one clip, constant rate other than 1
//   1 one plain clip            5 several, at least one constant-rate retime
//   2 failed to mix (silence)   6 one clip with a variable retime
//   3 several plain clips       7 several, at least one variable
//
// Not read: freeze frames (a frozen clip keeps sounding as if it ran on),
// reversal (a reversed clip sounds forwards), loops, effects, transitions.
//
// Thread-safety: render_preview_audio keeps no state of its own; the clip
// audio cache and the stretch state cache each sit behind a mutex of their own
// and are never held together. The clip audio cache only grows: a file
// changed on disk under the same path is not read again.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "zelvane/media_io/media_io.h"
#include "zelvane/project_model/json_fwd.h"
#include "zelvane/project_model/media_paths.h"
#include "zelvane/project_model/project.h"

namespace zelvane::audio_preview {

using project_model::JsonValue;
using project_model::ParamMap;
using project_model::Project;
using Ticks = std::int64_t;

inline constexpr std::uint32_t kPreviewSampleRate = 44100;
inline constexpr std::uint16_t kPreviewChannels = 2;

struct AudioBlockRequest {
  Ticks media_time_ticks = 0;          // project time of frame 0
  std::uint64_t frame_index = 0;       // only echoed
  std::uint32_t frame_samples = 1024;  // stereo frames; 0 counts as 1
};

struct AudioPreviewBlock {
  std::vector<float> samples;  // 2 * frame_samples values, left then right
  std::uint64_t frame_index = 0;
  Ticks media_time_ticks = 0;
  std::uint32_t status = 0;
  std::uint32_t sample_rate = kPreviewSampleRate;
  std::uint32_t frame_samples = 1;
  std::uint32_t clip_count = 0;  // clips collected, also when the status is 2
  std::uint16_t channels = kPreviewChannels;
};

// Never fails: a clip without media id, a media id without an on-disk path
// (neither in `media_paths` nor in the document's "mediaAssets") or a file that
// does not decode gives status 2 and silence. `project_json` is consulted only
// for "mediaAssets" ([{id, localPath | local_path}]).
[[nodiscard]] AudioPreviewBlock render_preview_audio(const Project& project, const JsonValue& project_json,
                                                     const project_model::MediaPathMap& media_paths,
                                                     const AudioBlockRequest& request);

// The decoded audio of a file through the process-wide cache: a hit shares the
// cached audio; a miss decodes without holding the lock and inserts (a
// concurrent miss on the same path decodes too, and the later insert wins).
// Failures are not cached. A file with no audio track reads (and is cached) as
// empty audio, which contributes nothing to a block.
[[nodiscard]] std::expected<std::shared_ptr<const media_io::ClipAudio>, std::string> load_clip_audio(
    const std::string& path);

// "volume" of an element's params when it is a finite JSON number, clamped to
// [0, 4]; 1 otherwise.
[[nodiscard]] float element_volume(const ParamMap& params);

}  // namespace zelvane::audio_preview
