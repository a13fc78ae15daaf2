// The one road from a page to the core: the window's bridge. Every command a
// page calls goes through `invoke`, which takes only the core's command names
// with their arguments and gives the answer its declared type (commands.ts);
// a rejection arrives as an Error whose message is the core's text, shown to
// the user as text.
import type { AnswerOf, CommandName, CoreEvents, InvokeRest, ShellOperations } from "./commands";

export interface InvokeOptions {
  headers?: Record<string, string>;
}

export interface CoreEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface Bridge {
  invoke(name: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, callback: (event: CoreEvent) => void): () => void;
  fileUrl(path: string): string;
}

declare global {
  interface Window {
    __ZELVANE__?: Bridge;
  }
}

export const NO_BRIDGE = "The desktop core is not reachable from this window.";

export function bridge(): Bridge | undefined {
  return typeof window === "undefined" ? undefined : window.__ZELVANE__;
}

// The text of anything a command or the bridge threw.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}

async function call(name: string, args: unknown, options: InvokeOptions | undefined): Promise<unknown> {
  const b = bridge();
  if (!b) throw new Error(NO_BRIDGE);
  try {
    return await b.invoke(name, args, options);
  } catch (error) {
    throw new Error(errorText(error));
  }
}

// The answer is the core's, in the shape commands.ts declares for the name.
export async function invoke<N extends CommandName>(name: N, ...rest: InvokeRest<N>): Promise<AnswerOf<N>> {
  const [args, options] = rest as [unknown, InvokeOptions?];
  return (await call(name, args, options)) as AnswerOf<N>;
}

export type Attempt<T> = { ok: true; value: T } | { ok: false; error: string };

// Runs a command and gives its answer or its rejection text, never throwing.
export async function attempt<N extends CommandName>(name: N, ...rest: InvokeRest<N>): Promise<Attempt<AnswerOf<N>>> {
  try {
    return { ok: true, value: await invoke(name, ...rest) };
  } catch (error) {
    return { ok: false, error: errorText(error) };
  }
}

export function listen<E extends keyof CoreEvents>(event: E, callback: (payload: CoreEvents[E]) => void): () => void {
  const b = bridge();
  if (!b) return () => {};
  return b.listen(event, (e) => callback(e.payload as CoreEvents[E]));
}

export function fileUrl(path: string): string {
  const b = bridge();
  return b ? b.fileUrl(path) : "";
}

// The shell's own operations (dialogs) travel the same channel under "plugin:".
async function shell<N extends keyof ShellOperations>(name: N, args: ShellOperations[N]["args"]): Promise<ShellOperations[N]["answer"]> {
  return (await call(name, args, undefined)) as ShellOperations[N]["answer"];
}

export async function openFileDialog(options: { multiple?: boolean; title?: string }): Promise<string[]> {
  const chosen = await shell("plugin:dialog|open", { options });
  if (chosen === null || chosen === undefined) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

export async function saveFileDialog(options: { title?: string; defaultPath?: string }): Promise<string | null> {
  return shell("plugin:dialog|save", { options });
}
