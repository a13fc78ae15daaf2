import { useState } from "preact/hooks";
import { attempt } from "../invoke";
import type { PlannedAction } from "../planned";
import { ErrorText } from "../ui/layout";

interface Step {
  id: string;
  type: string;
  parameters?: Record<string, unknown>;
  label?: string | null;
}

interface DispatchResult {
  ok: boolean;
  code: string;
  message?: string;
  planned?: PlannedAction;
}

export interface AssistantContext {
  selectedElementId?: string;
  selectedTrackId?: string;
  playheadTimeTicks: number;
}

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
function repairContext(context: AssistantContext): Record<string, unknown> {
  return context.selectedElementId !== undefined ? { selectedElement: context.selectedElementId } : {};
}

// Chat text becomes a workflow (classify, repair, validate), and each step an
// assistant action (dispatch) whose planned action the editor applies. All
// chat text and replies are shown as text.
export function Assistant(props: { context: () => AssistantContext; apply: (planned: PlannedAction) => Promise<string | undefined> }) {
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
      const mode = await attempt<{ mode: string; intent: string }>("agent_classify_mode", { text: message, fromHintChip: false });
      if (!mode.ok) return setError(mode.error);
      const repaired = await attempt<unknown>("agent_repair_workflow", {
        payload: { workflow: [], message, context: repairContext(props.context()) },
      });
      if (!repaired.ok) return setError(repaired.error);
      const steps = stepsOf(repaired.value);
      if (steps.length === 0) {
        say({ who: "assistant", text: `I read this as ${mode.value.intent || mode.value.mode}, but found no edit to make.` });
        return;
      }
      const checked = await attempt<{ ok: boolean; issues: unknown[] }>("agent_validate_workflow", { workflow: steps });
      if (!checked.ok) return setError(checked.error);
      if (!checked.value.ok) {
        say({ who: "assistant", text: `The plan has problems: ${JSON.stringify(checked.value.issues)}` });
        return;
      }
      for (const step of steps) {
        const dispatched = await attempt<DispatchResult>("agent_dispatch_action", {
          args: { actionType: step.type, parameters: step.parameters ?? {}, context: props.context() },
        });
        if (!dispatched.ok) {
          setError(dispatched.error);
          break;
        }
        const result = dispatched.value;
        if (result.message) say({ who: "assistant", text: result.message });
        if (!result.ok) break;
        if (result.planned) {
          const refusal = await props.apply(result.planned);
          say({ who: "assistant", text: refusal ?? `Done: ${step.label || step.type}.` });
        }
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
