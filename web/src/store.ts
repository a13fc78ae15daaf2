// The page's project documents, kept in the web view's IndexedDB on the page
// origin (no command stores them). One object store, keyed by project id.
import type { Project } from "./project";

const DB_NAME = "zelvane";
const STORE = "projects";

function open(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("the project store cannot be opened"));
  });
}

async function run<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await open();
  try {
    return await new Promise<T>((resolve, reject) => {
      const tx = db.transaction(STORE, mode);
      const request = work(tx.objectStore(STORE));
      tx.oncomplete = () => resolve(request.result);
      tx.onerror = () => reject(tx.error ?? new Error("the project store failed"));
      tx.onabort = () => reject(tx.error ?? new Error("the project store was interrupted"));
    });
  } finally {
    db.close();
  }
}

export async function listProjects(): Promise<Project[]> {
  const all = await run<Project[]>("readonly", (s) => s.getAll() as IDBRequest<Project[]>);
  return all.filter((p) => p && p.metadata && typeof p.metadata.id === "string");
}

export async function loadProject(id: string): Promise<Project | undefined> {
  return run<Project | undefined>("readonly", (s) => s.get(id) as IDBRequest<Project | undefined>);
}

export async function saveProject(project: Project): Promise<void> {
  await run("readwrite", (s) => s.put(project, project.metadata.id));
}

export async function deleteProject(id: string): Promise<void> {
  await run("readwrite", (s) => s.delete(id));
}
