#pragma once
// The cloud commands: each reads its arguments, takes what it needs of the
// application state (a stored key, the narration settings) and makes one
// call of the cloud services library, whose headers give the requests,
// answers and messages.
//
//   fetch_media     async; (state) {source, query, count u32, mediaType}  stock_media.h
//   ddg_search      async; {query, count u32}                              web_image_search.h
//   download_media  async; {url}                                           media_download.h
//   generate_tts    async; (state) {text, voiceInstruction, durationSeconds f32,
//                   engine?, voice?, speed? f32, savedVoiceId?}            narration.h
//
// Keys and settings are copied under the configuration lock, which is
// released before any request. Thread-safe.

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {
class CommandContext;

CommandAnswer fetch_media(CommandContext& context);
CommandAnswer ddg_search(CommandContext& context);
CommandAnswer download_media(CommandContext& context);
CommandAnswer generate_tts(CommandContext& context);

}  // namespace zelvane::desktop
