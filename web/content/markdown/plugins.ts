// The renderer's own syntax-tree steps: callouts and definition lists on the Markdown tree;
// math blocks, numbered code lines, table column labels, shared footnote numbers, glued
// punctuation after inline math, automatic text direction and word spans on the HTML tree.
import type { Element, ElementContent, Root as HastRoot, RootContent as HastContent, Text } from "hast";
import type { Blockquote, Paragraph, PhrasingContent, Root as MdRoot, RootContent as MdContent } from "mdast";
import { cellText } from "./table";
import { diffLineKind, isDiffLang, parseCodeMeta } from "./code";

// ---- walking ----------------------------------------------------------------------------------

type MdParent = { children: MdContent[] };

function walkMd(node: MdRoot | MdContent, fn: (node: MdContent, parent: MdParent, index: number) => void) {
  if (!("children" in node)) return;
  const parent = node as MdParent;
  for (let i = 0; i < parent.children.length; i++) {
    fn(parent.children[i]!, parent, i);
    walkMd(parent.children[i]!, fn);
  }
}

type HastParent = HastRoot | Element;

function walkHast(node: HastParent, fn: (node: Element, parent: HastParent, index: number) => boolean | void) {
  for (let i = 0; i < node.children.length; i++) {
    const child = node.children[i]!;
    if (child.type !== "element") continue;
    // A visitor answering true has handled the element's children itself.
    if (fn(child, node, i) === true) continue;
    walkHast(node.children[i] as Element, fn);
  }
}

export const classesOf = (el: Element): string[] => {
  const c = el.properties?.className;
  return Array.isArray(c) ? c.map(String) : c == null || c === false ? [] : String(c).split(/\s+/);
};

/** The language of a code element ("language-x"), lower-cased; "" when none. */
export function codeLang(code: Element): string {
  const cls = classesOf(code).find((c) => c.startsWith("language-"));
  return cls ? cls.slice("language-".length).toLowerCase() : "";
}

// ---- callouts ---------------------------------------------------------------------------------

export const CALLOUT_KINDS = ["note", "tip", "important", "warning", "caution", "details"] as const;
export type CalloutKind = (typeof CALLOUT_KINDS)[number];
const CALLOUT = /^\[!(note|tip|important|warning|caution|details)\]([+-])?[ \t]*([^\n]*)(?:\n|$)/i;
const MAX_CALLOUT_TITLE = 120;

/** "> [!warning]- Title" blockquotes become callouts, folding ones as details. */
export function remarkCallouts() {
  return (tree: MdRoot) => {
    walkMd(tree, (node) => {
      if (node.type !== "blockquote") return;
      const quote = node as Blockquote;
      const first = quote.children[0];
      if (first?.type !== "paragraph") return;
      const lead = first.children[0];
      if (lead?.type !== "text") return;
      const m = CALLOUT.exec(lead.value);
      if (!m) return;
      const kind = (m[1] as string).toLowerCase() as CalloutKind;
      const fold = m[2] ?? (kind === "details" ? "-" : "");
      const title = (m[3] as string).trim().slice(0, MAX_CALLOUT_TITLE);
      lead.value = lead.value.slice(m[0].length);
      if (lead.value === "") first.children.shift();
      if (first.children[0]?.type === "break") first.children.shift();
      if (first.children.length === 0) quote.children.shift();
      const folds = fold !== "";
      quote.data = {
        hName: folds ? "details" : "aside",
        hProperties: { className: ["frl-callout"], dataKind: kind, ...(fold === "+" ? { open: true } : {}) },
      };
      const heading: Paragraph = {
        type: "paragraph",
        data: { hName: folds ? "summary" : "p", hProperties: { className: ["frl-callout-title"], dataKind: kind, dataTitle: title } },
        children: title ? [{ type: "text", value: title }] : [],
      };
      quote.children.unshift(heading);
    });
  };
}

// ---- definition lists -------------------------------------------------------------------------

/** Splits phrasing content into lines at the soft line breaks inside its text. */
function phrasingLines(children: PhrasingContent[]): PhrasingContent[][] {
  const lines: PhrasingContent[][] = [[]];
  for (const child of children) {
    if (child.type !== "text" || !child.value.includes("\n")) {
      lines[lines.length - 1]!.push(child);
      continue;
    }
    child.value.split("\n").forEach((part, i) => {
      if (i > 0) lines.push([]);
      if (part !== "") lines[lines.length - 1]!.push({ type: "text", value: part });
    });
  }
  return lines;
}

/** "Term" followed by ": definition" lines becomes a definition list. */
export function remarkDefinitionLists() {
  return (tree: MdRoot) => {
    walkMd(tree, (node, parent, index) => {
      if (node.type !== "paragraph") return;
      const lines = phrasingLines((node as Paragraph).children);
      const isDef = (line: PhrasingContent[]) => line[0]?.type === "text" && /^:[ \t]/.test(line[0].value);
      if (lines.length < 2 || isDef(lines[0]!) || !lines.some(isDef) || !isDef(lines[lines.length - 1]!)) return;
      const items = lines.map((line) => {
        const def = isDef(line);
        if (def) (line[0] as Text).value = (line[0] as Text).value.replace(/^:[ \t]+/, "");
        return { type: "paragraph", data: { hName: def ? "dd" : "dt" }, children: line } as Paragraph;
      });
      parent.children[index] = { type: "paragraph", data: { hName: "dl" }, children: items as unknown as PhrasingContent[] };
    });
  };
}

// ---- math blocks ------------------------------------------------------------------------------

/** Display math leaves its code block for a math box that remembers the TeX (for "Copy LaTeX"). */
export function rehypeMathBlocks() {
  return (tree: HastRoot) => {
    walkHast(tree, (node, parent, index) => {
      if (node.tagName !== "pre") return;
      const code = node.children.find((c): c is Element => c.type === "element" && c.tagName === "code");
      if (!code || !classesOf(code).includes("math-display")) return;
      parent.children[index] = {
        type: "element",
        tagName: "div",
        properties: { className: ["frl-math"], dataTex: cellText(code) },
        children: [code],
        position: node.position,
      };
      return true;
    });
  };
}

// ---- code lines -------------------------------------------------------------------------------

const NOT_CODE = new Set(["mermaid", "graph", "chart", "math"]);

/** Cuts highlighted (or plain) code into line elements, keeping open tokens across lines. */
function splitCodeLines(nodes: ElementContent[]): ElementContent[][] {
  const lines: ElementContent[][] = [[]];
  for (const node of nodes) {
    if (node.type === "text") {
      node.value.split("\n").forEach((part, i) => {
        if (i > 0) lines.push([]);
        if (part !== "") lines[lines.length - 1]!.push({ type: "text", value: part });
      });
    } else if (node.type === "element") {
      splitCodeLines(node.children).forEach((inner, i) => {
        if (i > 0) lines.push([]);
        if (inner.length) lines[lines.length - 1]!.push({ ...node, children: inner });
      });
    }
  }
  return lines;
}

export function rehypeCodeLines() {
  return (tree: HastRoot) => {
    walkHast(tree, (node) => {
      if (node.tagName !== "pre") return;
      const code = node.children.find((c): c is Element => c.type === "element" && c.tagName === "code");
      if (!code) return true;
      const lang = codeLang(code);
      if (NOT_CODE.has(lang)) return true;
      const lines = splitCodeLines(code.children);
      if (lines.length > 1 && lines[lines.length - 1]!.length === 0) lines.pop();
      const meta = parseCodeMeta((code.data as { meta?: string } | undefined)?.meta);
      const diff = isDiffLang(lang);
      const text = diff ? cellText(code).split("\n") : [];
      code.children = lines.map((children, i) => {
        const className = ["frl-line"];
        if (diff) className.push(`frl-diff-${diffLineKind(text[i] ?? "")}`);
        if (meta.highlight.has(i + 1)) className.push("frl-hl");
        return { type: "element", tagName: "span", properties: { className, dataLine: i + 1 }, children };
      });
      code.properties = { ...code.properties, dataLines: lines.length };
      return true;
    });
  };
}

/** The text of a code element cut into lines by rehypeCodeLines (or not). */
export function codeText(code: Element): string {
  const lines = code.children.filter((c): c is Element => c.type === "element" && classesOf(c).includes("frl-line"));
  return lines.length ? lines.map(cellText).join("\n") : cellText(code);
}

// ---- tables -----------------------------------------------------------------------------------

const childElements = (el: Element, tag: string) => el.children.filter((c): c is Element => c.type === "element" && c.tagName === tag);

/** The header and body rows of a table element, as cell texts. */
export function tableRows(table: Element): { head: string[]; body: string[][] } {
  const head = childElements(table, "thead").flatMap((h) => childElements(h, "tr"))[0];
  const body = childElements(table, "tbody").flatMap((b) => childElements(b, "tr"));
  const cells = (tr: Element) => tr.children.filter((c): c is Element => c.type === "element" && (c.tagName === "td" || c.tagName === "th"));
  return { head: head ? cells(head).map((c) => cellText(c).trim()) : [], body: body.map((tr) => cells(tr).map(cellText)) };
}

/** Every body cell carries its column's label, for layouts too narrow for columns. */
export function rehypeTableLabels() {
  return (tree: HastRoot) => {
    walkHast(tree, (node) => {
      if (node.tagName !== "table") return;
      const { head } = tableRows(node);
      for (const body of childElements(node, "tbody"))
        for (const tr of childElements(body, "tr")) {
          let i = 0;
          for (const td of childElements(tr, "td")) td.properties = { ...td.properties, dataLabel: head[i++] ?? "" };
        }
      return true;
    });
  };
}

// ---- footnotes --------------------------------------------------------------------------------

export interface FootnoteOptions {
  numbers: ReadonlyMap<string, number>;
  /** The per-message prefix of element ids. */
  prefix: string;
}

/** Footnote references take the message-wide numbers; the per-block lists go (the message shows one). */
export function rehypeFootnotes(options: FootnoteOptions) {
  return (tree: HastRoot) => {
    walkHast(tree, (node, parent, index) => {
      if (node.tagName === "section" && node.properties?.dataFootnotes !== undefined) {
        parent.children.splice(index, 1);
        return true;
      }
      if (node.tagName !== "a" || node.properties?.dataFootnoteRef === undefined) return;
      const href = String(node.properties.href ?? "");
      const at = href.indexOf("fn-");
      let label = at < 0 ? "" : href.slice(at + 3);
      try {
        label = decodeURIComponent(label).toLowerCase();
      } catch {
        label = label.toLowerCase();
      }
      const n = options.numbers.get(label);
      node.properties = {
        href: n === undefined ? "" : `#${options.prefix}fn-${encodeURIComponent(label)}`,
        className: ["frl-fnref"],
        dataFootnoteRef: true,
      };
      node.children = [{ type: "text", value: n === undefined ? "?" : String(n) }];
      return true;
    });
  };
}

/** Element id of a footnote in the message's list. */
export const footnoteId = (prefix: string, label: string) => `${prefix}fn-${encodeURIComponent(label)}`;

// ---- inline math, direction, words ------------------------------------------------------------

const isInlineMath = (el: Element) => classesOf(el).includes("math-inline");

/** Punctuation right after inline math stays on its line (a word joiner glues it). */
export function rehypeMathGlue() {
  return (tree: HastRoot) => {
    const visit = (parent: HastParent) => {
      parent.children.forEach((child, i) => {
        if (child.type !== "element") return;
        if (isInlineMath(child)) {
          const next = parent.children[i + 1] as HastContent | undefined;
          if (next?.type === "text" && /^[.,;:!?)\]}…’”'"»]/.test(next.value)) next.value = `\u2060${next.value}`;
        } else visit(child);
      });
    };
    visit(tree);
  };
}

const DIRECTIONAL = new Set(["h1", "h2", "h3", "h4", "h5", "h6", "p", "ul", "ol"]);

/** Headings, paragraphs and lists follow the direction of their own text. */
export function rehypeDirection() {
  return (tree: HastRoot) => {
    walkHast(tree, (node) => {
      if (DIRECTIONAL.has(node.tagName)) node.properties = { ...node.properties, dir: "auto" };
      if (node.tagName === "pre" || node.tagName === "table") return true;
    });
  };
}

const NO_WORDS = new Set(["code", "pre", "kbd", "svg", "math", "script", "style"]);

/** Words of a streaming block in spans, so new words can fade in (not in code, math, SVG or keys). */
export function rehypeWords() {
  return (tree: HastRoot) => {
    const visit = (parent: HastParent) => {
      const out: HastContent[] = [];
      for (const child of parent.children) {
        if (child.type === "text" && parent.type === "element") {
          for (const part of child.value.split(/(\s+)/)) {
            if (part === "") continue;
            if (/^\s+$/.test(part)) out.push({ type: "text", value: part });
            else out.push({ type: "element", tagName: "span", properties: { className: ["frl-w"] }, children: [{ type: "text", value: part }] });
          }
          continue;
        }
        if (child.type === "element" && !NO_WORDS.has(child.tagName) && !classesOf(child).some((c) => c === "frl-math" || c === "math-inline")) visit(child);
        out.push(child);
      }
      (parent as { children: HastContent[] }).children = out;
    };
    visit(tree);
  };
}
