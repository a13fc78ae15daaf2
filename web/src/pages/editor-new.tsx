import { useEffect, useState } from "preact/hooks";
import { errorText } from "../invoke";
import { newProject } from "../project";
import { editorAddress, type Route } from "../routes";
import { saveProject } from "../store";
import { ErrorText, Shell } from "../ui/layout";
import { markReady } from "../ready";

// Stores a new project and replaces this address with its editor's.
export default function NewProjectPage(props: { route: Route }) {
  const [error, setError] = useState<string>();
  useEffect(() => {
    const project = newProject();
    saveProject(project)
      .then(() => location.replace(editorAddress(project.metadata.id)))
      .catch((e) => {
        setError(`The new project could not be stored: ${errorText(e)}`);
        markReady();
      });
  }, []);
  return (
    <Shell heading={props.route.heading}>
      {error ? <ErrorText text={error} /> : <p class="muted">Creating the project…</p>}
    </Shell>
  );
}
