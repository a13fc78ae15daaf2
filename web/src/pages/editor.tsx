import { useEffect, useRef, useState } from "preact/hooks";
import { planChunks, mediaKind, mimeTypeFor } from "../chunks";
import { attempt, errorText, fileUrl, invoke, openFileDialog } from "../invoke";
import { assetOf, indexEntries, uploadedAsset, uploadMetadata } from "../media";
import { probeMedia } from "../media-probe";
import { plannedToStep, type PlannedAction } from "../planned";
import {
  currentScene, deleteCommand, findElement, frameTicks, insertMediaCommand, mediaPaths, moveCommand, newId,
  projectEnd, splitCommand, trimCommand, type EditorCommand, type MediaAsset, type Project,
} from "../project";
import { editorProjectId, type Route } from "../routes";
import { loadProject, saveProject } from "../store";
import { ErrorText, Progress, Shell } from "../ui/layout";
import { useReady } from "../ready";
import { Assistant } from "../editor/assistant";
import { ExportPanel } from "../editor/export-panel";
import { Timeline, type Selection } from "../editor/timeline";
import { Viewer } from "../editor/viewer";

export default function EditorPage(props: { route: Route }) {
  const id = editorProjectId(location.pathname, location.search);
  const [project, setProject] = useState<Project | null | undefined>(id ? undefined : null);
  const [error, setError] = useState<string>();
  useEffect(() => {
    if (!id) return;
    loadProject(id)
      .then((p) => setProject(p ?? null))
      .catch((e) => {
        setError(errorText(e));
        setProject(null);
      });
  }, []);
  useReady(project === null);
  if (project === undefined) return <Shell heading=""><p class="muted">Opening the project…</p></Shell>;
  if (project === null) {
    return (
      <Shell heading="Project not found">
        <ErrorText text={error} />
        <p>
          <a href="/projects">Back to your projects</a>
        </p>
      </Shell>
    );
  }
  return <Editor initial={project} route={props.route} />;
}

function Editor(props: { initial: Project; route: Route }) {
  const [project, setProjectState] = useState<Project>(props.initial);
  const [revision, setRevision] = useState(1);
  const [pathsRevision, setPathsRevision] = useState(1);
  const [history, setHistory] = useState({ canUndo: false, canRedo: false });
  const [selection, setSelection] = useState<Selection>();
  const [playhead, setPlayhead] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [error, setError] = useState<string>();
  const [uploads, setUploads] = useState<Record<string, { name: string; pct: number }>>({});
  const [binLoaded, setBinLoaded] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const latest = useRef(project);
  latest.current = project;
  const projectId = project.metadata.id;
  const fps = project.settings.fps.numerator / Math.max(1, project.settings.fps.denominator);
  const scene = currentScene(project);
  const end = Math.max(projectEnd(project), frameTicks(project));
  useReady(binLoaded);

  // The core's answer keeps only what it reads: the page's media list and
  // its change time are carried over.
  function adopt(next: Project, pathsChanged = false) {
    const merged: Project = {
      ...next,
      mediaAssets: latest.current.mediaAssets,
      metadata: { ...next.metadata, updatedAt: new Date().toISOString() },
    };
    latest.current = merged;
    setProjectState(merged);
    setRevision((r) => r + 1);
    if (pathsChanged) setPathsRevision((r) => r + 1);
    saveProject(merged).catch((e) => setError(`The project could not be saved: ${errorText(e)}`));
  }

  // Edits and history steps run one at a time, each from the document the
  // one before it answered: two quick edits never start from the same
  // document, so the page keeps every edit the core's history keeps.
  const turns = useRef<Promise<unknown>>(Promise.resolve());
  function inTurn<T>(step: () => Promise<T>): Promise<T> {
    const run = turns.current.then(step);
    turns.current = run.catch(() => undefined);
    return run;
  }

  function apply(command: EditorCommand): Promise<boolean> {
    return inTurn(async () => {
      setError(undefined);
      const done = await attempt("editor_apply_command", { args: { project: latest.current, command, skipHistory: false } });
      if (!done.ok) {
        setError(done.error);
        return false;
      }
      setHistory({ canUndo: done.value.canUndo, canRedo: done.value.canRedo });
      adopt(done.value.project);
      return true;
    });
  }

  function historyStep(command: "editor_undo" | "editor_redo"): Promise<void> {
    return inTurn(async () => {
      setError(undefined);
      const done = await attempt(command, { args: { projectId } });
      if (!done.ok) return setError(done.error);
      setHistory({ canUndo: done.value.canUndo, canRedo: done.value.canRedo });
      adopt(done.value.project);
    });
  }

  // ---- media bin ---------------------------------------------------------
  function addAssets(added: MediaAsset[]) {
    if (added.length === 0) return;
    const known = new Map((latest.current.mediaAssets ?? []).map((a) => [a.id, a]));
    for (const a of added) known.set(a.id, a);
    const merged = { ...latest.current, mediaAssets: [...known.values()] };
    latest.current = merged;
    setProjectState(merged);
    setPathsRevision((r) => r + 1);
    saveProject(merged).catch((e) => setError(`The project could not be saved: ${errorText(e)}`));
  }

  useEffect(() => {
    invoke("load_project_media_index", { projectId })
      .then((answer) => addAssets(indexEntries(answer).map(assetOf)))
      .catch((e) => setError(errorText(e)))
      .finally(() => setBinLoaded(true));
  }, []);

  // A file goes to the project's media store in chunks, finalized with what
  // the browser read of it (a video's length: without it an inserted clip
  // would get the default length, longer than its media).
  async function upload(file: Blob, name: string, type: string) {
    const assetId = newId();
    const mimeType = type || mimeTypeFor(name);
    const target = { projectId, assetId, fileName: name, mimeType };
    const size = file.size;
    try {
      setUploads((u) => ({ ...u, [assetId]: { name, pct: 0 } }));
      const facts = await probeMedia(file, mediaKind(mimeType, name));
      for (const chunk of planChunks(size, target)) {
        setUploads((u) => ({ ...u, [assetId]: { name, pct: size ? (chunk.start / size) * 100 : 0 } }));
        await invoke("append_project_media_chunk", await file.slice(chunk.start, chunk.end).arrayBuffer(), { headers: chunk.headers });
      }
      const metadata = uploadMetadata(target, size, facts, Date.now());
      const path = await invoke("finalize_project_media_file", metadata ? { ...target, metadata } : target);
      addAssets([uploadedAsset(target, path, facts)]);
    } catch (e) {
      setError(`${name}: ${errorText(e)}`);
    } finally {
      setUploads((u) => {
        const { [assetId]: _done, ...rest } = u;
        return rest;
      });
    }
  }

  function uploadFiles(files: FileList | File[]) {
    for (const file of Array.from(files)) {
      void upload(file, file.name, file.type);
    }
  }

  async function importByDialog() {
    try {
      const paths = await openFileDialog({ multiple: true, title: "Import media" });
      for (const path of paths) {
        const file = await (await fetch(fileUrl(path))).blob();
        const name = path.split(/[\\/]/).pop() || "media";
        await upload(file, name, mimeTypeFor(name));
      }
    } catch (e) {
      setError(errorText(e));
    }
  }

  function insertAsset(asset: MediaAsset, start: number) {
    const kind = mediaKind(asset.type === "audio" || asset.type === "image" || asset.type === "video" ? `${asset.type}/x` : "", asset.name ?? asset.localPath);
    const duration = typeof asset.duration === "number" && asset.duration > 0 ? asset.duration * 1_000_000 : kind === "image" ? 5_000_000 : undefined;
    void apply(insertMediaCommand(kind, asset.id, start, duration));
  }

  // ---- keys --------------------------------------------------------------
  const keyState = useRef({ selection, playhead, history });
  keyState.current = { selection, playhead, history };
  useEffect(() => {
    function onKey(e: KeyboardEvent) {
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.tagName === "SELECT")) return;
      const { selection: sel, playhead: at } = keyState.current;
      const ctrl = e.ctrlKey || e.metaKey;
      if (ctrl && (e.key === "z" || e.key === "Z")) {
        e.preventDefault();
        void historyStep(e.shiftKey ? "editor_redo" : "editor_undo");
      } else if (ctrl && (e.key === "y" || e.key === "Y")) {
        e.preventDefault();
        void historyStep("editor_redo");
      } else if (e.key === " ") {
        e.preventDefault();
        setPlaying((p) => !p);
      } else if ((e.key === "s" || e.key === "S") && !ctrl) {
        e.preventDefault();
        if (sel) void apply(splitCommand(sel.trackId, sel.elementId, at));
      } else if ((e.key === "Delete" || e.key === "Backspace") && sel) {
        e.preventDefault();
        setSelection(undefined);
        void apply(deleteCommand(sel.trackId, sel.elementId));
      }
    }
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useEffect(() => {
    if (playing && playhead >= end) setPlaying(false);
  }, [playhead, playing]);

  // ---- assistant ---------------------------------------------------------
  async function applyPlanned(planned: PlannedAction): Promise<string | undefined> {
    const step = plannedToStep(planned, latest.current);
    switch (step.road) {
      case "apply":
        return (await apply(step.command)) ? undefined : "The edit was refused.";
      case "history":
        await historyStep(step.command);
        return undefined;
      case "playback":
        if (step.action === "seek" && step.timeTicks !== undefined) setPlayhead(step.timeTicks);
        if (step.action === "toggle") setPlaying((p) => !p);
        if (step.action === "stop") setPlaying(false);
        return undefined;
      case "select": {
        const found = findElement(latest.current, step.elementId);
        setSelection(found ? { trackId: found.track.id, elementId: step.elementId } : undefined);
        return found ? undefined : "That clip is not on the timeline.";
      }
      case "refuse":
        return step.reason;
    }
  }

  const assets = project.mediaAssets ?? [];
  return (
    <Shell heading="" wide>
      <div
        class={dragOver ? "editor drag-over" : "editor"}
        onDragOver={(e) => {
          if (e.dataTransfer?.types.includes("Files")) {
            e.preventDefault();
            setDragOver(true);
          }
        }}
        onDragLeave={() => setDragOver(false)}
        onDrop={(e) => {
          setDragOver(false);
          if (e.dataTransfer?.files.length) {
            e.preventDefault();
            uploadFiles(e.dataTransfer.files);
          }
        }}
      >
        <div class="editor-bar">
          <h1 class="project-name">{project.metadata.name}</h1>
          <button type="button" disabled={!history.canUndo} onClick={() => void historyStep("editor_undo")} title="Undo (Ctrl+Z)">
            Undo
          </button>
          <button type="button" disabled={!history.canRedo} onClick={() => void historyStep("editor_redo")} title="Redo (Ctrl+Shift+Z)">
            Redo
          </button>
          <button type="button" disabled={!selection} onClick={() => selection && void apply(splitCommand(selection.trackId, selection.elementId, playhead))} title="Split at the playhead (S)">
            Split
          </button>
          <button type="button" disabled={!selection} onClick={() => { if (selection) { setSelection(undefined); void apply(deleteCommand(selection.trackId, selection.elementId)); } }} title="Delete (Del)">
            Delete
          </button>
          <ExportPanel project={project} projectRevision={revision} mediaPathsRevision={pathsRevision} />
        </div>
        <ErrorText text={error} />
        <div class="editor-main">
          <section class="panel bin">
            <h2>Media</h2>
            <button type="button" onClick={() => void importByDialog()}>
              Import…
            </button>
            <label class="button file-pick">
              Add files
              <input type="file" multiple onChange={(e) => { const f = (e.currentTarget as HTMLInputElement).files; if (f) uploadFiles(f); }} />
            </label>
            {Object.entries(uploads).map(([k, u]) => (
              <Progress key={k} value={u.pct} label={u.name} />
            ))}
            {assets.length === 0 ? <p class="muted">Drag files here to add them.</p> : null}
            <ul class="assets">
              {assets.map((a) => (
                <li
                  key={a.id}
                  draggable
                  onDragStart={(e) => e.dataTransfer?.setData("application/x-zelvane-media", a.id)}
                  onDblClick={() => insertAsset(a, playhead)}
                  title="Drag onto a track, or double-click to add at the playhead"
                >
                  <span class="name">{a.name ?? a.id}</span>
                  <span class="muted">{a.type ?? ""}</span>
                </li>
              ))}
            </ul>
          </section>
          <section class="panel stage">
            <Viewer
              source={{ projectId, project, projectRevision: revision, mediaPaths: mediaPaths(project), mediaPathsRevision: pathsRevision }}
              time={playhead}
              playing={playing}
              fps={fps}
              end={end}
              onTime={setPlayhead}
            />
            <div class="transport">
              <button type="button" onClick={() => setPlaying((p) => !p)}>{playing ? "Pause" : "Play"}</button>
            </div>
          </section>
          <Assistant
            context={() => ({ selectedElementId: keyState.current.selection?.elementId, selectedTrackId: keyState.current.selection?.trackId, playheadTimeTicks: Math.round(keyState.current.playhead) })}
            apply={applyPlanned}
          />
        </div>
        {scene ? (
          <Timeline
            scene={scene}
            fps={fps}
            playhead={playhead}
            selection={selection}
            onSelect={setSelection}
            onSeek={(t) => setPlayhead(t)}
            onMove={(track, element, target, start) => void apply(moveCommand(track.id, target.id, element.id, start))}
            onTrim={(track, element, trimStart, trimEnd) => void apply(trimCommand(track.id, element, trimStart, trimEnd))}
            onDropMedia={(mediaId, _track, start) => {
              const asset = assets.find((a) => a.id === mediaId);
              if (asset) insertAsset(asset, start);
            }}
          />
        ) : (
          <ErrorText text="This project has no scene to edit." />
        )}
      </div>
    </Shell>
  );
}
