// Entry of every page document: the document names its page in data-page;
// the page's module is loaded and drawn into #app.
import "@fontsource-variable/inter";
import "./styles.css";
import { render, type FunctionComponent } from "preact";
import { routeFor, type Route } from "./routes";

type PageModule = { default: FunctionComponent<{ route: Route }> };

const pages: Record<string, () => Promise<PageModule>> = {
  projects: () => import("./pages/projects"),
  "editor-new": () => import("./pages/editor-new"),
  editor: () => import("./pages/editor"),
  rooms: () => import("./pages/rooms"),
  room: () => import("./pages/rooms"),
  settings: () => import("./pages/settings"),
  byok: () => import("./pages/byok"),
  integrations: () => import("./pages/integrations"),
  "privacy-settings": () => import("./pages/privacy-settings"),
  longform: () => import("./pages/longform"),
  "apple-callback": () => import("./pages/apple-callback"),
  text: () => import("./pages/text"),
  "not-found": () => import("./pages/not-found"),
};

async function start(): Promise<void> {
  const root = document.getElementById("app");
  if (!root) return;
  const name = document.documentElement.dataset.page ?? "not-found";
  const route = routeFor(document.documentElement.dataset.route ?? "/404") ?? routeFor("/404")!;
  const load = pages[name] ?? pages["not-found"];
  const module = await load();
  render(<module.default route={route} />, root);
}

void start();
