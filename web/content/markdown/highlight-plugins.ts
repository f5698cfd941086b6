// The code half of the renderer's heavy libraries, loaded on first need: highlight.js, through
// the registration the diff view shares.
import type { Options } from "react-markdown";
import type { Element, ElementContent, Root } from "hast";
import { codeLang, classesOf } from "./plugins";
import { cellText } from "./table";
import { grammar as registered, lowlight } from "./highlighter";
import { lookupTable } from "../../core/guards";

type PluggableList = NonNullable<Options["rehypePlugins"]>;

// Fence words that name a highlight.js language by another name (looked up by a word the
// agent wrote, so without a prototype).
const ALIASES: Readonly<Record<string, string>> = lookupTable({
  js: "javascript",
  jsx: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  ts: "typescript",
  tsx: "typescript",
  py: "python",
  sh: "bash",
  zsh: "bash",
  shell: "bash",
  console: "shell",
  yml: "yaml",
  rb: "ruby",
  rs: "rust",
  kt: "kotlin",
  cs: "csharp",
  "c++": "cpp",
  cc: "cpp",
  hpp: "cpp",
  h: "c",
  md: "markdown",
  html: "xml",
  svg: "xml",
  jsonc: "json",
  json5: "json",
  golang: "go",
  patch: "diff",
  toml: "ini",
  objc: "objectivec",
});
const PLAIN = new Set(["", "text", "txt", "plain", "plaintext", "math", "mermaid", "graph", "chart"]);

function grammar(lang: string): string | null {
  return PLAIN.has(lang) ? null : registered(ALIASES[lang] ?? lang);
}

/** Highlights code blocks whose language is known (no guessing). */
function rehypeHighlightCode() {
  return (tree: Root) => {
    const visit = (node: Root | Element) => {
      for (const child of node.children) {
        if (child.type !== "element") continue;
        if (child.tagName !== "pre") {
          visit(child);
          continue;
        }
        const code = child.children.find((c): c is Element => c.type === "element" && c.tagName === "code");
        const name = code ? grammar(codeLang(code)) : null;
        if (!code || !name) continue;
        try {
          const result = lowlight.highlight(name, cellText(code), { prefix: "hljs-" });
          code.children = result.children as ElementContent[];
          code.properties = { ...code.properties, className: ["hljs", ...classesOf(code)] };
        } catch {
          // Left plain.
        }
      }
    };
    visit(tree);
  };
}

export const highlightPlugins: PluggableList = [rehypeHighlightCode];
