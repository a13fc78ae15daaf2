import { useEffect, useRef, useState } from "preact/hooks";
import type { AudioPreviewFrameArgs, PreviewSource, RenderFrameArgs } from "../commands";
import { attempt, errorText, invoke } from "../invoke";
import { TICKS_PER_SECOND, type Project } from "../project";
import { FrameSchedule, frameToShow, type PlaybackStats } from "./playback";
import { readAudioBlock, readPreviewFrame } from "./preview";

export interface FrameSource {
  projectId: string;
  project: Project;
  projectRevision: number;
  mediaPaths: Record<string, string>;
  mediaPathsRevision: number;
}

const AUDIO_BLOCK = 4096;
// How far ahead of the clock sound is mixed, and how long after Play the
// clock starts (the first blocks and frames are on their way meanwhile).
const AUDIO_AHEAD_S = 0.6;
const START_DELAY_S = 0.15;
// How often a playing viewer tells the editor where it is.
const REPORT_MS = 100;

const RESEND = /resend (project|mediaPaths)$/;

// The preview's source as one call sends it: the project and the media paths
// only when the core does not hold their revisions yet.
class SourceSender {
  private sent = { project: -1, paths: -1 };
  constructor(private readonly source: { current: FrameSource }) {}

  args(): PreviewSource & { revisions: { project: number; paths: number } } {
    const s = this.source.current;
    const out: PreviewSource & { revisions: { project: number; paths: number } } = {
      projectId: s.projectId, projectRevision: s.projectRevision, mediaPathsRevision: s.mediaPathsRevision,
      revisions: { project: s.projectRevision, paths: s.mediaPathsRevision },
    };
    if (this.sent.project !== s.projectRevision) out.project = s.project;
    if (this.sent.paths !== s.mediaPathsRevision) out.mediaPaths = s.mediaPaths;
    return out;
  }

  delivered(revisions: { project: number; paths: number }) {
    this.sent = revisions;
  }

  // The core's caches hold another revision (another preview or an export's
  // mixdown sent its own): the next call sends everything.
  forget() {
    this.sent = { project: -1, paths: -1 };
  }
}

// One frame from the core at the viewer's size; `undefined` pixels when it is
// the frame the core sent last.
async function fetchFrame(sender: SourceSender, time: number, size: { width: number; height: number }) {
  for (let attemptNo = 0; ; attemptNo++) {
    const { revisions, ...source } = sender.args();
    const args: RenderFrameArgs = { ...source, mediaTimeTicks: Math.round(time), width: size.width, height: size.height };
    try {
      const answer = await invoke("render_frame", { args });
      sender.delivered(revisions);
      return readPreviewFrame(answer);
    } catch (e) {
      if (attemptNo === 0 && RESEND.test(errorText(e))) {
        sender.forget();
        continue;
      }
      throw e;
    }
  }
}

// The size frames are asked for at: the canvas's box on screen in device
// pixels, with the project's shape, never above the project's canvas.
function viewSize(canvas: HTMLCanvasElement | null, project: Project): { width: number; height: number } {
  const { width: cw, height: ch } = project.settings.canvasSize;
  const box = canvas?.getBoundingClientRect();
  const ratio = typeof devicePixelRatio === "number" && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const boxW = box && box.width > 0 ? box.width * ratio : 640;
  const boxH = box && box.height > 0 ? box.height * ratio : 360;
  const scale = Math.min(1, boxW / Math.max(1, cw), boxH / Math.max(1, ch));
  return { width: Math.max(1, Math.round(cw * scale)), height: Math.max(1, Math.round(ch * scale)) };
}

type Shown = { time: number; width: number; height: number; pixels: Uint8ClampedArray<ArrayBuffer> };

// The preview: frames drawn by the core at the viewer's size onto a canvas.
// Paused, the frame at the playhead (the newest asked for wins); playing, the
// clock runs from Play (the sound's clock when there is sound to play),
// frames are asked for ahead of it and late ones are dropped. The counts of
// frames shown and dropped in the current playback are on the element
// (data-frames-shown, data-frames-dropped), and whether it plays
// (data-playing).
export function Viewer(props: {
  source: FrameSource;
  time: number;
  seek: number;
  playing: boolean;
  fps: number;
  end: number;
  onTime(t: number): void;
  onEnded(): void;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const [error, setError] = useState<string>();
  const ready = useRef<Promise<boolean>>();
  const source = useRef(props.source);
  source.current = props.source;
  const sender = useRef(new SourceSender(source));
  const still = useRef<{ busy: boolean; next?: number }>({ busy: false });
  const lastPixels = useRef<Shown>();
  const live = useRef(props);
  live.current = props;

  function init(): Promise<boolean> {
    if (!ready.current) {
      ready.current = attempt("render_init").then((r) => {
        if (!r.ok) setError(r.error);
        return r.ok;
      });
    }
    return ready.current;
  }

  function paint(frame: Shown) {
    const c = canvas.current;
    if (!c) return;
    if (c.width !== frame.width || c.height !== frame.height) {
      c.width = frame.width;
      c.height = frame.height;
    }
    c.getContext("2d")?.putImageData(new ImageData(frame.pixels, frame.width, frame.height), 0, 0);
  }

  // A frame answer as something to show: its own pixels, or the last ones
  // when the core answered "as before".
  function shownOf(time: number, frame: ReturnType<typeof readPreviewFrame>): Shown | undefined {
    if (frame.pixels) {
      const shown = { time, width: frame.width, height: frame.height, pixels: frame.pixels };
      lastPixels.current = shown;
      return shown;
    }
    return lastPixels.current ? { ...lastPixels.current, time } : undefined;
  }

  // The frame at a paused playhead.
  async function drawStill(t: number) {
    const state = still.current;
    if (state.busy) {
      state.next = t;
      return;
    }
    state.busy = true;
    try {
      if (!(await init())) return;
      const frame = await fetchFrame(sender.current, t, viewSize(canvas.current, source.current.project));
      const shown = shownOf(t, frame);
      if (shown && !live.current.playing) paint(shown);
      setError(undefined);
    } catch (e) {
      setError(errorText(e));
    } finally {
      state.busy = false;
      if (state.next !== undefined) {
        const next = state.next;
        state.next = undefined;
        void drawStill(next);
      }
    }
  }

  useEffect(() => {
    if (!props.playing) void drawStill(props.time);
  }, [props.time, props.source.projectRevision, props.source.mediaPathsRevision, props.playing]);

  useEffect(() => {
    if (!props.playing) return;
    const from = props.time >= props.end ? 0 : props.time;
    return play(from);
  }, [props.playing, props.seek]);

  function play(from: number): () => void {
    let stopped = false;
    const stats: PlaybackStats = { shown: 0, dropped: 0 };
    const el = box.current;
    const publish = () => {
      if (!el) return;
      el.dataset.framesShown = String(stats.shown);
      el.dataset.framesDropped = String(stats.dropped);
    };
    publish();
    if (el) el.dataset.playing = "1";
    const frameTicks = TICKS_PER_SECOND / Math.max(1, live.current.fps);
    const schedule = new FrameSchedule(frameTicks, live.current.end);
    const sound = startSound(source, from);
    const startedAt = performance.now() + START_DELAY_S * 1000;
    // The clock: the sound's while it runs, else the page's.
    const clock = () => {
      const heard = sound.clock();
      const t = heard ?? from + (performance.now() - startedAt) * 1000;
      return Math.max(from, t);
    };
    let waiting: Shown[] = [];
    let reportedAt = 0;
    let raf = 0;
    const size = viewSize(canvas.current, source.current.project);

    async function ask(t: number) {
      const askedAt = clock();
      try {
        if (!(await init())) return;
        const frame = await fetchFrame(sender.current, t, size);
        if (stopped) return;
        const shown = shownOf(t, frame);
        if (!shown) return;
        if (schedule.late(t, clock())) {
          stats.dropped += 1;
          return;
        }
        waiting = [...waiting, shown].sort((a, b) => a.time - b.time);
      } catch (e) {
        if (!stopped) setError(errorText(e));
      } finally {
        schedule.answered(clock() - askedAt);
        if (!stopped) fill();
      }
    }

    function fill() {
      for (;;) {
        const t = schedule.next(clock());
        if (t === undefined) return;
        void ask(t);
      }
    }

    function tick() {
      if (stopped) return;
      const now = clock();
      const { show, dropped, rest } = frameToShow(waiting, now);
      stats.dropped += dropped.length;
      waiting = rest;
      if (show) {
        paint(show);
        stats.shown += 1;
      }
      publish();
      if (now >= live.current.end) {
        live.current.onTime(live.current.end);
        live.current.onEnded();
        return;
      }
      const wall = performance.now();
      if (wall - reportedAt >= REPORT_MS) {
        reportedAt = wall;
        live.current.onTime(now);
      }
      fill();
      raf = requestAnimationFrame(tick);
    }

    fill();
    raf = requestAnimationFrame(tick);
    return () => {
      stopped = true;
      cancelAnimationFrame(raf);
      sound.stop();
      publish();
      if (el) el.dataset.playing = "0";
    };
  }

  return (
    <div class="viewer" ref={box} data-frames-shown="0" data-frames-dropped="0" data-playing="0">
      <canvas ref={canvas} width={640} height={360} aria-label="Preview" />
      {error ? <p class="viewer-error">{error}</p> : null}
    </div>
  );
}

// Preview sound: blocks mixed by the core, each queued on Web Audio at its
// own time from Play, mixed up to AUDIO_AHEAD_S ahead. Its clock is the
// audio device's while the context runs. A block the core cannot deliver
// ends the sound, not the playback.
function startSound(source: { current: FrameSource }, from: number): { clock(): number | undefined; stop(): void } {
  let context: AudioContext | undefined;
  try {
    context = new AudioContext();
  } catch {
    return { clock: () => undefined, stop: () => {} };
  }
  const ctx = context;
  const sender = new SourceSender(source);
  const startAt = ctx.currentTime + START_DELAY_S;
  let stopped = false;
  let index = 0;
  let mixed = from; // media time of the next block
  let timer = 0;

  async function block(): Promise<boolean> {
    const { revisions, ...rest } = sender.args();
    const args: AudioPreviewFrameArgs = { ...rest, frameIndex: index, frameSamples: AUDIO_BLOCK, mediaTimeTicks: Math.round(mixed) };
    let buffer: ArrayBuffer;
    try {
      buffer = await invoke("audio_preview_frame", { args });
      sender.delivered(revisions);
    } catch (e) {
      if (!RESEND.test(errorText(e))) return false;
      sender.forget();
      return true;
    }
    const got = readAudioBlock(buffer);
    const channels = Math.max(1, got.channels);
    const frames = Math.floor(got.samples.length / channels);
    if (stopped || frames === 0) return false;
    const rate = got.sampleRate || 44100;
    const audio = ctx.createBuffer(channels, frames, rate);
    for (let ch = 0; ch < channels; ch++) {
      const data = audio.getChannelData(ch);
      for (let i = 0; i < frames; i++) data[i] = got.samples[i * channels + ch];
    }
    const when = startAt + (mixed - from) / TICKS_PER_SECOND;
    const node = ctx.createBufferSource();
    node.buffer = audio;
    node.connect(ctx.destination);
    // A block whose time has passed plays from where the clock is.
    const late = ctx.currentTime - when;
    if (late < audio.duration) node.start(Math.max(when, ctx.currentTime), Math.max(0, late));
    mixed += (frames / rate) * TICKS_PER_SECOND;
    index += 1;
    return true;
  }

  async function pump() {
    while (!stopped && startAt + (mixed - from) / TICKS_PER_SECOND - ctx.currentTime < AUDIO_AHEAD_S) {
      if (!(await block())) return;
    }
    if (!stopped) timer = window.setTimeout(() => void pump(), 100);
  }
  void pump();
  // A context that says it runs while its time stands still (no device to
  // play on) gives up the clock for good.
  const wall0 = performance.now();
  const ctx0 = ctx.currentTime;
  let stalled = false;
  const heard = () => {
    if (stalled || ctx.state !== "running") return undefined;
    const wall = (performance.now() - wall0) / 1000;
    if (wall > 0.5 && ctx.currentTime - ctx0 < wall / 2) {
      stalled = true;
      return undefined;
    }
    return from + (ctx.currentTime - startAt) * TICKS_PER_SECOND;
  };
  return {
    clock: heard,
    stop: () => {
      stopped = true;
      window.clearTimeout(timer);
      void ctx.close();
    },
  };
}
