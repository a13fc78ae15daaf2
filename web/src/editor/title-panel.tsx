import { useEffect, useState } from "preact/hooks";
import type { TimelineElement } from "../project";
import { titleLook, type TitleLook } from "./edits";

// The selected title's text and look: its words, size (90ths of the picture's
// height), colour and place (pixels from the picture's centre). Apply makes
// one edit of them all.
export function TitlePanel(props: { element: TimelineElement; onApply(look: TitleLook): void }) {
  const [look, setLook] = useState<TitleLook>(() => titleLook(props.element));
  useEffect(() => setLook(titleLook(props.element)), [props.element]);
  const number = (key: "fontSize" | "x" | "y") => (e: Event) => {
    const value = Number((e.currentTarget as HTMLInputElement).value);
    if (Number.isFinite(value)) setLook((l) => ({ ...l, [key]: value }));
  };
  return (
    <section class="panel title-panel">
      <h2>Title</h2>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          props.onApply(look);
        }}
        onKeyDown={(e) => e.stopPropagation()}
      >
        <label class="field">
          Text
          <textarea name="content" rows={2} value={look.content} onInput={(e) => setLook({ ...look, content: (e.currentTarget as HTMLTextAreaElement).value })} />
        </label>
        <div class="title-row">
          <label class="field">
            Size
            <input name="fontSize" type="number" min={1} max={90} step={0.5} value={look.fontSize} onInput={number("fontSize")} />
          </label>
          <label class="field">
            Colour
            <input name="color" type="color" value={/^#[0-9a-f]{6}$/i.test(look.color) ? look.color : "#ffffff"}
              onInput={(e) => setLook({ ...look, color: (e.currentTarget as HTMLInputElement).value })} />
          </label>
        </div>
        <div class="title-row">
          <label class="field">
            Across
            <input name="x" type="number" step={10} value={look.x} onInput={number("x")} />
          </label>
          <label class="field">
            Down
            <input name="y" type="number" step={10} value={look.y} onInput={number("y")} />
          </label>
        </div>
        <button type="submit" disabled={!look.content.trim() || !(look.fontSize > 0)}>Apply</button>
      </form>
    </section>
  );
}
