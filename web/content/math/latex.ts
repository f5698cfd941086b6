// LaTeX as students paste it ("\frac{1}{2}x^{2}", "$\sqrt[3]{x}$") turned into the plain form
// the expression parser reads. Unknown commands are left in place, so the parser reports them.
import { EXPR_LIMITS, ExprError, FUNCTIONS, ALIASES, parse, type Expr, type ParseOptions } from "./expr";
import { lookupTable } from "../../core/guards";

export function looksLikeLatex(text: string): boolean {
  return /\\(?:[A-Za-z]|[,;:!{}|])/.test(text) || text.includes("^{") || text.includes("_{") || text.includes("$");
}

const SPACING = new Set([
  ",", ";", ":", "!", "quad", "qquad", "displaystyle", "textstyle", "left", "right", "big", "Big", "bigl", "bigr", "Bigl", "Bigr",
]);
const GREEK: Record<string, string> = lookupTable({
  alpha: "alpha", beta: "beta", gamma: "gamma", delta: "delta", epsilon: "epsilon", varepsilon: "epsilon", theta: "theta",
  vartheta: "theta", lambda: "lambda", mu: "mu", phi: "phi", varphi: "phi", rho: "rho", sigma: "sigma", omega: "omega",
  pi: "pi", tau: "tau",
});
const isLetter = (c: string | undefined) => c !== undefined && /[A-Za-z]/.test(c);

class LatexReader {
  private i = 0;
  private depth = 0;
  constructor(private readonly s: string) {}

  read(): string {
    return this.until(null);
  }

  // Converts up to the closing brace (when `close` is "}") or to the end.
  private until(close: "}" | null): string {
    let out = "";
    while (this.i < this.s.length) {
      const c = this.s[this.i] as string;
      if (c === "}" && close) {
        this.i++;
        return out;
      }
      out += this.one();
    }
    return out;
  }

  private nested<T>(fn: () => T): T {
    if (++this.depth > EXPR_LIMITS.depth) throw new ExprError("Expression is nested too deeply", this.i);
    try {
      return fn();
    } finally {
      this.depth--;
    }
  }

  private skipSpaces(): void {
    while (this.s[this.i] === " ") this.i++;
  }

  // One argument: a brace group, a command, or a single character.
  private argument(): string {
    this.skipSpaces();
    const c = this.s[this.i];
    if (c === undefined) return "";
    if (c === "{") {
      this.i++;
      return this.nested(() => this.until("}"));
    }
    if (c === "\\") return this.nested(() => this.one());
    this.i++;
    return c;
  }

  // The raw text of a brace group (for names), or a single character.
  private rawArgument(): string {
    this.skipSpaces();
    if (this.s[this.i] !== "{") {
      const c = this.s[this.i] ?? "";
      this.i += c ? 1 : 0;
      return c;
    }
    const end = this.s.indexOf("}", this.i);
    const stop = end < 0 ? this.s.length : end;
    const text = this.s.slice(this.i + 1, stop);
    this.i = end < 0 ? stop : end + 1;
    return text;
  }

  private one(): string {
    const c = this.s[this.i] as string;
    if (c === "\\") return this.command();
    this.i++;
    if (c === "{") return "(" + this.nested(() => this.until("}")) + ")";
    if (c === "}") return ")";
    if (c === "^") return "^(" + this.argument() + ")";
    if (c === "_") return this.subscript();
    return c;
  }

  private subscript(): string {
    const arg = this.rawArgument();
    return /^[A-Za-z0-9]+$/.test(arg) ? "_" + arg : "";
  }

  private command(): string {
    const start = this.i;
    this.i++;
    let name = "";
    if (isLetter(this.s[this.i])) {
      while (isLetter(this.s[this.i])) name += this.s[this.i++];
    } else if (this.i < this.s.length) {
      name = this.s[this.i++] as string;
    }
    switch (name) {
      case "frac":
      case "dfrac":
      case "tfrac": {
        const a = this.argument();
        const b = this.argument();
        return `((${a})/(${b}))`;
      }
      case "sqrt": {
        this.skipSpaces();
        if (this.s[this.i] === "[") {
          const end = this.s.indexOf("]", this.i);
          if (end > 0) {
            const n = new LatexReader(this.s.slice(this.i + 1, end)).nestedRead(this.depth);
            this.i = end + 1;
            return `((${this.argument()})^(1/(${n})))`;
          }
        }
        return `sqrt(${this.argument()})`;
      }
      case "operatorname":
      case "mathrm":
      case "mathit":
        return " " + this.rawArgument() + " ";
      case "text":
      case "textrm":
        this.rawArgument();
        return " ";
      case "{":
        return "(";
      case "}":
        return ")";
      case "|":
        return "|";
      case "cdot":
      case "times":
        return "*";
      case "div":
        return "/";
      case "log":
        if (this.s[this.i] === "_") {
          this.i++;
          return ` (1/ln(${this.argument()})) ln `;
        }
        return " log ";
    }
    if (SPACING.has(name)) {
      if (name === "left" || name === "right") {
        this.skipSpaces();
        if (this.s[this.i] === ".") this.i++;
      }
      return " ";
    }
    if (Object.prototype.hasOwnProperty.call(GREEK, name)) return " " + GREEK[name] + " ";
    if (Object.prototype.hasOwnProperty.call(FUNCTIONS, name) || Object.prototype.hasOwnProperty.call(ALIASES, name)) return " " + name + " ";
    return this.s.slice(start, this.i);
  }

  nestedRead(depth: number): string {
    this.depth = depth;
    return this.nested(() => this.read());
  }
}

export function latexToExpr(text: string): string {
  return new LatexReader(text.replaceAll("$", "")).read().replace(/\s+/g, " ").trim();
}

/** Parses plain or LaTeX input. */
export function parseMath(text: string, options: ParseOptions = {}): Expr {
  return parse(looksLikeLatex(text) ? latexToExpr(text) : text, options);
}
