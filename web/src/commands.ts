// The page–core boundary: the routed commands the pages call, each with the
// types of its arguments and of its answer, over the core's own table
// (command-table.ts, written from the core's command table). `invoke` takes
// only the table's names; a command declared here must be a row of the table
// and may name only the keys its row lists, else this file does not compile.
// A row declared nowhere here still takes only its own keys (any values) and
// answers unknown JSON, or an ArrayBuffer when the table says bytes.
//
// Answers are the core's shapes as its writers give them; members written
// only at times are optional, members written as null carry `| null`.
import type { CommandTable } from "./command-table";
import type { PlannedAction } from "./planned";
import type { EditorCommand, Project } from "./project";

export type CommandName = keyof CommandTable;
export type ArgKey<N extends CommandName> = CommandTable[N]["keys"][number];

// A raw binary body: the chunked upload's octets.
export type RawBody = ArrayBuffer | ArrayBufferView;
// No arguments: `{}` or nothing.
export type NoArgs = Record<string, never>;

// ---- records of the answers ---------------------------------------------------

export interface EditorSelection {
  selectedElements: { elementId: string; trackId: string }[];
  [member: string]: unknown;
}

// editor_apply_command: the edited project, with the history's flags.
export interface EditAnswer {
  project: Project;
  selection?: EditorSelection;
  createdSceneId?: string;
  canUndo: boolean;
  canRedo: boolean;
}

// editor_undo and editor_redo.
export interface HistoryAnswer {
  project: Project;
  canUndo: boolean;
  canRedo: boolean;
}

// One entry of the project media index (load_project_media_index, in name
// order): the stored file's facts, optional ones (mimeType, duration, width…)
// only when known.
export interface MediaIndexEntry {
  id: string;
  name: string;
  type: string;
  localPath: string;
  size?: number;
  lastModified?: number;
  mimeType?: string;
  duration?: number;
  [field: string]: unknown;
}

export interface Fps {
  numerator: number;
  denominator: number;
}

// The export settings; the core fills what the page leaves out.
export interface ExportConfig {
  width: number;
  height: number;
  fps: Fps;
  format: string;
  quality: string;
  videoCodec?: string | null;
  exportWithAudio?: boolean;
  audioWavPath?: string | null;
  hdr?: string;
  masterDisplay?: string | null;
  maxCll?: number | null;
  maxFall?: number | null;
  alpha?: boolean;
  rateControl?: string;
  bitrateKbps?: number | null;
  crf?: number | null;
  maxrateKbps?: number | null;
  bufsizeKbps?: number | null;
}

// A render-queue job as list_render_queue lists it and "render-queue:update"
// carries it; progress runs from 0 to 1.
export interface RenderJob {
  id: string;
  label: string | null;
  sceneId: string | null;
  config: ExportConfig;
  outputPath: string;
  status: "queued" | "running" | "done" | "failed" | "canceled";
  progress: number;
  frameIndex: number;
  frameTotal: number;
  bytesWritten: number | null;
  error: string | null;
  pipelineNote: string | null;
  enqueuedAt: number;
  startedAt: number | null;
  finishedAt: number | null;
}

export interface ChatMode {
  mode: string;
  contextMode: string;
  intent: string;
}

// A step of an assistant workflow.
export interface WorkflowStep {
  id: string;
  type: string;
  parameters?: Record<string, unknown>;
  label?: string | null;
  dependsOn?: string[];
}

export interface WorkflowIssue {
  stepIndex: number;
  stepId: string | null;
  code: string;
  message: string;
}

export interface WorkflowCheck {
  ok: boolean;
  steps: WorkflowStep[];
  issues: WorkflowIssue[];
}

export interface DispatchResult {
  ok: boolean;
  code: string;
  message?: string;
  planned?: PlannedAction;
}

export interface InferenceSettings {
  default_tts_provider: string;
  local_image_gen_enabled: boolean;
  local_tts_enabled: boolean;
  prefer_on_device_ai: boolean;
}

export interface ModelStatus {
  model_id: string;
  installed: boolean;
  download_size_mb: number;
  supported: boolean;
  requirement_label: string;
}

export interface GpuInfo {
  vendor: string;
  name: string;
  vram_mb: number;
  supports_image_high_tier: boolean;
  supports_i2v: boolean;
  supports_tts_studio: boolean;
}

export type Facts = Record<string, unknown>;

export interface OAuthCodeResult {
  code: string;
  state: string;
  redirect_uri: string;
  code_verifier: string | null;
}

export interface GeneratedScript {
  script: string;
  source: string | null;
}

export interface Narration {
  data: string;
  content_type: string;
  duration_seconds: number;
  segments: unknown[];
  engine: string;
}

export interface StockMediaResult {
  url: string;
  thumbnail_url: string | null;
  source: string;
  media_type: string;
  duration: number | null;
  width: number;
  height: number;
}

export interface ProductionStatus {
  job_id: string;
  stage: string;
  progress: number | null;
  error: string | null;
}

// ---- records of the arguments -------------------------------------------------

// The preview's source: the project and the media paths travel only when
// their revision changed since the core last had them.
export interface PreviewSource {
  projectId?: string;
  project?: Project;
  projectRevision?: number;
  mediaPaths?: Record<string, string>;
  mediaPathsRevision?: number;
}

export interface RenderFrameArgs extends PreviewSource {
  mediaTimeTicks: number;
  forcePixels?: boolean;
}

export interface AudioPreviewFrameArgs extends PreviewSource {
  mediaTimeTicks: number;
  frameIndex?: number;
  frameSamples?: number;
}

export interface EnqueueJobSpec {
  project: Project;
  config: ExportConfig;
  outputPath: string;
  mediaPaths?: Record<string, string>;
  includeAudio?: boolean;
  sceneId?: string;
  audioWavPath?: string;
  label?: string;
}

export interface UploadTarget {
  projectId: string;
  assetId: string;
  fileName: string;
  mimeType: string;
  metadata?: MediaIndexEntry;
}

// The chunked upload's request headers, values percent-encoded.
export interface ChunkHeaders {
  "x-zelvane-project-id": string;
  "x-zelvane-asset-id": string;
  "x-zelvane-file-name": string;
  "x-zelvane-mime-type"?: string;
  "x-zelvane-first-chunk"?: string;
}

export interface DispatchContext {
  selectedElementId?: string;
  selectedTrackId?: string;
  playheadTimeTicks: number;
}

// ---- the commands -------------------------------------------------------------

export interface Signatures {
  // The project and its history.
  editor_apply_command: { args: { args: { project: Project; command: EditorCommand; skipHistory?: boolean } }; answer: EditAnswer };
  editor_undo: { args: { args: { projectId: string } }; answer: HistoryAnswer };
  editor_redo: { args: { args: { projectId: string } }; answer: HistoryAnswer };
  editor_evict_history: { args: { args: { projectId: string } }; answer: boolean };

  // The preview.
  render_init: { args: NoArgs; answer: null };
  render_frame: { args: { args: RenderFrameArgs }; answer: ArrayBuffer };
  audio_preview_frame: { args: { args: AudioPreviewFrameArgs }; answer: ArrayBuffer };

  // Export through the render queue: enqueue_export answers the new jobs' ids.
  enqueue_export: { args: { args: { jobs: EnqueueJobSpec[] } }; answer: string[] };
  list_render_queue: { args: NoArgs; answer: RenderJob[] };
  cancel_render_job: { args: { jobId: string }; answer: boolean };
  clear_completed: { args: NoArgs; answer: number };

  // The project media store: the stored file's path for an upload.
  append_project_media_chunk: { args: RawBody; headers: ChunkHeaders; answer: string };
  finalize_project_media_file: { args: UploadTarget; answer: string };
  load_project_media_index: { args: { projectId: string }; answer: MediaIndexEntry[] };
  remove_project_media_asset: { args: { projectId: string; assetId: string }; answer: null };
  confirm_delete_project: { args: { payload: { title: string; message: string } }; answer: boolean };

  // The assistant.
  agent_classify_mode: { args: { text: string; fromHintChip: boolean }; answer: ChatMode };
  agent_repair_workflow: {
    args: { payload: { workflow: unknown; message: string; context: Record<string, unknown> } };
    answer: unknown;
  };
  agent_validate_workflow: { args: { workflow: WorkflowStep[] }; answer: WorkflowCheck };
  agent_dispatch_action: {
    args: { args: { actionType: string; parameters?: Record<string, unknown>; context: DispatchContext } };
    answer: DispatchResult;
  };

  // Settings and the on-device AI.
  get_local_inference_settings: { args: NoArgs; answer: InferenceSettings };
  set_local_tts: { args: { enabled: boolean }; answer: null };
  set_local_image_gen: { args: { enabled: boolean }; answer: null };
  set_prefer_on_device_ai: { args: { enabled: boolean }; answer: null };
  set_default_tts_provider: { args: { provider: string }; answer: null };
  get_local_model_status: { args: NoArgs; answer: ModelStatus[] };
  get_gpu_info: { args: NoArgs; answer: GpuInfo };
  get_image_gen_capability: { args: NoArgs; answer: Facts };
  get_server_status: { args: NoArgs; answer: Facts };
  download_local_model: { args: { modelId: string }; answer: string };
  delete_local_model: { args: { modelId: string }; answer: string };
  start_inference_server: { args: NoArgs; answer: true };

  // Service keys, providers and sign-in.
  get_api_keys: { args: NoArgs; answer: Record<string, boolean> };
  save_api_key: { args: { service: string; key: string }; answer: null };
  delete_api_key: { args: { service: string }; answer: null };
  get_generative_providers: { args: NoArgs; answer: { fal: boolean; local: boolean } };
  start_oauth_google: { args: { clientId: string; scope?: string }; answer: OAuthCodeResult };
  start_oauth_apple: { args: { clientId: string; scope?: string }; answer: OAuthCodeResult };

  // Long-form production.
  generate_script: {
    args: { payload: { topic: string; tone?: string; duration?: string; [member: string]: unknown } };
    answer: GeneratedScript;
  };
  generate_tts_segments: {
    args: { lines: string[]; engine?: string; voice?: string; speed?: number; gapSeconds?: number; savedVoiceId?: string };
    answer: Narration;
  };
  fetch_media: { args: { source: string; query: string; count: number; mediaType: string }; answer: StockMediaResult[] };
  start_production: { args: { projectId: string; style: string; payload: Record<string, unknown> }; answer: ProductionStatus };
  poll_production: { args: { jobId: string }; answer: ProductionStatus };
}

// The events the pages listen to, with their payloads.
export interface CoreEvents {
  "render-queue:update": RenderJob;
  "local-model-download:progress": { model_id: string; percent: number };
}

// The shell's own operations the pages call (not routed commands).
export interface ShellOperations {
  "plugin:dialog|open": { args: { options: { multiple?: boolean; title?: string } }; answer: string | string[] | null };
  "plugin:dialog|save": { args: { options: { title?: string; defaultPath?: string } }; answer: string | null };
}

// ---- what invoke takes ----------------------------------------------------------

type Undeclared<N extends CommandName> = {
  args: { [K in ArgKey<N>]?: unknown };
  answer: CommandTable[N]["answer"] extends "bytes" ? ArrayBuffer : unknown;
};
type SignatureOf<N extends CommandName> = N extends keyof Signatures ? Signatures[N] : Undeclared<N>;

export type ArgsOf<N extends CommandName> = SignatureOf<N>["args"];
export type AnswerOf<N extends CommandName> = SignatureOf<N>["answer"];

// What follows the name in a call: the raw body and its headers, or the
// arguments (left out when every one is optional).
export type InvokeRest<N extends CommandName> = N extends CommandName
  ? SignatureOf<N> extends { headers: infer H }
    ? [body: RawBody, options: { headers: H }]
    : {} extends ArgsOf<N>
      ? [args?: ArgsOf<N>]
      : [args: ArgsOf<N>]
  : never;

// ---- checks of this file against the table ----------------------------------------
// Each resolves to "ok", or names what is wrong in the compiler's message.

type Declared = keyof Signatures;
type Routed = Declared & CommandName;
type NotRouted = Exclude<Declared, CommandName>;
type StrayKeys = {
  [N in Routed]: Signatures[N]["args"] extends RawBody
    ? never
    : string extends keyof Signatures[N]["args"]
      ? never
      : `${N}: ${Exclude<keyof Signatures[N]["args"], ArgKey<N>> & string}`;
}[Routed];
type WrongAnswerKind = {
  [N in Routed]: CommandTable[N]["answer"] extends "bytes"
    ? Signatures[N]["answer"] extends ArrayBuffer ? never : N
    : Signatures[N]["answer"] extends ArrayBuffer ? N : never;
}[Routed];
type BodyWithKeys = { [N in Routed]: Signatures[N]["args"] extends RawBody ? ([ArgKey<N>] extends [never] ? never : N) : never }[Routed];
type Ok<T extends "ok"> = T;
type Check<T> = [T] extends [never] ? "ok" : T;
export type BoundaryChecks = [
  Ok<Check<NotRouted>>,
  Ok<Check<StrayKeys>>,
  Ok<Check<WrongAnswerKind>>,
  Ok<Check<BodyWithKeys>>,
];
