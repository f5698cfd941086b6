// The heavy half of the renderer, loaded on first need: KaTeX (with chemistry) and highlight.js.
import type { Options } from "react-markdown";
import type { Element, ElementContent, Root } from "hast";
import rehypeKatex from "rehype-katex";
import { common, createLowlight } from "lowlight";
import "katex/contrib/mhchem";
import "katex/dist/katex.min.css";
import { codeLang, classesOf } from "./plugins";
import { cellText } from "./table";

type PluggableList = NonNullable<Options["rehypePlugins"]>;

export const katexPlugins: PluggableList = [
  // trust stays off: no \href, \url or \includegraphics from a reply.
  [rehypeKatex, { throwOnError: false, strict: "ignore", errorColor: "var(--danger, #c62828)", maxExpand: 500, maxSize: 50 }],
];

// One highlighter for the page, each grammar registered the first time a block uses it:
// building all of them up front is a long task, and the Markdown renderer makes a new
// pipeline on every render.
const lowlight = createLowlight();
const GRAMMARS = common as Record<string, (typeof common)[keyof typeof common]>;
const ALIASES: Readonly<Record<string, string>> = {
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
};
const PLAIN = new Set(["", "text", "txt", "plain", "plaintext", "math", "mermaid", "graph", "chart"]);

function grammar(lang: string): string | null {
  if (PLAIN.has(lang)) return null;
  const name = ALIASES[lang] ?? lang;
  if (!Object.hasOwn(GRAMMARS, name)) return null;
  if (!lowlight.registered(name)) lowlight.register({ [name]: GRAMMARS[name]! });
  return name;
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
