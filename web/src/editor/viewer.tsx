import { useEffect, useRef, useState } from "preact/hooks";
import type { RenderFrameArgs } from "../commands";
import { attempt, errorText, invoke } from "../invoke";
import { TICKS_PER_SECOND, type Project } from "../project";
import { readAudioBlock, readPreviewFrame } from "./preview";

export interface FrameSource {
  projectId: string;
  project: Project;
  projectRevision: number;
  mediaPaths: Record<string, string>;
  mediaPathsRevision: number;
}

const AUDIO_BLOCK = 4096;

// The preview: frames drawn by the core onto a canvas. The project and the
// media paths travel only when their revision changed since the last frame.
export function Viewer(props: { source: FrameSource; time: number; playing: boolean; fps: number; onTime(t: number): void; end: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [error, setError] = useState<string>();
  const ready = useRef<Promise<boolean>>();
  const sent = useRef<{ project: number; paths: number }>({ project: -1, paths: -1 });
  const inFlight = useRef(false);
  const pending = useRef<number | undefined>();
  const source = useRef(props.source);
  source.current = props.source;

  function init(): Promise<boolean> {
    if (!ready.current) {
      ready.current = attempt("render_init").then((r) => {
        if (!r.ok) setError(r.error);
        return r.ok;
      });
    }
    return ready.current;
  }

  async function draw(t: number) {
    if (inFlight.current) {
      pending.current = t;
      return;
    }
    inFlight.current = true;
    try {
      if (!(await init())) return;
      const s = source.current;
      const args: RenderFrameArgs = {
        mediaTimeTicks: Math.round(t),
        projectId: s.projectId,
        projectRevision: s.projectRevision,
        mediaPathsRevision: s.mediaPathsRevision,
      };
      if (sent.current.project !== s.projectRevision) args.project = s.project;
      if (sent.current.paths !== s.mediaPathsRevision) args.mediaPaths = s.mediaPaths;
      const answer = await invoke("render_frame", { args });
      sent.current = { project: s.projectRevision, paths: s.mediaPathsRevision };
      const frame = readPreviewFrame(answer);
      const c = canvas.current;
      if (frame.pixels && c) {
        if (c.width !== frame.width || c.height !== frame.height) {
          c.width = frame.width;
          c.height = frame.height;
        }
        c.getContext("2d")?.putImageData(new ImageData(frame.pixels, frame.width, frame.height), 0, 0);
      }
      setError(undefined);
    } catch (e) {
      const text = errorText(e);
      // The caches hold another revision (an export's mixdown sent its own):
      // draw again with everything.
      if (/resend (project|mediaPaths)$/.test(text) && sent.current.project !== -1) {
        sent.current = { project: -1, paths: -1 };
        pending.current ??= t;
      } else {
        setError(text);
      }
    } finally {
      inFlight.current = false;
      if (pending.current !== undefined) {
        const next = pending.current;
        pending.current = undefined;
        void draw(next);
      }
    }
  }

  useEffect(() => {
    void draw(props.time);
  }, [props.time, props.source.projectRevision, props.source.mediaPathsRevision]);

  // Playback at the project rate; the clock is the page's, frames that are
  // not ready in time are skipped.
  useEffect(() => {
    if (!props.playing) return;
    const startAt = performance.now();
    const from = props.time >= props.end ? 0 : props.time;
    const frameMs = 1000 / Math.max(1, props.fps);
    const timer = window.setInterval(() => {
      const t = from + (performance.now() - startAt) * 1000;
      props.onTime(Math.min(t, props.end));
    }, frameMs);
    const stopAudio = playAudio(source, from);
    return () => {
      window.clearInterval(timer);
      stopAudio();
    };
  }, [props.playing]);

  return (
    <div class="viewer">
      <canvas ref={canvas} width={1920} height={1080} aria-label="Preview" />
      {error ? <p class="viewer-error">{error}</p> : null}
    </div>
  );
}

// Preview sound: blocks mixed by the core, queued on Web Audio one after the
// other. A block the core cannot deliver ends the sound, not the playback.
function playAudio(source: { current: FrameSource }, from: number): () => void {
  let stopped = false;
  let context: AudioContext | undefined;
  try {
    context = new AudioContext();
  } catch {
    return () => {};
  }
  const ctx = context;
  let next = ctx.currentTime + 0.1;
  let index = 0;
  let t = from;
  async function pump() {
    while (!stopped && next - ctx.currentTime < 0.5) {
      const s = source.current;
      let buffer: ArrayBuffer;
      try {
        buffer = await invoke("audio_preview_frame", {
          args: {
            projectId: s.projectId, projectRevision: s.projectRevision, mediaPathsRevision: s.mediaPathsRevision,
            project: s.project, mediaPaths: s.mediaPaths, frameIndex: index, frameSamples: AUDIO_BLOCK, mediaTimeTicks: Math.round(t),
          },
        });
      } catch {
        return;
      }
      const block = readAudioBlock(buffer);
      const frames = Math.floor(block.samples.length / Math.max(1, block.channels));
      if (stopped || frames === 0) return;
      const audio = ctx.createBuffer(Math.max(1, block.channels), frames, block.sampleRate || 44100);
      for (let ch = 0; ch < audio.numberOfChannels; ch++) {
        const data = audio.getChannelData(ch);
        for (let i = 0; i < frames; i++) data[i] = block.samples[i * block.channels + ch];
      }
      const node = ctx.createBufferSource();
      node.buffer = audio;
      node.connect(ctx.destination);
      node.start(Math.max(next, ctx.currentTime));
      next = Math.max(next, ctx.currentTime) + audio.duration;
      t += (frames / audio.sampleRate) * TICKS_PER_SECOND;
      index += 1;
    }
    if (!stopped) window.setTimeout(() => void pump(), 100);
  }
  void pump();
  return () => {
    stopped = true;
    void ctx.close();
  };
}
