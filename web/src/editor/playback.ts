// Playback's timing, apart from the page: which frames to ask the core for
// while the clock runs, and which answers come too late to show. Times are
// media ticks; the clock is the playback's own (the sound's when it plays).
//
// Frames are asked for ahead of the clock by the time an answer takes, at
// most `depth` at once (one: the core draws one frame at a time, and frames
// asked for together may be drawn out of order, which sends a clip's decoder
// back to a key frame), on the project's frame grid; when answers are slow
// the asked-for times skip ahead, so playback keeps the project's rate and
// shows fewer frames rather than falling behind. How far ahead is held to
// `maxAhead` (half a second): a clip's decoder reads on over a jump of up to
// a second and starts again on a longer one, and a start is slow enough to
// push the next ask further still; one slow answer must not send every later
// frame into a new start. An answer whose frame's time has passed when it can
// be shown is dropped.

export interface PlaybackStats {
  shown: number;
  dropped: number;
}

export const MAX_AHEAD_TICKS = 500_000;

export class FrameSchedule {
  private last = Number.NEGATIVE_INFINITY;
  private inFlight = 0;
  private latency: number;

  constructor(
    readonly frame: number,
    readonly end: number,
    readonly depth = 1,
    initialLatency = 2 * frame,
    readonly maxAhead = MAX_AHEAD_TICKS,
  ) {
    this.latency = initialLatency;
  }

  // The next frame time to ask for at clock `now`, or none (enough asked
  // for, or past the end).
  next(now: number): number | undefined {
    if (this.inFlight >= this.depth) return undefined;
    const target = now + Math.min(this.latency, this.maxAhead);
    let t = Math.ceil(target / this.frame) * this.frame;
    if (t <= this.last) t = this.last + this.frame;
    if (t >= this.end) return undefined;
    this.last = t;
    this.inFlight += 1;
    return t;
  }

  // An answer came back `took` ticks after it was asked for (a failed one
  // too): its slot is free, and the estimate follows it.
  answered(took: number): void {
    this.inFlight = Math.max(0, this.inFlight - 1);
    if (Number.isFinite(took) && took >= 0) this.latency = 0.7 * this.latency + 0.3 * took;
  }

  get pending(): number {
    return this.inFlight;
  }

  // Whether the frame at `t` can no longer be shown at clock `now`: its time
  // on screen has passed.
  late(t: number, now: number): boolean {
    return t + this.frame <= now;
  }
}

// Of frames waiting to be shown (by time), the one to show at `now`: the
// latest whose time has come; those before it are dropped unseen.
export function frameToShow<T extends { time: number }>(waiting: T[], now: number): { show?: T; dropped: T[]; rest: T[] } {
  let index = -1;
  for (let i = 0; i < waiting.length; i++) if (waiting[i].time <= now) index = i;
  if (index < 0) return { dropped: [], rest: waiting };
  return { show: waiting[index], dropped: waiting.slice(0, index), rest: waiting.slice(index + 1) };
}
