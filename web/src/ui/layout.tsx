import type { ComponentChildren } from "preact";
import { useRef, useState } from "preact/hooks";

const nav: [string, string][] = [
  ["/projects", "Projects"],
  ["/longform/explainer", "Long-form"],
  ["/rooms", "Rooms"],
  ["/settings", "Settings"],
];

export function Shell(props: { heading: string; children?: ComponentChildren; wide?: boolean }) {
  const here = location.pathname.replace(/\/$/, "");
  return (
    <div class="shell">
      <header class="topbar">
        <a class="brand" href="/projects">
          <img src="/logos/zelvane/png/icon-32.png" width={24} height={24} alt="" />
          <span>Zelvane</span>
        </a>
        <nav>
          {nav.map(([href, label]) => (
            <a href={href} class={here.startsWith(href.split("/").slice(0, 2).join("/")) ? "active" : ""}>
              {label}
            </a>
          ))}
        </nav>
      </header>
      <main class={props.wide ? "content wide" : "content"}>
        {props.heading ? <h1>{props.heading}</h1> : null}
        {props.children}
      </main>
    </div>
  );
}

// A command's rejection or any failure, shown as text.
export function ErrorText(props: { text?: string }) {
  return props.text ? (
    <p class="error" role="alert">
      {props.text}
    </p>
  ) : null;
}

export function Switch(props: { label: string; checked: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <label class="switch">
      <input
        type="checkbox"
        role="switch"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => props.onChange((e.currentTarget as HTMLInputElement).checked)}
      />
      <span class="track" aria-hidden="true" />
      <span>{props.label}</span>
    </label>
  );
}

export function Progress(props: { value: number; label?: string }) {
  const pct = Math.max(0, Math.min(100, props.value));
  return (
    <div class="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(pct)}>
      <div class="bar" style={{ width: `${pct}%` }} />
      {props.label ? <span>{props.label}</span> : null}
    </div>
  );
}

// A name edited in place: focused at once; Enter or leaving keeps it, Escape
// drops it. The text is its own while it is edited.
export function InlineEdit(props: { value: string; label: string; class?: string; onDone: (text: string | undefined) => void }) {
  const [text, setText] = useState(props.value);
  const done = useRef(false);
  const finish = (keep: boolean) => {
    if (done.current) return;
    done.current = true;
    props.onDone(keep ? text : undefined);
  };
  return (
    <input
      class={props.class}
      aria-label={props.label}
      value={text}
      ref={(el) => {
        if (el && document.activeElement !== el) el.focus();
      }}
      onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(true);
        if (e.key === "Escape") finish(false);
      }}
      onBlur={() => finish(true)}
    />
  );
}
