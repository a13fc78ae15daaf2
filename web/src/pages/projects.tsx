import { useEffect, useState } from "preact/hooks";
import { attempt, errorText, invoke } from "../invoke";
import { indexEntries } from "../media";
import type { Project } from "../project";
import { editorAddress, type Route } from "../routes";
import { deleteProject, listProjects } from "../store";
import { ErrorText, Shell } from "../ui/layout";
import { useReady } from "../ready";

function lastChange(project: Project): string {
  const when = project.metadata.updatedAt ?? project.metadata.createdAt;
  const date = when ? new Date(when) : undefined;
  return date && !Number.isNaN(date.getTime()) ? date.toLocaleString("en-GB") : "unknown";
}

// Removes a project's media from the store, then its document. A media
// removal that fails is reported and the document is still removed: the user
// asked for it, and the media store keeps nothing the document needs.
async function removeProject(project: Project): Promise<string[]> {
  const id = project.metadata.id;
  const problems: string[] = [];
  try {
    const entries = indexEntries(await invoke("load_project_media_index", { projectId: id }));
    for (const { id: assetId } of entries) {
      const removed = await attempt("remove_project_media_asset", { projectId: id, assetId });
      if (!removed.ok) problems.push(removed.error);
    }
  } catch (e) {
    problems.push(errorText(e));
  }
  await deleteProject(id);
  return problems;
}

export default function ProjectsPage(props: { route: Route }) {
  const [projects, setProjects] = useState<Project[] | undefined>();
  const [error, setError] = useState<string>();

  async function refresh() {
    try {
      const all = await listProjects();
      all.sort((a, b) => String(b.metadata.updatedAt ?? "").localeCompare(String(a.metadata.updatedAt ?? "")));
      setProjects(all);
    } catch (e) {
      setProjects([]);
      setError(errorText(e));
    }
  }

  useEffect(() => {
    void refresh();
  }, []);
  useReady(projects !== undefined);

  async function onDelete(project: Project) {
    setError(undefined);
    try {
      const confirmed = await invoke("confirm_delete_project", {
        payload: {
          title: "Delete project",
          message: `Delete "${project.metadata.name}"? Its document and its media are removed.`,
        },
      });
      if (!confirmed) return;
      const problems = await removeProject(project);
      if (problems.length > 0) setError(`The project was deleted, but some media could not be removed: ${problems.join("; ")}`);
    } catch (e) {
      setError(errorText(e));
    }
    await refresh();
  }

  return (
    <Shell heading={props.route.heading}>
      <div class="toolbar">
        <a class="button primary" href="/editor/new">
          New project
        </a>
      </div>
      <ErrorText text={error} />
      {projects === undefined ? (
        <p class="muted">Loading projects…</p>
      ) : projects.length === 0 ? (
        <p class="empty">No projects yet</p>
      ) : (
        <ul class="project-list">
          {projects.map((p) => (
            <li key={p.metadata.id}>
              <a class="project-link" href={editorAddress(p.metadata.id)}>
                <span class="name">{p.metadata.name}</span>
                <span class="muted">Last changed {lastChange(p)}</span>
              </a>
              <button type="button" class="danger" onClick={() => void onDelete(p)}>
                Delete
              </button>
            </li>
          ))}
        </ul>
      )}
    </Shell>
  );
}
