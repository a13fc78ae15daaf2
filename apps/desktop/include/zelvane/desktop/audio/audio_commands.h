#pragma once
// The routed commands of the audio engine.
//
// Synchronous (on the delivering thread):
//   audio_preview_frame   (state) {args: AudioPreviewFrameArgs} -> raw bytes:
//       a 36-byte little-endian header {sampleRate u32 = 44100, channels u32 =
//       2, frameSamples u32, clipCount u32, frameIndex u64, mediaTimeTicks i64,
//       status u32} and frameSamples pairs of f32 (left, right). The project
//       and media paths come through the preview caches; a block that cannot
//       be mixed answers status 2 and silence. frameSamples absent: 1024; 0: 1;
//       above 1,048,576: "frameSamples too large: N (at most 1048576)".
//   audio_preview_progress  -> AudioPreviewCapabilities (fixed).
//   cancel_audio_ml_job   (state) {jobId} -> true when that job was running.
//
// Asynchronous, each answering only once its job has ended (the engine is
// zelvane/audio_ml, whose audio_job_frame.h registers and runs a job):
//   apply_voice_changer   (state) {audioPath, request, outputPath?} -> {outputPath, filter}
//   set_stem_mix          (state) {stemsDir, gains, outputPath?} -> {outputPath}
//   separate_stems        (state) {audioPath, model?} -> StemManifest (eleven keys)
//   isolate_voice         (state) {audioPath, model?} -> {vocalsPath, stemsDir, cacheKey}
// An outputPath must be absolute ("outputPath must be an absolute path: P") and
// must not be an input file ("output path is the input file: P"); each stem a
// manifest names must be an existing file ("stem file not found: P"). These
// refusals, like every check, come before the job registers: no event.

#include <cstdint>
#include <string>

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

inline constexpr std::uint32_t kMaxPreviewFrameSamples = 1u << 20;

// The fixed answer of audio_preview_progress.
[[nodiscard]] std::string audio_preview_capabilities_json();

CommandAnswer audio_preview_frame(CommandContext& context);
CommandAnswer audio_preview_progress(CommandContext& context);
CommandAnswer cancel_audio_ml_job(CommandContext& context);
CommandAnswer apply_voice_changer(CommandContext& context);
CommandAnswer set_stem_mix(CommandContext& context);
CommandAnswer separate_stems(CommandContext& context);
CommandAnswer isolate_voice(CommandContext& context);

}  // namespace zelvane::desktop
