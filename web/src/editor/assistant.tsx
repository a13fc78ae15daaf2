import { useState } from "preact/hooks";
import type { DispatchContext, WorkflowStep as Step } from "../commands";
import { attempt } from "../invoke";
import type { PlannedAction } from "../planned";
import { ErrorText } from "../ui/layout";

type Line = { who: "you" | "assistant"; text: string };

// The workflow the repair command answers, as a list of steps.
function stepsOf(workflow: unknown): Step[] {
  const list = Array.isArray(workflow)
    ? workflow
    : workflow && typeof workflow === "object" && Array.isArray((workflow as { steps?: unknown }).steps)
      ? (workflow as { steps: unknown[] }).steps
      : [];
  return list.filter((s): s is Step => !!s && typeof s === "object" && typeof (s as Step).type === "string" && typeof (s as Step).id === "string");
}

// The request context the workflow repair reads: the selected element, the
// target of an edit whose message names no clip (with none, the repair names
// a placeholder clip).
function repairContext(context: DispatchContext): Record<string, unknown> {
  return context.selectedElementId !== undefined ? { selectedElement: context.selectedElementId } : {};
}

// Of the parameters the core's workflow check requires, those the editor can
// give: the selected element, the selected track, the playhead (in seconds).
const ELEMENT_ONLY = ["trim_clip", "delete_element", "duplicate_element", "reverse_clip", "change_speed", "detach_audio",
  "move_element", "loop_clip", "nest_clip", "ungroup_elements", "snap_to_grid", "ripple_delete", "lift_clip",
  "extract_clip", "overwrite_clip", "insert_clip", "append_clip", "extend_to_playhead", "slide_clip", "slip_clip",
  "ripple_trim", "match_frame", "match_frame_reverse", "replace_media", "flatten_compound", "set_duration"];
const FROM_EDITOR: Record<string, ("elementId" | "trackId" | "time")[]> = {
  ...Object.fromEntries(ELEMENT_ONLY.map((type) => [type, ["elementId"]])),
  split_clip: ["elementId", "time"],
  freeze_frame: ["elementId", "time"],
  razor_tool: ["trackId", "time"],
  lock_track: ["trackId"],
  unlock_track: ["trackId"],
  close_gap: ["trackId"],
};

// The step with the required parameters it lacks taken from the editor.
function completed(step: Step, context: DispatchContext): Step {
  const given = step.parameters && typeof step.parameters === "object" && !Array.isArray(step.parameters) ? step.parameters : {};
  const parameters: Record<string, unknown> = { ...given };
  const values = { elementId: context.selectedElementId, trackId: context.selectedTrackId, time: context.playheadTimeTicks / 1_000_000 };
  for (const key of FROM_EDITOR[step.type] ?? []) {
    if (parameters[key] == null && values[key] !== undefined) parameters[key] = values[key];
  }
  return { ...step, parameters };
}

const EXAMPLE = 'for example "split at 0:05" or "delete this clip"';

// What the assistant answers by itself to a message that asks for no edit:
// agent_classify_mode's mode "local_social", "local_help", "chat" or
// "execute" (whose intent is "edit"); only "execute" goes on to a workflow.
function localReply(mode: string): string | undefined {
  switch (mode) {
    case "execute":
      return undefined;
    case "local_social":
      return `Hello! Select a clip and tell me what to do with it, ${EXAMPLE}.`;
    case "local_help":
      return `I edit this project's timeline: split, trim, delete, duplicate or move a clip, undo and redo, and move the playhead. Select a clip and ask, ${EXAMPLE}.`;
    default:
      return `I can only make edits here. Ask for one, ${EXAMPLE}.`;
  }
}

// Chat text becomes a workflow (classify, repair, validate), and each step an
// assistant action (dispatch) whose planned action the editor applies. All
// chat text and replies are shown as text.
export function Assistant(props: { context: () => DispatchContext; apply: (planned: PlannedAction) => Promise<string | undefined> }) {
  const [text, setText] = useState("");
  const [lines, setLines] = useState<Line[]>([]);
  const [error, setError] = useState<string>();
  const [busy, setBusy] = useState(false);
  const say = (line: Line) => setLines((l) => [...l, line]);

  async function send(e: Event) {
    e.preventDefault();
    const message = text.trim();
    if (!message || busy) return;
    setText("");
    setError(undefined);
    setBusy(true);
    say({ who: "you", text: message });
    try {
      const mode = await attempt("agent_classify_mode", { text: message, fromHintChip: false });
      if (!mode.ok) return setError(mode.error);
      const reply = localReply(mode.value.mode);
      if (reply) return say({ who: "assistant", text: reply });
      const repaired = await attempt("agent_repair_workflow", {
        payload: { workflow: [], message, context: repairContext(props.context()) },
      });
      if (!repaired.ok) return setError(repaired.error);
      const steps = stepsOf(repaired.value).map((step) => completed(step, props.context()));
      if (steps.length === 0) {
        say({ who: "assistant", text: `I found no edit to make in that. Try again in other words, ${EXAMPLE}.` });
        return;
      }
      const checked = await attempt("agent_validate_workflow", { workflow: steps });
      if (!checked.ok) return setError(checked.error);
      if (!checked.value.ok) {
        const issues = checked.value.issues;
        const noClip = issues.some((i) => i.code === "missing_param" && /"elementId"/.test(i.message));
        const said = issues.map((i) => i.message);
        say({
          who: "assistant",
          text: noClip && props.context().selectedElementId === undefined
            ? "Select a clip on the timeline first, then ask again."
            : `The plan has problems: ${said.join("; ") || "the core did not say which"}.`,
        });
        return;
      }
      for (const step of steps) {
        const dispatched = await attempt("agent_dispatch_action", {
          args: { actionType: step.type, parameters: step.parameters ?? {}, context: props.context() },
        });
        if (!dispatched.ok) {
          setError(dispatched.error);
          break;
        }
        // A planned action has a message only at times ("Export started"); a
        // refusal always has one.
        const result = dispatched.value;
        const what = step.label || step.type;
        const told = typeof result.message === "string" && result.message ? result.message : undefined;
        if (!result.ok) {
          say({ who: "assistant", text: told ?? `"${what}" was refused (${result.code}).` });
          break;
        }
        const refusal = result.planned ? await props.apply(result.planned) : undefined;
        say({ who: "assistant", text: refusal ?? told ?? `Done: ${what}.` });
      }
    } finally {
      setBusy(false);
    }
  }

  return (
    <aside class="panel assistant" aria-busy={busy ? "true" : "false"}>
      <h2>Assistant</h2>
      <ol class="chat">
        {lines.map((l) => (
          <li class={l.who}>{l.text}</li>
        ))}
      </ol>
      <ErrorText text={error} />
      <form onSubmit={(e) => void send(e)}>
        <textarea
          rows={2}
          value={text}
          placeholder="Ask for an edit, e.g. split at 5 seconds"
          onInput={(e) => setText((e.currentTarget as HTMLTextAreaElement).value)}
          onKeyDown={(e) => e.stopPropagation()}
        />
        <button type="submit" disabled={busy || !text.trim()}>
          Send
        </button>
      </form>
    </aside>
  );
}
