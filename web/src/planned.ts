// What the editor does with one planned assistant action (the "planned"
// member of agent_dispatch_action's answer): an editor command to apply, a
// history step, a playback change, a selection, or a refusal in words.
import { findElement, splitCommand, deleteCommand, moveCommand, type EditorCommand, type Project } from "./project";

export type PlannedAction = { kind: string; [member: string]: unknown };

export type PlannedStep =
  | { road: "apply"; command: EditorCommand }
  | { road: "history"; command: "editor_undo" | "editor_redo" }
  | { road: "playback"; action: "toggle" | "stop" | "seek"; timeTicks?: number }
  | { road: "select"; elementId: string; trackId?: string }
  | { road: "refuse"; reason: string };

function text(action: PlannedAction, key: string): string | undefined {
  const v = action[key];
  return typeof v === "string" ? v : undefined;
}

function ticks(action: PlannedAction, key: string): number | undefined {
  const v = action[key];
  return typeof v === "number" && Number.isFinite(v) ? Math.round(v) : undefined;
}

// The track of an element: the action's own, else where the project has it.
function trackOf(action: PlannedAction, project: Project | undefined, key = "track_id"): string | undefined {
  const given = text(action, key);
  if (given) return given;
  const elementId = text(action, "element_id");
  return elementId && project ? findElement(project, elementId)?.track.id : undefined;
}

function missing(kind: string, what: string): PlannedStep {
  return { road: "refuse", reason: `The assistant's ${kind} action names no ${what}.` };
}

export function plannedToStep(action: PlannedAction, project?: Project): PlannedStep {
  const kind = action.kind;
  const elementId = text(action, "element_id");
  switch (kind) {
    case "historyUndo":
      return { road: "history", command: "editor_undo" };
    case "historyRedo":
      return { road: "history", command: "editor_redo" };
    case "playbackToggle":
      return { road: "playback", action: "toggle" };
    case "playbackStop":
      return { road: "playback", action: "stop" };
    case "seekPlayback": {
      const time = ticks(action, "time_ticks");
      return time === undefined ? missing(kind, "time") : { road: "playback", action: "seek", timeTicks: time };
    }
    case "editorCommand":
      if (typeof action.type !== "string") return missing(kind, "command type");
      return { road: "apply", command: { type: action.type, payload: action.payload ?? {} } };
    case "selectElement":
      return elementId ? { road: "select", elementId, trackId: text(action, "track_id") } : missing(kind, "element");
    case "splitClip": {
      const track = trackOf(action, project);
      const at = ticks(action, "split_time_ticks");
      if (!elementId || !track) return missing(kind, "clip");
      if (at === undefined) return missing(kind, "split time");
      return { road: "apply", command: splitCommand(track, elementId, at) };
    }
    case "deleteElement": {
      const track = trackOf(action, project);
      if (!elementId || !track) return missing(kind, "clip");
      return { road: "apply", command: deleteCommand(track, elementId) };
    }
    case "duplicateElement": {
      const track = trackOf(action, project);
      if (!elementId || !track) return missing(kind, "clip");
      return { road: "apply", command: { type: "duplicateElements", payload: { elements: [{ trackId: track, elementId }] } } };
    }
    case "moveElement": {
      const source = trackOf(action, project, "source_track_id");
      if (!elementId || !source) return missing(kind, "clip");
      const found = project ? findElement(project, elementId) : undefined;
      const start = ticks(action, "new_start_time_ticks") ?? found?.element.startTime;
      if (start === undefined) return missing(kind, "start time");
      return { road: "apply", command: moveCommand(source, text(action, "target_track_id") ?? source, elementId, start) };
    }
    case "trimClip": {
      const track = trackOf(action, project);
      const inPoint = ticks(action, "in_point_ticks");
      const outPoint = ticks(action, "out_point_ticks");
      if (!elementId || !track) return missing(kind, "clip");
      if (inPoint === undefined || outPoint === undefined || outPoint <= inPoint) return missing(kind, "range");
      const found = project ? findElement(project, elementId) : undefined;
      return {
        road: "apply",
        command: {
          type: "trimElement",
          payload: { trackId: track, elementId, trimStart: inPoint, trimEnd: found?.element.trimEnd ?? 0, duration: outPoint - inPoint },
        },
      };
    }
    default:
      return { road: "refuse", reason: `The assistant planned "${kind}", which this editor does not carry out yet.` };
  }
}
