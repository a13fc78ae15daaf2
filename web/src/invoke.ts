// The one road from a page to the core: the window's bridge. Every command a
// page calls goes through `invoke`; a rejection arrives as an Error whose
// message is the core's text, shown to the user as text.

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

export async function invoke<T = unknown>(name: string, args?: unknown, options?: InvokeOptions): Promise<T> {
  const b = bridge();
  if (!b) throw new Error(NO_BRIDGE);
  try {
    return (await b.invoke(name, args, options)) as T;
  } catch (error) {
    throw new Error(errorText(error));
  }
}

// Runs a command and gives its answer or its rejection text, never throwing.
export async function attempt<T = unknown>(
  name: string,
  args?: unknown,
  options?: InvokeOptions,
): Promise<{ ok: true; value: T } | { ok: false; error: string }> {
  try {
    return { ok: true, value: await invoke<T>(name, args, options) };
  } catch (error) {
    return { ok: false, error: errorText(error) };
  }
}

export function listen<T = unknown>(event: string, callback: (payload: T) => void): () => void {
  const b = bridge();
  if (!b) return () => {};
  return b.listen(event, (e) => callback(e.payload as T));
}

export function fileUrl(path: string): string {
  const b = bridge();
  return b ? b.fileUrl(path) : "";
}

// The shell's own operations (dialogs) travel the same channel under "plugin:".
export async function openFileDialog(options: { multiple?: boolean; title?: string }): Promise<string[]> {
  const chosen = await invoke<string | string[] | null>("plugin:dialog|open", { options });
  if (chosen === null || chosen === undefined) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

export async function saveFileDialog(options: { title?: string; defaultPath?: string }): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}
