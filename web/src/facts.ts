// What the settings page shows of the core's facts about this computer and
// the local AI server: each fact under a name a person reads, its value in
// words. A fact the page has no name for reads as its key in words; nested
// records are left out (what they hold is shown on its own).

export type FactRow = [label: string, value: string];

const yesNo = (v: unknown) => (v ? "Yes" : "No");
const megabytes = (v: unknown) => {
  const mb = Number(v);
  if (!Number.isFinite(mb) || mb <= 0) return "None found";
  return mb >= 1000 ? `${(mb / 1000).toFixed(1)} GB` : `${mb} MB`;
};
const text = (empty: string) => (v: unknown) => (typeof v === "string" && v.trim() ? v : empty);

type Label = [string, (v: unknown) => string];

export const FACT_LABELS: Record<string, Label> = {
  // get_gpu_info
  vendor: ["Graphics maker", (v) => (v === "unknown" || !v ? "Not known" : String(v))],
  name: ["Graphics card", text("None found")],
  vram_mb: ["Graphics memory", megabytes],
  supports_image_high_tier: ["High-quality image generation", yesNo],
  supports_i2v: ["Video from a picture", yesNo],
  supports_tts_studio: ["Studio narration voice", yesNo],
  // get_image_gen_capability
  total_ram_mb: ["Memory", megabytes],
  min_ram_mb: ["Memory image generation needs", megabytes],
  local_available: ["Image generation on this computer", (v) => (v ? "Available" : "Not available")],
  models_installed: ["Models installed", yesNo],
  max_scene_width: ["Widest generated picture", (v) => `${Number(v)} pixels`],
  available: ["Available", yesNo],
  // get_server_status
  running: ["Running", yesNo],
  ready: ["Ready", yesNo],
  port: ["Port", (v) => String(v)],
  media_port: ["Media server port", (v) => String(v)],
  adapters_installed: ["Adapters installed", yesNo],
  text_model_cached: ["Text model downloaded", yesNo],
  text_model_loaded: ["Text model loaded", yesNo],
  model_dir: ["Models folder", text("Not chosen yet")],
};

// "supports_i2v" reads "Supports i2v": its words, the first capitalised.
export function keyInWords(key: string): string {
  const words = key.replace(/([a-z])([A-Z])/g, "$1 $2").replace(/[_-]+/g, " ").trim().toLowerCase();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

export function factRows(facts: Record<string, unknown>, skip: readonly string[] = []): FactRow[] {
  const rows: FactRow[] = [];
  for (const [key, value] of Object.entries(facts)) {
    if (skip.includes(key) || (value !== null && typeof value === "object")) continue;
    const label = FACT_LABELS[key];
    if (label) rows.push([label[0], label[1](value)]);
    else rows.push([keyInWords(key), typeof value === "boolean" ? yesNo(value) : value === null ? "None" : String(value)]);
  }
  return rows;
}
