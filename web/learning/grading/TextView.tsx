// The small text renderer for prompts, typed answers and feedback: paragraphs, bullet lists,
// code, bold, emphasis and school math read from a little LaTeX, drawn as React elements (never
// HTML made from the text). Unbalanced math or markup shows as the plain text it is.

import { Fragment, type ReactNode } from "react";
import styles from "./grading.module.css";

const SIGNS: Record<string, string> = {
  times: "×", cdot: "·", div: "÷", pm: "±", mp: "∓", le: "≤", leq: "≤", ge: "≥", geq: "≥", ne: "≠", neq: "≠", approx: "≈",
  to: "→", rightarrow: "→", Rightarrow: "⇒", leftarrow: "←", iff: "⇔", infty: "∞", pi: "π", theta: "θ", alpha: "α", beta: "β",
  gamma: "γ", delta: "δ", Delta: "Δ", lambda: "λ", mu: "μ", sigma: "σ", Sigma: "Σ", omega: "ω", phi: "φ", sum: "Σ", int: "∫",
  partial: "∂", circ: "°", degree: "°", ldots: "…", dots: "…", cdots: "⋯", in: "∈", cup: "∪", cap: "∩", angle: "∠", perp: "⊥",
  parallel: "∥", quad: " ", qquad: "  ", lt: "<", gt: ">", neg: "¬", prime: "′", ",": " ", ";": " ", "!": "", "%": "%", $: "$", "{": "{", "}": "}",
};
const TEXT = new Set(["text", "mathrm", "textbf", "mathbf", "operatorname", "textit", "mathit"]);
const NOTHING = new Set(["left", "right", "displaystyle", "big", "Big", "bigl", "bigr"]);

/** Reads a little LaTeX into elements. */
class MathReader {
  at = 0;
  private key = 0;
  constructor(private readonly src: string) {}

  /** A braced group's text as written, or the next character. */
  private groupSource(): string {
    while (this.src[this.at] === " ") this.at++;
    if (this.src[this.at] !== "{") return this.src[this.at++] ?? "";
    let depth = 0;
    const start = this.at + 1;
    for (let j = this.at; j < this.src.length; j++) {
      if (this.src[j] === "\\") j++;
      else if (this.src[j] === "{") depth++;
      else if (this.src[j] === "}" && --depth === 0) {
        this.at = j + 1;
        return this.src.slice(start, j);
      }
    }
    this.at = this.src.length;
    return this.src.slice(start);
  }

  private group(): ReactNode[] {
    return new MathReader(this.groupSource()).all();
  }

  all(): ReactNode[] {
    const out: ReactNode[] = [];
    while (this.at < this.src.length) {
      if (this.src[this.at] === "}") {
        out.push("}");
        this.at++;
      } else out.push(this.atom());
    }
    return out;
  }

  private atom(): ReactNode {
    const c = this.src[this.at++]!;
    const k = this.key++;
    if (c === "\\") {
      const m = /^[a-zA-Z]+/.exec(this.src.slice(this.at));
      const name = m ? m[0] : (this.src[this.at] ?? "");
      this.at += name.length || 1;
      if (name === "frac" || name === "dfrac" || name === "tfrac") {
        const top = this.group();
        const bottom = this.group();
        return (
          <span key={k} className={styles.frac}>
            <span>{top}</span>
            <span>{bottom}</span>
          </span>
        );
      }
      if (name === "sqrt")
        return (
          <span key={k}>
            √<span className={styles.sqrt}>{this.group()}</span>
          </span>
        );
      if (TEXT.has(name)) return <span key={k} className={styles.mathText}>{this.groupSource()}</span>;
      if (name === "xrightarrow") {
        this.groupSource();
        return "→";
      }
      if (NOTHING.has(name)) return null;
      return SIGNS[name] ?? name;
    }
    if (c === "^") return <sup key={k}>{this.group()}</sup>;
    if (c === "_") return <sub key={k}>{this.group()}</sub>;
    if (c === "{") {
      this.at--;
      return <Fragment key={k}>{this.group()}</Fragment>;
    }
    if (c === "-") return "−";
    return c;
  }
}

function MathRun({ src, display }: { src: string; display?: boolean }) {
  return (
    <span className={display ? styles.mathDisplay : styles.math} data-math={display ? "display" : "inline"}>
      {new MathReader(src).all()}
    </span>
  );
}

/** Where `mark` closes from `from`, skipping escaped characters; -1 when it never does. */
function closing(text: string, from: number, mark: string): number {
  for (let j = from; j < text.length; j++) {
    if (text[j] === "\\") j++;
    else if (text.startsWith(mark, j)) return j;
  }
  return -1;
}

/** The inline runs of a text: math, code, bold and emphasis; the rest plain. */
export function inlineRuns(text: string): ReactNode[] {
  const out: ReactNode[] = [];
  let plain = "";
  const flush = () => {
    if (plain) out.push(plain);
    plain = "";
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === "\\" && text[i + 1] === "$") {
      plain += "$";
      i += 2;
      continue;
    }
    if (text.startsWith("$$", i)) {
      const end = closing(text, i + 2, "$$");
      if (end > i + 2) {
        flush();
        out.push(<MathRun key={out.length} src={text.slice(i + 2, end)} display />);
        i = end + 2;
        continue;
      }
    } else if (c === "$") {
      const end = closing(text, i + 1, "$");
      if (end > i + 1) {
        flush();
        out.push(<MathRun key={out.length} src={text.slice(i + 1, end)} />);
        i = end + 1;
        continue;
      }
    } else if (c === "`") {
      const end = text.indexOf("`", i + 1);
      if (end > i + 1) {
        flush();
        out.push(<code key={out.length}>{text.slice(i + 1, end)}</code>);
        i = end + 1;
        continue;
      }
    } else if (text.startsWith("**", i)) {
      const end = text.indexOf("**", i + 2);
      if (end > i + 2) {
        flush();
        out.push(<strong key={out.length}>{inlineRuns(text.slice(i + 2, end))}</strong>);
        i = end + 2;
        continue;
      }
    } else if ((c === "*" || c === "_") && text[i + 1] !== c && text[i + 1] !== " " && text[i + 1] !== undefined) {
      let end = text.indexOf(c, i + 1);
      while (end > 0 && text[end - 1] === " ") end = text.indexOf(c, end + 1);
      if (end > i + 1) {
        flush();
        out.push(<em key={out.length}>{inlineRuns(text.slice(i + 1, end))}</em>);
        i = end + 1;
        continue;
      }
    }
    plain += c;
    i++;
  }
  flush();
  return out;
}

const BULLET = /^\s*[-*]\s+/;

export function TextView({ text, inline = false }: { text: string; inline?: boolean }) {
  const normal = text.replace(/\r\n?/g, "\n");
  if (inline) return <span className={styles.textView}>{inlineRuns(normal)}</span>;
  const blocks = normal.split(/\n[ \t]*\n/).filter((b) => b.trim() !== "");
  return (
    <div className={styles.textView}>
      {blocks.map((block, n) => {
        const b = block.trim();
        if (b.length > 4 && b.startsWith("$$") && b.endsWith("$$") && !b.slice(2, -2).includes("$$")) return <MathRun key={n} src={b.slice(2, -2)} display />;
        const lines = block.split("\n").filter((l) => l.trim() !== "");
        if (lines.every((l) => BULLET.test(l)))
          return (
            <ul key={n}>
              {lines.map((l, j) => (
                <li key={j}>{inlineRuns(l.replace(BULLET, ""))}</li>
              ))}
            </ul>
          );
        return (
          <p key={n}>
            {block.split("\n").map((l, j) => (
              <Fragment key={j}>
                {j > 0 && <br />}
                {inlineRuns(l)}
              </Fragment>
            ))}
          </p>
        );
      })}
    </div>
  );
}
