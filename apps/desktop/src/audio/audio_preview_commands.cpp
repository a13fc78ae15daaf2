// The synchronous commands of the audio preview: preview blocks and the
// preview's capability record.
#include "zelvane/desktop/audio/audio_commands.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "zelvane/audio_preview/audio_preview.h"
#include "zelvane/desktop/render/preview_document.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/record_extension.h"

namespace zelvane::desktop {
namespace {

using project_model::Field;
using project_model::field;
using project_model::Presence;
using project_model::RecordDesc;

// The preview document's six fields (preview_document.h), then the block's.
struct AudioPreviewFrameArgs : PreviewDocumentArgs {
  // Without frameSamples a block has 1024 frames, and without frameIndex the index is 0.
  // audio_preview_frame fills in both, so the optionals stay empty here.
  std::optional<std::uint32_t> frame_samples;
  std::optional<std::uint64_t> frame_index;
};

// Joins the preview document's field list with the two fields of the block, so the document's
// fields are described in one place and a change there reaches this command as well.
constexpr auto kFrameFields = project_model::extended_fields<AudioPreviewFrameArgs, kPreviewDocumentFields>({
    field<&AudioPreviewFrameArgs::frame_samples>("frameSamples", Presence::Optional),
    field<&AudioPreviewFrameArgs::frame_index>("frameIndex", Presence::Optional),
});
constexpr RecordDesc<AudioPreviewFrameArgs> kFrameDesc{"AudioPreviewFrameArgs", kFrameFields};
}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
// Declared in project_model for the same use as a plain record: codec_arg reads "args" through it.
ZELVANE_RECORD_CODEC(desktop::AudioPreviewFrameArgs, desktop::kFrameDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

// What the preview can do: all but a native device output.
struct AudioPreviewCapabilities {
  // These defaults are the answer itself: audio_preview_capabilities_json sets only the blockers
  // and the notes. A changed capability is changed here.
  bool probe_ready = false;
  bool single_clip_constant_rate = true;
  bool multi_clip = true;
  bool constant_retime = true;
  bool variable_retime = true;
  bool freeze_frame = true;
  bool pitch_preserving = true;
  // Goes together with the "native_device_output" entry in the blockers. If one changes, the other
  // has to follow.
  bool native_device_output = false;
  std::vector<std::string> blockers;
  std::string notes;
};

constexpr Field<AudioPreviewCapabilities> kCapabilityFields[] = {
    field<&AudioPreviewCapabilities::probe_ready>("probeReady", Presence::Required),
    field<&AudioPreviewCapabilities::single_clip_constant_rate>("singleClipConstantRate", Presence::Required),
    field<&AudioPreviewCapabilities::multi_clip>("multiClip", Presence::Required),
    field<&AudioPreviewCapabilities::constant_retime>("constantRetime", Presence::Required),
    field<&AudioPreviewCapabilities::variable_retime>("variableRetime", Presence::Required),
    field<&AudioPreviewCapabilities::freeze_frame>("freezeFrame", Presence::Required),
    field<&AudioPreviewCapabilities::pitch_preserving>("pitchPreserving", Presence::Required),
    field<&AudioPreviewCapabilities::native_device_output>("nativeDeviceOutput", Presence::Required),
    field<&AudioPreviewCapabilities::blockers>("blockers", Presence::Required),
    field<&AudioPreviewCapabilities::notes>("notes", Presence::Required),
};
constexpr RecordDesc<AudioPreviewCapabilities> kCapabilitiesDesc{"AudioPreviewCapabilities", kCapabilityFields};

// Writes an integer lowest byte first, whatever the machine's byte order. The caller must have
// sized `out` to hold at + sizeof(T) bytes, since nothing is grown or checked here. For example,
// 1024 as a 32-bit value becomes the bytes 00 04 00 00.
template <class T>
void put_le(std::vector<std::uint8_t>& out, std::size_t at, T value) {
  // Made unsigned so that the right shift brings in zeros. A negative value keeps its two's
  // complement bits: -1 as a 64-bit value is written as eight FF bytes.
  auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[at + i] = static_cast<std::uint8_t>(bits & 0xFF);
    // A type narrower than int is widened by the shift, and the cast brings it back to its own
    // width.
    bits = static_cast<decltype(bits)>(bits >> 8);
  }
}

// Packs a block into one binary answer: a fixed header, then the samples as 32-bit floats, all
// little-endian. A block with 2048 samples takes 36 + 2048 * 4 = 8228 bytes. The reader depends on
// these offsets, so moving a field breaks it.
std::vector<std::uint8_t> encode_block(const audio_preview::AudioPreviewBlock& block) {
  // Four 4-byte fields, two 8-byte fields and the 4-byte status: 16 + 16 + 4 = 36. That is a
  // multiple of 4, so the samples start at an offset aligned for floats.
  constexpr std::size_t kHeader = 36;
  std::vector<std::uint8_t> out(kHeader + block.samples.size() * sizeof(float));
  put_le<std::uint32_t>(out, 0, block.sample_rate);
  put_le<std::uint32_t>(out, 4, block.channels);
  put_le<std::uint32_t>(out, 8, block.frame_samples);
  put_le<std::uint32_t>(out, 12, block.clip_count);
  put_le<std::uint64_t>(out, 16, block.frame_index);
  // The only signed field of the header, so a reader must take these eight bytes as a signed
  // number.
  put_le<std::int64_t>(out, 24, block.media_time_ticks);
  put_le<std::uint32_t>(out, 32, block.status);
  // Here the floats already lie in memory in the byte order of the answer, so one copy replaces
  // the loop over the samples.
  if constexpr (std::endian::native == std::endian::little) {
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (!block.samples.empty()) std::memcpy(out.data() + kHeader, block.samples.data(), block.samples.size() * 4);
  } else {
    for (std::size_t i = 0; i < block.samples.size(); ++i) {
      // bit_cast takes the float's bit pattern. A plain conversion would turn 0.5 into 0.
      put_le<std::uint32_t>(out, kHeader + 4 * i, std::bit_cast<std::uint32_t>(block.samples[i]));
    }
  }
  return out;
}

}  // namespace

// The record is built on the first call and kept, since nothing in it depends on the state or on a
// project.
std::string audio_preview_capabilities_json() {
  // The audio output facility a native device output would use here: ALSA.
  static const AudioPreviewCapabilities kCapabilities{
      .blockers = {"native_device_output"},
      .notes =
          "Mixer: multi-clip + constant/variable retime + freeze-frame web-parity (video-only metadata) + soft-clip + "
          "streaming WSOLA maintainPitch (feature pitch-preserving). Blockers before probeNativeEngine: "
          "native_device_output (still Web Audio sink; optional feature native-device-output scaffolds "
          "play_mixed_buffer via ALSA but preview is not wired \xE2\x80\x94 blocker stays). pitch_preserving cleared "
          "(streaming TimeStretch live; N/A at \xE2\x89\x88"
          "1; curves stay varispeed). probe_ready stays false.",
  };
  return record_text(kCapabilitiesDesc, kCapabilities);
}

// Reads the arguments, settles the document, renders one block and answers with its bytes. The
// answer is raw, not JSON, so the samples do not have to be written as number text.
CommandAnswer audio_preview_frame(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto args = codec_arg<AudioPreviewFrameArgs>(context, "args");
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  const std::uint32_t frames = args->frame_samples.value_or(1024);
  // Checked before the document is resolved and before a buffer is sized, so an oversized request
  // is refused without rendering. The limit itself is allowed, and a count of 0 passes this check.
  if (frames > kMaxPreviewFrameSamples) {
    return CommandAnswer::rejected(
        fmt::format("frameSamples too large: {} (at most {})", frames, kMaxPreviewFrameSamples));
  }
  // Takes the stored preview state as well as the arguments. The resolved document must stay alive
  // through the rendering below, which works on the record, JSON and paths it points to.
  auto document = resolve_preview_document((*state)->preview, *args);
  if (!document) return CommandAnswer::rejected(std::move(document).error());
  const auto block =
      audio_preview::render_preview_audio(*document->project.record, *document->project.json, *document->media_paths,
                                          {args->media_time_ticks, args->frame_index.value_or(0), frames});
  return CommandAnswer::raw(encode_block(block));
}

// Needs neither state nor arguments, and answers with the fixed capability record, not with the
// progress of a running job.
CommandAnswer audio_preview_progress(CommandContext&) { return CommandAnswer::json(audio_preview_capabilities_json()); }

}  // namespace zelvane::desktop
