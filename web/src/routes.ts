// The route table of the interface and the rules that read an address.
import table from "./routes.json";

export interface Route {
  path: string;
  page: string;
  title: string;
  heading: string;
}

export const routes: readonly Route[] = table.routes;
export const notFoundAliases: readonly string[] = table.notFoundAliases;

// The document key of a route: its folder followed by "/index.html".
export function documentKey(route: Route): string {
  return route.path === "/" ? "/index.html" : `${route.path}/index.html`;
}

export function routeFor(path: string): Route | undefined {
  const clean = path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path;
  return routes.find((r) => r.path === clean || documentKey(r) === clean);
}

// The identifier segment of a dynamic route ("/editor/ID", "/rooms/ID"): the
// segment after the prefix unless it is the placeholder "_" (also written
// "%5F"), then the query parameter. Undefined when there is none.
function dynamicId(pathname: string, search: string, prefix: string, param: string): string | undefined {
  const segments = pathname.split("/").filter((s) => s.length > 0);
  const at = segments.indexOf(prefix);
  const segment = at >= 0 && at + 1 < segments.length ? segments[at + 1] : undefined;
  if (segment !== undefined && segment !== "index.html" && segment !== "_" && segment.toUpperCase() !== "%5F") {
    try {
      return decodeURIComponent(segment);
    } catch {
      return segment;
    }
  }
  return new URLSearchParams(search).get(param) ?? undefined;
}

// The project of an editor address; undefined when there is none.
export function editorProjectId(pathname: string, search: string): string | undefined {
  const id = dynamicId(pathname, search, "editor", "p");
  return id === "" ? undefined : id;
}

// The room of a room address; empty when there is none.
export function roomId(pathname: string, search: string): string {
  return dynamicId(pathname, search, "rooms", "r") ?? "";
}

export function editorAddress(projectId: string): string {
  return `/editor/_/?p=${encodeURIComponent(projectId)}`;
}

export function roomAddress(id: string): string {
  return `/rooms/_/?r=${encodeURIComponent(id)}`;
}
