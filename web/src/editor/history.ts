// The editor's one undo history: the project as it was before each edit,
// whichever road the edit took (a core command or the editor's own), and
// as it was after each undone one. At most LIMIT steps are kept; the oldest
// go first. It lives as long as the editor page.
import type { Project } from "../project";

export const HISTORY_LIMIT = 100;

export interface History {
  past: Project[];
  future: Project[];
}

export const emptyHistory = (): History => ({ past: [], future: [] });

// An edit from `before`: the redo steps go.
export function recorded(history: History, before: Project, limit = HISTORY_LIMIT): History {
  const past = [...history.past, before];
  return { past: past.length > limit ? past.slice(past.length - limit) : past, future: [] };
}

// The project an undo (or redo) gives back, with the history after it;
// none when there is nothing to undo (or redo).
export function undone(history: History, current: Project): { project: Project; history: History } | undefined {
  const project = history.past.at(-1);
  if (!project) return undefined;
  return { project, history: { past: history.past.slice(0, -1), future: [...history.future, current] } };
}

export function redone(history: History, current: Project): { project: Project; history: History } | undefined {
  const project = history.future.at(-1);
  if (!project) return undefined;
  return { project, history: { past: [...history.past, current], future: history.future.slice(0, -1) } };
}
