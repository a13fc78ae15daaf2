// Builds the interface into one folder: the page documents and their chunks
// (Vite), then the files made from sources of ours (icons from one SVG by
// rsvg-convert, the window icon, the manifest, shapes, the template catalogue
// and its demo clips from ffmpeg's test sources).
//
//   node scripts/build.mjs [--out DIR]     (default: ./out)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { decodePng, makeIco } from "./png.mjs";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const args = process.argv.slice(2);
const outAt = args.indexOf("--out");
const out = path.resolve(outAt >= 0 ? args[outAt + 1] : path.join(web, "out"));
const table = JSON.parse(fs.readFileSync(path.join(web, "src/routes.json"), "utf8"));
const pagesDir = path.join(web, "pages");

function need(tool, versionFlag, hint) {
  try {
    execFileSync(tool, [versionFlag], { stdio: "ignore" });
  } catch {
    throw new Error(`${tool} is missing: ${hint} (scripts/install-deps installs it)`);
  }
}

const escapeHtml = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");

// ---- page documents ----------------------------------------------------------
function writePageEntries() {
  fs.rmSync(pagesDir, { recursive: true, force: true });
  const inputs = {};
  for (const route of table.routes) {
    const folder = route.path === "/" ? pagesDir : path.join(pagesDir, route.path);
    fs.mkdirSync(folder, { recursive: true });
    const file = path.join(folder, "index.html");
    const main = path.relative(folder, path.join(web, "src/main.tsx")).split(path.sep).join("/");
    const body =
      route.page === "start"
        ? // The window answers every address it has no document for with this
          // one: only the start address goes on to the projects.
          `<script>location.replace(/^\\/(index\\.html)?$/.test(location.pathname) ? "/projects" : "/404");</script>`
        : `<div id="app"></div>\n<script type="module" src="${main}"></script>`;
    fs.writeFileSync(
      file,
      `<!DOCTYPE html>
<html lang="en" data-page="${route.page}" data-route="${route.path}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(route.title)}</title>
<link rel="icon" href="/favicon.ico" sizes="any">
<link rel="icon" href="/favicon-32.png" type="image/png" sizes="32x32">
<link rel="icon" href="/favicon-16.png" type="image/png" sizes="16x16">
<link rel="manifest" href="/manifest.json">
<meta name="theme-color" content="#0C0C10">
</head>
<body>
${body}
</body>
</html>
`,
    );
    inputs[route.path === "/" ? "index" : route.path.slice(1)] = file;
  }
  return inputs;
}

async function buildPages(inputs) {
  await build({
    root: pagesDir,
    base: "/",
    publicDir: false,
    logLevel: "warn",
    configFile: false,
    esbuild: { jsx: "automatic", jsxImportSource: "preact" },
    build: {
      outDir: out,
      emptyOutDir: true,
      assetsDir: "assets",
      target: "es2020",
      modulePreload: { polyfill: false },
      rollupOptions: { input: inputs },
    },
  });
}

// The not-found document under its three keys: one file, linked.
function linkNotFound() {
  const doc = path.join(out, "404/index.html");
  for (const alias of table.notFoundAliases) {
    const target = path.join(out, alias);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.rmSync(target, { force: true });
    fs.linkSync(doc, target);
  }
}

// ---- images ------------------------------------------------------------------
const LOGO_SIZES = [16, 20, 24, 32, 36, 48, 57, 60, 64, 72, 76, 96, 114, 120, 128, 144, 152, 167, 180, 192, 256, 512, 1024];
const ICONS = {
  "android-icon": [36, 48, 72, 96, 144, 192, 512],
  "apple-icon": [57, 60, 72, 76, 114, 120, 144, 152, 180],
  favicon: [16, 32, 96],
  "ms-icon": [70, 144, 150, 310],
};

function writeImages() {
  const logo = path.join(web, "assets/logo.svg");
  const rendered = new Map();
  const render = (size) => {
    if (!rendered.has(size)) {
      const file = path.join(out, ".icons", `${size}.png`);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      execFileSync("rsvg-convert", ["-w", String(size), "-h", String(size), "-o", file, logo]);
      rendered.set(size, file);
    }
    return rendered.get(size);
  };
  const place = (size, key) => {
    const target = path.join(out, key);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.copyFileSync(render(size), target);
  };
  for (const size of LOGO_SIZES) place(size, `logos/zelvane/png/icon-${size}.png`);
  for (const [prefix, sizes] of Object.entries(ICONS)) for (const s of sizes) place(s, `icons/${prefix}-${s}x${s}.png`);
  place(16, "favicon-16.png");
  place(32, "favicon-32.png");
  fs.mkdirSync(path.join(out, "logos/zelvane/svg"), { recursive: true });
  fs.copyFileSync(logo, path.join(out, "logos/zelvane/svg/icon.svg"));

  // The window icon: a 16 × 16 32-bit bitmap first, then the 32-pixel PNG.
  const png32 = fs.readFileSync(path.join(out, "favicon-32.png"));
  const small = decodePng(fs.readFileSync(path.join(out, "favicon-16.png")));
  fs.writeFileSync(path.join(out, "favicon.ico"), makeIco(small, png32, 32));
  fs.rmSync(path.join(out, ".icons"), { recursive: true, force: true });

  const shapes = {
    circle: `<circle cx="50" cy="50" r="48"/>`,
    diamond: `<polygon points="50,2 98,50 50,98 2,50"/>`,
    hexagon: `<polygon points="25,6 75,6 98,50 75,94 25,94 2,50"/>`,
    square: `<rect x="2" y="2" width="96" height="96"/>`,
    star: `<polygon points="50,3 61,38 98,38 68,60 79,95 50,74 21,95 32,60 2,38 39,38"/>`,
    triangle: `<polygon points="50,4 98,94 2,94"/>`,
  };
  fs.mkdirSync(path.join(out, "shapes"), { recursive: true });
  for (const [name, shape] of Object.entries(shapes)) {
    fs.writeFileSync(
      path.join(out, "shapes", `${name}.svg`),
      `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><g fill="currentColor">${shape}</g></svg>\n`,
    );
  }
}

function writeManifest() {
  const icon = (src, size) => ({ src, sizes: `${size}x${size}`, type: "image/png" });
  const manifest = {
    name: "Zelvane",
    short_name: "Zelvane",
    display: "standalone",
    start_url: "/",
    background_color: "#0C0C10",
    theme_color: "#0C0C10",
    icons: [
      icon("/logos/zelvane/png/icon-192.png", 192),
      icon("/logos/zelvane/png/icon-512.png", 512),
      ...[36, 48, 72, 96, 144].map((s) => icon(`/icons/android-icon-${s}x${s}.png`, s)),
    ],
  };
  fs.writeFileSync(path.join(out, "manifest.json"), JSON.stringify(manifest, null, 2) + "\n");
}

// ---- templates and their demo clips ------------------------------------------
const TEMPLATES = [
  { category: "viral-hooks", name: "Viral hooks", template: "Three-second hook", clip: "hook", source: "testsrc2=size=320x180:rate=30" },
  { category: "story-pov", name: "Story and POV", template: "Point of view story", clip: "story", source: "smptebars=size=320x180:rate=30" },
  { category: "tutorial", name: "Tutorial", template: "Step by step", clip: "payoff", source: "rgbtestsrc=size=320x180:rate=30" },
  { category: "business", name: "Business", template: "Product pitch", clip: "urban", source: "cellauto=size=320x180:rate=30:rule=110" },
  { category: "aesthetic", name: "Aesthetic", template: "Soft montage", clip: "nature", source: "gradients=size=320x180:rate=30:speed=0.02" },
  { category: "music-dance", name: "Music and dance", template: "Beat cut", clip: "motion", source: "mandelbrot=size=320x180:rate=30", music: "musicBeat" },
];

// The audio beds: slot, file, tone and encoder.
const BEDS = [
  { slot: "music", file: "bed.aac", source: "sine=frequency=220:duration=2:sample_rate=44100", codec: "aac" },
  { slot: "musicBeat", file: "beat.aac", source: "sine=frequency=110:beep_factor=4:duration=2:sample_rate=44100", codec: "aac" },
  { slot: "musicAmbient", file: "ambient.aac", source: "anoisesrc=color=pink:amplitude=0.1:duration=2:sample_rate=44100", codec: "aac" },
  { slot: null, file: "bed.mp3", source: "sine=frequency=220:duration=2:sample_rate=44100", codec: "libmp3lame" },
];

function writeTemplates() {
  fs.mkdirSync(path.join(out, "demo"), { recursive: true });
  const ffmpeg = (extra) => execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", ...extra], { stdio: ["ignore", "ignore", "inherit"] });
  const slots = {};
  TEMPLATES.forEach((t, i) => {
    ffmpeg(["-f", "lavfi", "-i", t.source, "-t", "2", "-c:v", "libx264", "-preset", "veryfast", "-crf", "32",
      "-pix_fmt", "yuv420p", "-an", "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:v", "+bitexact",
      path.join(out, "demo", `${t.clip}.mp4`)]);
    slots[`video${i + 1}`] = `/demo/${t.clip}.mp4`;
  });
  for (const bed of BEDS) {
    ffmpeg(["-f", "lavfi", "-i", bed.source, "-c:a", bed.codec, "-b:a", "48k",
      "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact", path.join(out, "demo", bed.file)]);
    if (bed.slot) slots[bed.slot] = `/demo/${bed.file}`;
  }
  const catalogue = {
    version: 1,
    categories: TEMPLATES.map((t) => ({ id: t.category, name: t.name })),
    templates: TEMPLATES.map((t, i) => ({
      id: `${t.category}-1`,
      category: t.category,
      name: t.template,
      durationSeconds: 2,
      aspect: "16:9",
      slots: { video: `video${i + 1}`, music: t.music ?? "music" },
    })),
    demoMedia: slots,
  };
  fs.writeFileSync(path.join(out, "templates.catalog.json"), JSON.stringify(catalogue, null, 2) + "\n");
}

// Every document declares English and carries its route's title.
function checkDocuments() {
  for (const route of table.routes) {
    const key = route.path === "/" ? "index.html" : `${route.path.slice(1)}/index.html`;
    const html = fs.readFileSync(path.join(out, key), "utf8");
    if (!html.includes('<html lang="en"') || !html.includes(`<title>${escapeHtml(route.title)}</title>`)) {
      throw new Error(`${key}: the built document lost its language or title`);
    }
  }
}

need("rsvg-convert", "--version", "it draws the icons");
need("ffmpeg", "-version", "it makes the demo clips");
const inputs = writePageEntries();
await buildPages(inputs);
linkNotFound();
writeImages();
writeManifest();
writeTemplates();
checkDocuments();
console.log(`interface built into ${out}`);
