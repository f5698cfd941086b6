// The PDF library's data files (character maps, standard fonts, wasm decoders, colour profiles),
// served by the program from its own assets at /pdfjs/<version>/: emitted into the build, and
// answered from node_modules by the development server.

import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..", "node_modules", "pdfjs-dist");
const FOLDERS = { cmaps: /\.bcmap$/, standard_fonts: /\.(pfb|ttf)$/, wasm: /\.wasm$/, iccs: /\.icc$/ };

function files() {
  const version = JSON.parse(readFileSync(join(ROOT, "package.json"), "utf8")).version;
  const out = [];
  for (const [folder, pattern] of Object.entries(FOLDERS)) {
    const dir = join(ROOT, folder);
    if (!existsSync(dir)) continue;
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (pattern.test(name) && statSync(path).isFile()) out.push({ path, url: `pdfjs/${version}/${relative(ROOT, path).split(sep).join("/")}` });
    }
  }
  return out;
}

export function pdfjsAssets() {
  return {
    name: "pdfjs-assets",
    generateBundle() {
      for (const f of files()) this.emitFile({ type: "asset", fileName: f.url, source: readFileSync(f.path) });
    },
    configureServer(server) {
      const byUrl = new Map(files().map((f) => [`/${f.url}`, f.path]));
      server.middlewares.use((req, res, next) => {
        const path = byUrl.get((req.url ?? "").split("?")[0]);
        if (!path) return next();
        res.setHeader("content-type", path.endsWith(".wasm") ? "application/wasm" : "application/octet-stream");
        res.end(readFileSync(path));
      });
    },
  };
}
