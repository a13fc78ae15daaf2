import { useEffect, useRef, useState } from "preact/hooks";
import { planChunks, mimeTypeFor } from "../chunks";
import type { MediaFacts } from "../commands";
import { attempt, errorText, fileUrl, invoke, openFileDialog } from "../invoke";
import { aboutUserFile, assetOf, durationText, hasFacts, indexEntries, indexMetadata, withFacts } from "../media";
import { plannedToStep, type PlannedAction } from "../planned";
import {
  currentScene, deleteCommand, findElement, frameTicks, insertMediaCommand, mediaPaths, moveCommand, newId, projectEnd,
  TICKS_PER_SECOND, trimCommand, type EditorCommand, type MediaAsset, type Project, type TimelineElement, type Track,
} from "../project";
import { editorProjectId, type Route } from "../routes";
import { loadProject, saveProject } from "../store";
import { ErrorText, InlineEdit, Shell } from "../ui/layout";
import { useReady } from "../ready";
import { Assistant, type Outcome } from "../editor/assistant";
import { Bin, useThumbnails } from "../editor/bin";
import { usePreviewCopies } from "../editor/proxies";
import {
  addTitleCommand, addTrack, DEFAULT_STILL_TICKS, DEFAULT_TITLE, freeAudioTrack, placeAudio, removeTrack, renameElement,
  renameTrack, rippleDeleteCommand, sameEdit, setTitleLook, setTrackFlag, splitAtCommand, splitTargets, TRACK_KINDS,
  type TitleLook, type TrackKind,
} from "../editor/edits";
import { ExportPanel } from "../editor/export-panel";
import { emptyHistory, recorded, redone, undone, type History } from "../editor/history";
import { TitlePanel } from "../editor/title-panel";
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

// How one edit goes: the project it starts from, core commands and the
// editor's own changes applied in turn, one history step at the end.
interface EditRoad {
  project: Project;
  selection?: Selection;
  core(command: EditorCommand): Promise<Project>;
  page(change: (p: Project) => Project): void;
}

type EditResult = Outcome;

const prefixed = <T,>(record: Record<string, T>, prefix: string) => Object.fromEntries(Object.entries(record).map(([k, v]) => [prefix + k, v]));

function Editor(props: { initial: Project; route: Route }) {
  const [project, setProjectState] = useState<Project>(props.initial);
  const [revision, setRevision] = useState(1);
  const [pathsRevision, setPathsRevision] = useState(1);
  const [history, setHistory] = useState<History>(emptyHistory);
  const [selection, setSelection] = useState<Selection>();
  const [playhead, setPlayhead] = useState(0);
  const [seek, setSeek] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [zoom, setZoom] = useState(80);
  const [error, setError] = useState<string>();
  const [uploads, setUploads] = useState<Record<string, { name: string; pct: number }>>({});
  const [binLoaded, setBinLoaded] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const latest = useRef(project);
  latest.current = project;
  const historyRef = useRef(history);
  historyRef.current = history;
  // Edits run one at a time, each from the project the one before it left.
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  const projectId = project.metadata.id;
  const fps = project.settings.fps.numerator / Math.max(1, project.settings.fps.denominator);
  const scene = currentScene(project);
  const end = Math.max(projectEnd(project), frameTicks(project));
  const assets = project.mediaAssets ?? [];
  const thumbs = useThumbnails(assets);
  const copies = usePreviewCopies(assets);
  // The preview reads the copies of large clips; export reads the files.
  const previewPaths = { ...mediaPaths(project), ...copies.paths };
  const copiesKey = JSON.stringify(copies.paths);
  const firstCopies = useRef(true);
  useEffect(() => {
    if (firstCopies.current) {
      firstCopies.current = false;
      return;
    }
    setPathsRevision((r) => r + 1);
  }, [copiesKey]);
  useReady(binLoaded);

  const save = (p: Project) => saveProject(p).catch((e) => setError(`The project could not be saved: ${errorText(e)}`));

  // The project the editor now shows: the page's media list and its change
  // time are its own.
  function adopt(next: Project) {
    const merged: Project = {
      ...next,
      mediaAssets: latest.current.mediaAssets,
      metadata: { ...next.metadata, updatedAt: new Date().toISOString() },
    };
    latest.current = merged;
    setProjectState(merged);
    setRevision((r) => r + 1);
    void save(merged);
  }

  async function coreEdit(from: Project, command: EditorCommand): Promise<{ project: Project; selection?: Selection }> {
    const done = await attempt("editor_apply_command", { args: { project: from, command, skipHistory: true } });
    if (!done.ok) throw new Error(done.error);
    const picked = done.value.selection?.selectedElements?.[0];
    return { project: { ...done.value.project, mediaAssets: from.mediaAssets }, selection: picked ? { trackId: picked.trackId, elementId: picked.elementId } : undefined };
  }

  // One edit: `work` applies core commands and the editor's own changes;
  // what the editor changed itself is read by the core (an empty batch)
  // before the project is kept. An edit that changes nothing is no step.
  function edit(work: (road: EditRoad) => Promise<void> | void, options: { select?: boolean } = {}): Promise<EditResult> {
    const run = async (): Promise<EditResult> => {
      setError(undefined);
      const before = latest.current;
      let unread = false;
      const road: EditRoad = {
        project: before,
        core: async (command) => {
          const out = await coreEdit(road.project, command);
          road.project = out.project;
          if (out.selection) road.selection = out.selection;
          unread = false;
          return out.project;
        },
        page: (change) => {
          road.project = change(road.project);
          unread = true;
        },
      };
      try {
        await work(road);
        if (unread) await road.core({ type: "batch", payload: { commands: [] } });
      } catch (e) {
        const text = errorText(e);
        setError(text);
        return { status: "refused", text };
      }
      if (sameEdit(before, road.project)) return { status: "unchanged" };
      setHistory((h) => recorded(h, before));
      adopt(road.project);
      if (options.select && road.selection) setSelection(road.selection);
      return { status: "done" };
    };
    const next = queue.current.then(run, run);
    queue.current = next;
    return next;
  }

  const apply = (command: EditorCommand, select = false) => edit((road) => road.core(command).then(() => undefined), { select });
  const pageEdit = (change: (p: Project) => Project) => edit((road) => road.page(change));

  function historyStep(which: "undo" | "redo") {
    const run = async () => {
      const step = which === "undo" ? undone(historyRef.current, latest.current) : redone(historyRef.current, latest.current);
      if (!step) return;
      setHistory(step.history);
      historyRef.current = step.history;
      adopt(step.project);
      const sel = keyState.current.selection;
      if (sel && !findElement(step.project, sel.elementId)) setSelection(undefined);
    };
    queue.current = queue.current.then(run, run);
    return queue.current;
  }

  // ---- media bin ---------------------------------------------------------
  function addAssets(added: MediaAsset[]) {
    if (added.length === 0) return;
    const known = new Map((latest.current.mediaAssets ?? []).map((a) => [a.id, a]));
    for (const a of added) known.set(a.id, { ...known.get(a.id), ...a });
    const merged = { ...latest.current, mediaAssets: [...known.values()] };
    latest.current = merged;
    setProjectState(merged);
    setPathsRevision((r) => r + 1);
    void save(merged);
  }

  // Assets stored before their facts were kept get them from the probe.
  async function completeFacts(list: MediaAsset[]) {
    for (const asset of list) {
      if (hasFacts(asset) || !["video", "audio", "image"].includes(asset.type ?? "")) continue;
      const facts = await attempt("probe_media", { path: asset.localPath });
      if (facts.ok) addAssets([withFacts(asset, facts.value)]);
    }
  }

  // The project as the core reads it, so that an edit that changes nothing
  // compares equal; nothing is saved for it.
  useEffect(() => {
    queue.current = queue.current.then(async () => {
      const read = await attempt("editor_apply_command", { args: { project: latest.current, command: { type: "batch", payload: { commands: [] } }, skipHistory: true } });
      if (!read.ok) return;
      const merged = { ...read.value.project, mediaAssets: latest.current.mediaAssets, metadata: { ...read.value.project.metadata, updatedAt: latest.current.metadata.updatedAt } };
      latest.current = merged;
      setProjectState(merged);
      setRevision((r) => r + 1);
    });
  }, []);

  useEffect(() => {
    invoke("load_project_media_index", { projectId })
      .then((answer) => {
        const listed = indexEntries(answer).map(assetOf);
        addAssets(listed);
        void completeFacts(latest.current.mediaAssets ?? []);
      })
      .catch((e) => setError(errorText(e)))
      .finally(() => setBinLoaded(true));
  }, []);

  // A file travels to the store in chunks; the probe reads the stored copy,
  // and a file it cannot read is taken out again and refused in its words
  // about the user's file; else the store's index keeps the facts with it.
  async function upload(file: Blob, name: string, type: string) {
    const assetId = newId();
    const mimeType = type || mimeTypeFor(name);
    const target = { projectId, assetId, fileName: name, mimeType };
    const size = file.size;
    let stored = "";
    try {
      for (const chunk of planChunks(size, target)) {
        setUploads((u) => ({ ...u, [assetId]: { name, pct: size ? (chunk.start / size) * 100 : 0 } }));
        stored = await invoke("append_project_media_chunk", await file.slice(chunk.start, chunk.end).arrayBuffer(), { headers: chunk.headers });
      }
      let facts: MediaFacts;
      try {
        facts = await invoke("probe_media", { path: stored });
      } catch (e) {
        await attempt("remove_project_media_asset", { projectId, assetId });
        throw new Error(aboutUserFile(errorText(e), stored, name));
      }
      const path = await invoke("finalize_project_media_file", { ...target, metadata: indexMetadata(name, mimeType, size, facts) });
      addAssets([withFacts({ id: assetId, localPath: path, name, size }, facts)]);
    } catch (e) {
      const text = aboutUserFile(errorText(e), stored, name);
      setError(text.includes(name) ? text : `${name}: ${text}`);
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

  // A file placed on the timeline with its whole length (stills a default),
  // labelled by its name; sound on an audio track (the one it was dropped on,
  // else the first with room, else a new one).
  function insertAsset(asset: MediaAsset, start: number, onTrack?: Track) {
    const kind = asset.type === "audio" || asset.type === "image" ? asset.type : asset.type === "video" ? "video" : undefined;
    if (!kind) {
      setError(`${asset.name ?? "This file"} is not a picture, a clip or a sound.`);
      return;
    }
    const seconds = typeof asset.duration === "number" && asset.duration > 0 ? asset.duration : undefined;
    if (kind === "audio") {
      if (seconds === undefined) {
        setError(`${asset.name ?? "This file"} has no known length to place.`);
        return;
      }
      const length = Math.round(seconds * TICKS_PER_SECOND);
      const at = Math.max(0, Math.round(start));
      const elementId = newId();
      void edit((road) => {
        road.page((p) => {
          let trackId = onTrack?.type === "audio" ? onTrack.id : freeAudioTrack(p, at, length)?.id;
          if (!trackId) {
            const added = addTrack(p, "audio", newId());
            p = added.project;
            trackId = added.trackId;
          }
          road.selection = { trackId, elementId };
          return placeAudio(p, trackId, asset, at, length, elementId);
        });
      }, { select: true });
      return;
    }
    const duration = kind === "image" ? DEFAULT_STILL_TICKS : seconds !== undefined ? Math.round(seconds * TICKS_PER_SECOND) : DEFAULT_STILL_TICKS;
    const command = insertMediaCommand(kind, asset.id, start, duration);
    if (onTrack && onTrack.type === "video") {
      (command.payload as { placement: unknown }).placement = { mode: "explicit", track_id: onTrack.id };
    }
    void edit(async (road) => {
      await road.core(command);
      const placed = road.selection;
      if (placed && asset.name) road.page((p) => renameElement(p, placed.trackId, placed.elementId, asset.name!));
    }, { select: true });
  }

  function addTitle() {
    void edit((road) => road.core(addTitleCommand(DEFAULT_TITLE, keyState.current.playhead)).then(() => undefined), { select: true });
  }

  function applyTitle(look: TitleLook) {
    const sel = keyState.current.selection;
    if (sel) void pageEdit((p) => setTitleLook(p, sel.trackId, sel.elementId, look));
  }

  // ---- splitting and deleting ----------------------------------------------
  // Split at the playhead: the selected clip's track, else every track.
  const splitAt = (sel: Selection | undefined, at: number) => (scene ? splitTargets(scene, at, sel?.trackId) : []);

  function split() {
    const { selection: sel, playhead: at } = keyState.current;
    const targets = currentScene(latest.current) ? splitTargets(currentScene(latest.current)!, at, sel?.trackId) : [];
    if (targets.length > 0) void apply(splitAtCommand(targets, at));
  }

  function remove(ripple: boolean) {
    const sel = keyState.current.selection;
    if (!sel) return;
    const found = findElement(latest.current, sel.elementId);
    setSelection(undefined);
    if (!found) return;
    void apply(ripple ? rippleDeleteCommand(found.track, found.element) : deleteCommand(sel.trackId, sel.elementId));
  }

  function seekTo(t: number) {
    setPlayhead(t);
    setSeek((s) => s + 1);
  }

  // ---- keys --------------------------------------------------------------
  const keyState = useRef({ selection, playhead });
  keyState.current = { selection, playhead };
  useEffect(() => {
    function onKey(e: KeyboardEvent) {
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.tagName === "SELECT")) return;
      const ctrl = e.ctrlKey || e.metaKey;
      if (ctrl && (e.key === "z" || e.key === "Z")) {
        e.preventDefault();
        void historyStep(e.shiftKey ? "redo" : "undo");
      } else if (ctrl && (e.key === "y" || e.key === "Y")) {
        e.preventDefault();
        void historyStep("redo");
      } else if (e.key === " ") {
        e.preventDefault();
        setPlaying((p) => !p);
      } else if ((e.key === "s" || e.key === "S") && !ctrl) {
        e.preventDefault();
        split();
      } else if (e.key === "Delete" || e.key === "Backspace") {
        e.preventDefault();
        remove(e.shiftKey);
      }
    }
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // ---- assistant ---------------------------------------------------------
  // Why a planned split changes nothing, when it is outside its clip.
  function splitMiss(elementId: string, at: number): string | undefined {
    const found = findElement(latest.current, elementId);
    if (!found) return undefined;
    const e = found.element;
    if (at > e.startTime && at < e.startTime + e.duration) return undefined;
    const s = (t: number) => durationText(t / TICKS_PER_SECOND);
    return `${s(at)} is outside the clip, which runs from ${s(e.startTime)} to ${s(e.startTime + e.duration)}`;
  }

  async function applyPlanned(planned: PlannedAction): Promise<Outcome> {
    const step = plannedToStep(planned, latest.current);
    switch (step.road) {
      case "apply": {
        const outcome = await apply(step.command);
        if (outcome.status !== "unchanged") return outcome;
        const payload = step.command.payload as { elements?: { elementId: string }[]; splitTime?: number };
        const miss = step.command.type === "splitElements" && payload.elements?.[0] && typeof payload.splitTime === "number"
          ? splitMiss(payload.elements[0].elementId, payload.splitTime) : undefined;
        return { status: "unchanged", text: miss };
      }
      case "history": {
        const had = step.command === "editor_undo" ? historyRef.current.past.length : historyRef.current.future.length;
        if (had === 0) return { status: "unchanged", text: step.command === "editor_undo" ? "there is nothing to undo" : "there is nothing to redo" };
        await historyStep(step.command === "editor_undo" ? "undo" : "redo");
        return { status: "done" };
      }
      case "playback":
        if (step.action === "seek" && step.timeTicks !== undefined) seekTo(step.timeTicks);
        if (step.action === "toggle") setPlaying((p) => !p);
        if (step.action === "stop") setPlaying(false);
        return { status: "done" };
      case "select": {
        const found = findElement(latest.current, step.elementId);
        setSelection(found ? { trackId: found.track.id, elementId: step.elementId } : undefined);
        return found ? { status: "done" } : { status: "refused", text: "That clip is not on the timeline." };
      }
      case "refuse":
        return { status: "refused", text: step.reason };
    }
  }

  // ---- labels ----------------------------------------------------------------
  const names = new Map(assets.map((a) => [a.id, a.name ?? ""]));
  const KIND_WORDS = new Set(["Video", "Image", "Audio", "Text", "Sticker", "Graphic", "Effect", "Html css", "HtmlCss"]);
  function labelOf(element: TimelineElement): string {
    if (element.type === "text") {
      const content = (element.params as { content?: unknown } | undefined)?.content;
      if (typeof content === "string" && content.trim()) return content.split("\n")[0];
    }
    const own = element.name?.trim();
    const file = typeof element.mediaId === "string" ? names.get(element.mediaId) : undefined;
    if (own && !(KIND_WORDS.has(own) && file)) return own;
    return file || own || element.type;
  }

  const selected = selection ? findElement(project, selection.elementId) : undefined;
  const canSplit = splitAt(selection, playhead).length > 0;
  const trackKinds = TRACK_KINDS;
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
          {renaming ? (
            <InlineEdit class="project-name-input" label="Project name" value={project.metadata.name}
              onDone={(text) => {
                setRenaming(false);
                const name = text?.trim();
                if (name && name !== latest.current.metadata.name) void pageEdit((p) => ({ ...p, metadata: { ...p.metadata, name } }));
              }} />
          ) : (
            <h1 class="project-name" title="Click to rename" onClick={() => setRenaming(true)}>{project.metadata.name}</h1>
          )}
          <button type="button" disabled={history.past.length === 0} onClick={() => void historyStep("undo")} title="Undo (Ctrl+Z)">
            Undo
          </button>
          <button type="button" disabled={history.future.length === 0} onClick={() => void historyStep("redo")} title="Redo (Ctrl+Shift+Z)">
            Redo
          </button>
          <button type="button" data-action="split" disabled={!canSplit} onClick={split}
            title={selection ? "Split the selected track at the playhead (S)" : "Split every track at the playhead (S)"}>
            Split
          </button>
          <button type="button" data-action="delete" disabled={!selection} onClick={() => remove(false)} title="Delete (Del)">
            Delete
          </button>
          <button type="button" data-action="ripple-delete" disabled={!selection} onClick={() => remove(true)} title="Delete and close the gap (Shift+Del)">
            Ripple delete
          </button>
          <button type="button" data-action="add-title" onClick={addTitle} title="Add a title at the playhead">
            Add title
          </button>
          <select
            class="add-track"
            aria-label="Add a track"
            value=""
            onChange={(e) => {
              const kind = (e.currentTarget as HTMLSelectElement).value as TrackKind;
              (e.currentTarget as HTMLSelectElement).value = "";
              if (kind) void pageEdit((p) => addTrack(p, kind, newId()).project);
            }}
          >
            <option value="" disabled>Add track…</option>
            {trackKinds.map((k) => (
              <option value={k.kind}>{k.label}</option>
            ))}
          </select>
          <ExportPanel project={project} projectRevision={revision} mediaPathsRevision={pathsRevision} />
        </div>
        <ErrorText text={error} />
        <div class="editor-main">
          <Bin assets={assets} thumbs={thumbs} uploads={{ ...uploads, ...prefixed(copies.making, "copy-") }} onImport={() => void importByDialog()} onFiles={uploadFiles}
            onInsert={(a) => insertAsset(a, keyState.current.playhead)} />
          <section class="panel stage">
            <Viewer
              source={{ projectId, project, projectRevision: revision, mediaPaths: previewPaths, mediaPathsRevision: pathsRevision }}
              time={playhead}
              seek={seek}
              playing={playing}
              fps={fps}
              end={end}
              onTime={setPlayhead}
              onEnded={() => setPlaying(false)}
            />
            <div class="transport">
              <button type="button" class="play" onClick={() => setPlaying((p) => !p)}>{playing ? "Pause" : "Play"}</button>
            </div>
          </section>
          <div class="side">
            {selected?.element.type === "text" ? <TitlePanel element={selected.element} onApply={applyTitle} /> : null}
            <Assistant
              context={() => ({ selectedElementId: keyState.current.selection?.elementId, selectedTrackId: keyState.current.selection?.trackId, playheadTimeTicks: Math.round(keyState.current.playhead) })}
              apply={applyPlanned}
            />
          </div>
        </div>
        {scene ? (
          <Timeline
            scene={scene}
            fps={fps}
            playhead={playhead}
            selection={selection}
            pxPerSecond={zoom}
            labelOf={labelOf}
            onZoom={setZoom}
            onSelect={setSelection}
            onSeek={seekTo}
            onMove={(track, element, target, start) => void apply(moveCommand(track.id, target.id, element.id, start))}
            onTrim={(track, element, trimStart, trimEnd) => void apply(trimCommand(track.id, element, trimStart, trimEnd))}
            onResize={(track, element, start, duration) =>
              void apply({ type: "updateElements", payload: { updates: [{ trackId: track.id, elementId: element.id, startTime: Math.round(start), duration: Math.round(duration) }] } })}
            onDropMedia={(mediaId, track, start) => {
              const asset = assets.find((a) => a.id === mediaId);
              if (asset) insertAsset(asset, start, track);
            }}
            onRenameTrack={(track, name) => void pageEdit((p) => renameTrack(p, track.id, name))}
            onTrackFlag={(track, flag, on) => void pageEdit((p) => setTrackFlag(p, track.id, flag, on))}
            onRemoveTrack={(track) => {
              if (selection?.trackId === track.id) setSelection(undefined);
              void pageEdit((p) => removeTrack(p, track.id));
            }}
          />
        ) : (
          <ErrorText text="This project has no scene to edit." />
        )}
      </div>
    </Shell>
  );
}
