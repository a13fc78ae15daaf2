// The core's routed commands, one member per row of its command table, in
// the table's order: the road, whether the command takes the application
// state, its argument keys in reading order and the kind of its answer.
//
// Written by `zelvane-dev catalogue --typescript`; do not edit. The test
// web_command_table fails when this file and the table differ: write it
// again with
//   build/release/tools/zelvane-dev/zelvane-dev catalogue --typescript > web/src/command-table.ts

export interface CommandTable {
  editor_apply_command: { road: "sync"; state: true; keys: ["args"]; answer: "json" };
  editor_undo: { road: "sync"; state: true; keys: ["args"]; answer: "json" };
  editor_redo: { road: "sync"; state: true; keys: ["args"]; answer: "json" };
  editor_evict_history: { road: "sync"; state: true; keys: ["args"]; answer: "json" };
  editor_resolve_placement: { road: "sync"; state: false; keys: ["args"]; answer: "json" };
  agent_dispatch_action: { road: "sync"; state: false; keys: ["args"]; answer: "json" };
  agent_repair_workflow: { road: "sync"; state: false; keys: ["payload"]; answer: "json" };
  agent_classify_mode: { road: "sync"; state: false; keys: ["text", "fromHintChip"]; answer: "json" };
  agent_validate_workflow: { road: "sync"; state: false; keys: ["workflow"]; answer: "json" };
  append_project_media_chunk: { road: "sync"; state: false; keys: []; answer: "json" };
  save_project_media_file: { road: "sync"; state: false; keys: ["projectId", "assetId", "fileName", "mimeType", "bytes", "metadata"]; answer: "json" };
  finalize_project_media_file: { road: "sync"; state: false; keys: ["projectId", "assetId", "fileName", "mimeType", "metadata"]; answer: "json" };
  load_project_media_index: { road: "sync"; state: false; keys: ["projectId"]; answer: "json" };
  read_project_media_file: { road: "sync"; state: false; keys: ["path"]; answer: "bytes" };
  remove_project_media_asset: { road: "sync"; state: false; keys: ["projectId", "assetId"]; answer: "json" };
  save_vlm_asset_index: { road: "sync"; state: false; keys: ["payload"]; answer: "json" };
  rename_vlm_asset_folder: { road: "sync"; state: false; keys: ["payload"]; answer: "json" };
  remove_vlm_asset_index: { road: "sync"; state: false; keys: ["projectId", "assetId"]; answer: "json" };
  reveal_in_folder: { road: "sync"; state: false; keys: ["path"]; answer: "json" };
  confirm_delete_project: { road: "sync"; state: false; keys: ["payload"]; answer: "json" };
  editor_preflight_before_execute: { road: "sync"; state: false; keys: ["args"]; answer: "json" };
  get_local_inference_settings: { road: "async"; state: true; keys: []; answer: "json" };
  set_local_tts: { road: "async"; state: true; keys: ["enabled"]; answer: "json" };
  set_local_image_gen: { road: "async"; state: true; keys: ["enabled"]; answer: "json" };
  set_prefer_on_device_ai: { road: "async"; state: true; keys: ["enabled"]; answer: "json" };
  set_default_tts_provider: { road: "async"; state: true; keys: ["provider"]; answer: "json" };
  audio_detect_silence: { road: "sync"; state: false; keys: ["args"]; answer: "json" };
  cv_detect_scene_changes: { road: "sync"; state: false; keys: ["args"]; answer: "json" };
  cv_infer_subject_crop: { road: "sync"; state: false; keys: ["args"]; answer: "json" };
  cv_detect_background: { road: "sync"; state: false; keys: ["args"]; answer: "json" };
  smart_autocut_ranges: { road: "sync"; state: false; keys: ["args"]; answer: "json" };
  multicam_sync_offsets: { road: "sync"; state: false; keys: ["args"]; answer: "json" };
  render_init: { road: "async"; state: true; keys: []; answer: "json" };
  render_frame: { road: "async"; state: false; keys: ["args"]; answer: "bytes" };
  execute_ffmpeg: { road: "async"; state: false; keys: ["payload"]; answer: "json" };
  write_temp_media: { road: "sync"; state: false; keys: ["bytes", "ext"]; answer: "json" };
  read_temp_media: { road: "sync"; state: false; keys: ["path"]; answer: "json" };
  resolve_media_paths: { road: "sync"; state: false; keys: ["paths", "mode"]; answer: "json" };
  toggle_proxies: { road: "sync"; state: false; keys: ["enabled"]; answer: "json" };
  generate_proxy: { road: "sync"; state: true; keys: ["sourcePath", "spec"]; answer: "json" };
  cancel_proxy_job: { road: "sync"; state: true; keys: ["jobId"]; answer: "json" };
  generate_proxies_for_project: { road: "sync"; state: true; keys: ["projectId", "spec"]; answer: "json" };
  audio_preview_frame: { road: "sync"; state: true; keys: ["args"]; answer: "bytes" };
  audio_preview_progress: { road: "sync"; state: false; keys: []; answer: "json" };
  cancel_audio_ml_job: { road: "sync"; state: true; keys: ["jobId"]; answer: "json" };
  apply_voice_changer: { road: "async"; state: true; keys: ["audioPath", "request", "outputPath"]; answer: "json" };
  set_stem_mix: { road: "async"; state: true; keys: ["stemsDir", "gains", "outputPath"]; answer: "json" };
  separate_stems: { road: "async"; state: true; keys: ["audioPath", "model"]; answer: "json" };
  isolate_voice: { road: "async"; state: true; keys: ["audioPath", "model"]; answer: "json" };
  export_file_open: { road: "sync"; state: true; keys: ["path"]; answer: "json" };
  export_file_write: { road: "sync"; state: true; keys: ["handle", "bytes", "position"]; answer: "json" };
  export_file_close: { road: "sync"; state: true; keys: ["handle"]; answer: "json" };
  export_file_exists: { road: "sync"; state: false; keys: ["path"]; answer: "json" };
  export_start: { road: "sync"; state: true; keys: ["args"]; answer: "json" };
  export_poll: { road: "sync"; state: true; keys: ["jobId"]; answer: "json" };
  export_cancel: { road: "sync"; state: true; keys: ["jobId"]; answer: "json" };
  enqueue_export: { road: "sync"; state: true; keys: ["args"]; answer: "json" };
  list_render_queue: { road: "sync"; state: true; keys: []; answer: "json" };
  cancel_render_job: { road: "sync"; state: true; keys: ["jobId"]; answer: "json" };
  clear_completed: { road: "sync"; state: true; keys: []; answer: "json" };
  generate_tts: { road: "async"; state: true; keys: ["text", "voiceInstruction", "durationSeconds", "engine", "voice", "speed", "savedVoiceId"]; answer: "json" };
  fetch_media: { road: "async"; state: true; keys: ["source", "query", "count", "mediaType"]; answer: "json" };
  ddg_search: { road: "async"; state: false; keys: ["query", "count"]; answer: "json" };
  download_media: { road: "async"; state: false; keys: ["url"]; answer: "json" };
  generative_dispatch_job: { road: "async"; state: false; keys: ["jobType", "params"]; answer: "json" };
  get_gpu_info: { road: "sync"; state: false; keys: []; answer: "json" };
  get_local_model_status: { road: "sync"; state: true; keys: []; answer: "json" };
  list_saved_tts_voices: { road: "sync"; state: true; keys: []; answer: "json" };
  save_tts_voice: { road: "sync"; state: true; keys: ["name", "engine", "audioBase64", "filename", "transcript"]; answer: "json" };
  delete_tts_voice: { road: "sync"; state: true; keys: ["id"]; answer: "json" };
  get_api_keys: { road: "async"; state: true; keys: []; answer: "json" };
  save_api_key: { road: "async"; state: true; keys: ["service", "key"]; answer: "json" };
  delete_api_key: { road: "async"; state: true; keys: ["service"]; answer: "json" };
  get_generative_providers: { road: "async"; state: true; keys: []; answer: "json" };
  generate_t2v_production: { road: "async"; state: true; keys: ["prompt", "durationSeconds", "resolution"]; answer: "json" };
  generate_i2v_production: { road: "async"; state: true; keys: ["prompt", "imageBase64", "durationSeconds", "resolution"]; answer: "json" };
  generate_t2i_production: { road: "async"; state: true; keys: ["prompt", "width", "height"]; answer: "json" };
  start_production: { road: "async"; state: true; keys: ["projectId", "style", "payload"]; answer: "json" };
  poll_production: { road: "async"; state: true; keys: ["jobId"]; answer: "json" };
  update_production_status: { road: "async"; state: true; keys: ["jobId", "stage", "progress", "scenes", "error"]; answer: "json" };
  start_oauth_google: { road: "async"; state: false; keys: ["clientId", "scope"]; answer: "json" };
  start_oauth_apple: { road: "async"; state: false; keys: ["clientId", "scope"]; answer: "json" };
  download_local_model: { road: "async"; state: true; keys: ["modelId"]; answer: "json" };
  download_flux_model: { road: "async"; state: true; keys: []; answer: "json" };
  download_models: { road: "async"; state: true; keys: []; answer: "json" };
  delete_local_model: { road: "async"; state: true; keys: ["modelId"]; answer: "json" };
  cleanup_stale_download: { road: "async"; state: true; keys: []; answer: "json" };
  get_local_services: { road: "sync"; state: true; keys: []; answer: "json" };
  get_image_gen_capability: { road: "sync"; state: true; keys: []; answer: "json" };
  check_server_health: { road: "async"; state: true; keys: []; answer: "json" };
  get_server_status: { road: "async"; state: true; keys: []; answer: "json" };
  check_models_installed: { road: "async"; state: true; keys: []; answer: "json" };
  start_inference_server: { road: "async"; state: true; keys: []; answer: "json" };
  chat: { road: "async"; state: true; keys: ["payload"]; answer: "json" };
  generate_script: { road: "async"; state: true; keys: ["payload"]; answer: "json" };
  embed: { road: "async"; state: true; keys: ["payload"]; answer: "json" };
  analyze: { road: "async"; state: true; keys: ["payload"]; answer: "json" };
  transcribe_audio: { road: "async"; state: true; keys: ["audioPath", "language", "wordTimestamps"]; answer: "json" };
  list_tts_engines: { road: "async"; state: true; keys: []; answer: "json" };
  generate_tts_segments: { road: "async"; state: true; keys: ["lines", "engine", "voice", "speed", "gapSeconds", "savedVoiceId"]; answer: "json" };
  generate_image: { road: "async"; state: true; keys: ["prompt", "characterImageBase64", "width", "height", "anchorStrength"]; answer: "json" };
  generate_music_local: { road: "async"; state: true; keys: ["prompt", "durationSeconds"]; answer: "json" };
  generate_video_local: { road: "async"; state: true; keys: ["prompt", "durationSeconds", "imageBase64"]; answer: "json" };
  upscale_local: { road: "async"; state: true; keys: ["inputPath", "scale", "kind"]; answer: "json" };
  generate_canvas_animate: { road: "async"; state: true; keys: ["preset", "width", "height", "durationSeconds", "fps", "backgroundColor", "sceneExit", "layers"]; answer: "json" };
}
