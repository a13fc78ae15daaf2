#pragma once
// The routed commands of the on-device runtime. Each reads its arguments,
// makes one call of the runtime (zelvane/local_ai/) with the state's
// record (local_ai_runtime) and answers its result; the runtime's messages
// are the answers' refusals.
//
//   get_gpu_info            sync, no state   {} -> GpuInfo (model_catalogue.h)
//   get_local_model_status  sync             {} -> [LocalModelStatus, ...]
//   list_saved_tts_voices   sync             {} -> [SavedTtsVoice, ...] (saved_voices.h)
//   save_tts_voice          sync             {name, engine, audioBase64, filename, transcript} -> SavedTtsVoice
//   delete_tts_voice        sync             {id} -> null
//   download_local_model    async            {modelId} -> "LABEL installed" (model_downloads.h)
//   download_flux_model     async            {} -> the same for flux_klein_4b
//   download_models         async            {} -> "Models installed successfully"
//   delete_local_model      async            {modelId} -> "LABEL removed" | "LABEL was not installed"
//                                            (model_removal.h)
//   cleanup_stale_download  async            {} -> null
//
// get_gpu_info asks the registered state's machine, or this computer's when
// no state is registered yet. The downloads run as jobs of
// AppState::model_downloads.

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

CommandAnswer get_gpu_info(CommandContext& context);
CommandAnswer get_local_model_status(CommandContext& context);
CommandAnswer list_saved_tts_voices(CommandContext& context);
CommandAnswer save_tts_voice(CommandContext& context);
CommandAnswer delete_tts_voice(CommandContext& context);
CommandAnswer download_local_model(CommandContext& context);
CommandAnswer download_flux_model(CommandContext& context);
CommandAnswer download_models(CommandContext& context);
CommandAnswer delete_local_model(CommandContext& context);
CommandAnswer cleanup_stale_download(CommandContext& context);

}  // namespace zelvane::desktop
