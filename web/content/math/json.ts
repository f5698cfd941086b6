// The JSON of graph and chart blocks. Written by a model, so a comma before "}" or "]" is
// forgiven; anything else wrong is reported with its line and column. The reader is our own
// because the web view's JSON.parse does not say where it stopped.

export class JsonError extends Error {
  constructor(readonly pos: number) {
    super(`invalid JSON at ${pos}`);
    this.name = "JsonError";
  }
}

const MAX_DEPTH = 100;

class Reader {
  private i = 0;
  private depth = 0;
  constructor(private readonly s: string) {}

  private fail(at = this.i): never {
    throw new JsonError(at);
  }

  private space(): void {
    for (;;) {
      const c = this.s.charCodeAt(this.i);
      if (c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09) this.i++;
      else return;
    }
  }

  document(): unknown {
    const v = this.value();
    this.space();
    if (this.i < this.s.length) this.fail();
    return v;
  }

  private value(): unknown {
    this.space();
    const c = this.s[this.i];
    if (c === "{") return this.nested(() => this.object());
    if (c === "[") return this.nested(() => this.array());
    if (c === '"') return this.string();
    if (c === "-" || (c !== undefined && c >= "0" && c <= "9")) return this.number();
    for (const [word, v] of [["true", true], ["false", false], ["null", null]] as const) {
      if (this.s.startsWith(word, this.i)) {
        this.i += word.length;
        return v;
      }
    }
    return this.fail();
  }

  private nested<T>(fn: () => T): T {
    if (++this.depth > MAX_DEPTH) this.fail();
    try {
      return fn();
    } finally {
      this.depth--;
    }
  }

  private object(): Record<string, unknown> {
    const out: Record<string, unknown> = {};
    this.i++;
    this.space();
    if (this.s[this.i] === "}") {
      this.i++;
      return out;
    }
    for (;;) {
      this.space();
      if (this.s[this.i] !== '"') this.fail();
      const key = this.string();
      this.space();
      if (this.s[this.i] !== ":") this.fail();
      this.i++;
      const v = this.value();
      Object.defineProperty(out, key, { value: v, enumerable: true, writable: true, configurable: true });
      this.space();
      if (this.s[this.i] === ",") {
        this.i++;
        this.space();
        if (this.s[this.i] === "}") {
          this.i++;
          return out;
        }
        continue;
      }
      if (this.s[this.i] === "}") {
        this.i++;
        return out;
      }
      this.fail();
    }
  }

  private array(): unknown[] {
    const out: unknown[] = [];
    this.i++;
    this.space();
    if (this.s[this.i] === "]") {
      this.i++;
      return out;
    }
    for (;;) {
      out.push(this.value());
      this.space();
      if (this.s[this.i] === ",") {
        this.i++;
        this.space();
        if (this.s[this.i] === "]") {
          this.i++;
          return out;
        }
        continue;
      }
      if (this.s[this.i] === "]") {
        this.i++;
        return out;
      }
      this.fail();
    }
  }

  private string(): string {
    let out = "";
    this.i++;
    for (;;) {
      const start = this.i;
      while (this.i < this.s.length) {
        const c = this.s.charCodeAt(this.i);
        if (c === 0x22 || c === 0x5c || c < 0x20) break;
        this.i++;
      }
      out += this.s.slice(start, this.i);
      const c = this.s[this.i];
      if (c === '"') {
        this.i++;
        return out;
      }
      if (c !== "\\") this.fail();
      const e = this.s[this.i + 1];
      const simple: Record<string, string> = { '"': '"', "\\": "\\", "/": "/", b: "\b", f: "\f", n: "\n", r: "\r", t: "\t" };
      if (e !== undefined && simple[e] !== undefined) {
        out += simple[e];
        this.i += 2;
      } else if (e === "u" && /^[0-9a-fA-F]{4}$/.test(this.s.slice(this.i + 2, this.i + 6))) {
        out += String.fromCharCode(parseInt(this.s.slice(this.i + 2, this.i + 6), 16));
        this.i += 6;
      } else {
        this.fail(this.i + 1);
      }
    }
  }

  private number(): number {
    const m = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
    m.lastIndex = this.i;
    const found = m.exec(this.s);
    if (!found) return this.fail();
    this.i += found[0].length;
    return Number(found[0]);
  }
}

/** Parses JSON that may have a comma before a closing bracket; throws JsonError. */
export function relaxedJson(text: string): unknown {
  return new Reader(text.trim()).document();
}

/** 1-based line and column of a character position. */
export function lineColumn(text: string, pos: number): { line: number; column: number } {
  const before = text.slice(0, pos);
  const line = before.split("\n").length;
  return { line, column: pos - before.lastIndexOf("\n") };
}

/** "The chart data is not valid JSON (line 2, column 5)." */
export function jsonError(kind: "graph" | "chart", body: string, err: unknown): string {
  const lead = body.length - body.trimStart().length;
  const where = err instanceof JsonError ? lineColumn(body, lead + err.pos) : null;
  return `The ${kind} data is not valid JSON${where ? ` (line ${where.line}, column ${where.column})` : ""}.`;
}
