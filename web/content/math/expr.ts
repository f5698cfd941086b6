
import { lookupTable } from "../../core/guards";// The expression engine: what students and the agent type ("2x^2 - sin x", "|x|+1", "√(2)")
// read into a tree and compiled into plain closures. Nothing here calls eval or Function; the
// parser stops at a nesting depth and a tree size, so every evaluation costs at most
// EXPR_LIMITS.steps node visits and never recurses deeper than the limit.

export type Expr =
  | { type: "number"; v: number }
  | { type: "variable"; name: string; pos: number }
  | { type: "negation"; a: Expr }
  | { type: "operation"; op: "+" | "-" | "*" | "/" | "^"; a: Expr; b: Expr }
  | { type: "call"; fn: string; args: Expr[]; pos: number };

export const EXPR_LIMITS = { depth: 100, steps: 6000 } as const;

/** Name → [fewest, most] arguments. */
export const FUNCTIONS: Readonly<Record<string, readonly [number, number]>> = lookupTable({
  sin: [1, 1], cos: [1, 1], tan: [1, 1], asin: [1, 1], acos: [1, 1], sinh: [1, 1], cosh: [1, 1], tanh: [1, 1],
  exp: [1, 1], ln: [1, 1], sqrt: [1, 1], abs: [1, 1], floor: [1, 1], ceil: [1, 1], sign: [1, 1], sec: [1, 1],
  csc: [1, 1], cot: [1, 1], round: [1, 1], cbrt: [1, 1], atan: [1, 2], log: [1, 2], min: [1, 16], max: [1, 16],
});

export const ALIASES: Readonly<Record<string, string>> = lookupTable({ arcsin: "asin", arccos: "acos", arctan: "atan", sgn: "sign", log10: "log" });

export const CONSTANTS: Readonly<Record<string, number>> = lookupTable({ pi: Math.PI, e: Math.E, tau: 2 * Math.PI });

export const RESERVED = ["alpha", "beta", "gamma", "delta", "epsilon", "theta", "lambda", "mu", "phi", "rho", "sigma", "omega"] as const;

const has = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);
const isFunctionName = (n: string) => has(FUNCTIONS, n);
const BUILTIN_NAMES = new Set([...Object.keys(FUNCTIONS), ...Object.keys(ALIASES), ...Object.keys(CONSTANTS), ...RESERVED]);

export class ExprError extends Error {
  readonly pos: number;
  /** The message without the position. */
  readonly text: string;
  constructor(text: string, pos: number) {
    super(`${text} (at position ${pos + 1})`);
    this.name = "ExprError";
    this.text = text;
    this.pos = pos;
  }
}

// ---- clean-up and tokens ----------------------------------------------------------------

const ASCII_FORMS: Record<string, string> = lookupTable({
  "π": "pi", "θ": "theta", "α": "alpha", "β": "beta", "γ": "gamma", "δ": "delta", "λ": "lambda", "μ": "mu",
  "φ": "phi", "ρ": "rho", "σ": "sigma", "ω": "omega", "τ": "tau", "·": "*", "×": "*", "⋅": "*", "÷": "/",
  "−": "-", "–": "-", "√": "sqrt", "²": "^2", "³": "^3",
});

export function cleanInput(text: string): string {
  let out = "";
  for (const ch of text) out += ASCII_FORMS[ch] ?? ch;
  return out.replaceAll("**", "^");
}

type Token = { kind: "num"; v: number; pos: number; raw: string } | { kind: "id"; name: string; pos: number } | { kind: "op"; op: string; pos: number };

const isDigit = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";
const isLetter = (c: string | undefined) => c !== undefined && ((c >= "a" && c <= "z") || (c >= "A" && c <= "Z"));
const isWordChar = (c: string | undefined) => isLetter(c) || isDigit(c) || c === "_";
const SUBSCRIPT = /^[A-Za-z]+_[A-Za-z0-9]+$/;
const OPERATORS = new Set(["+", "-", "*", "/", "^", "(", ")", ",", "|"]);
const BRACKETS: Record<string, string> = lookupTable({ "[": "(", "{": "(", "]": ")", "}": ")" });

function readNumber(s: string, i: number): number {
  let j = i;
  while (isDigit(s[j])) j++;
  if (s[j] === ".") {
    j++;
    while (isDigit(s[j])) j++;
  }
  if (s[j] === "e" || s[j] === "E") {
    let k = j + 1;
    if (s[k] === "+" || s[k] === "-") k++;
    if (isDigit(s[k])) {
      while (isDigit(s[k])) k++;
      // "2e3.5" is not an exponent form: it reads as 2·e·3.5.
      if (s[k] !== ".") j = k;
    }
  }
  return j;
}

type Known = { has(name: string): boolean; longest: number };

function tokenize(s: string, known: Known): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < s.length) {
    const c = s[i] as string;
    if (c === " " || c === "\t" || c === "\n" || c === "\r" || c === "\f" || c === "\v" || c === "\u00a0") {
      i++;
    } else if (isDigit(c) || (c === "." && isDigit(s[i + 1]))) {
      const end = readNumber(s, i);
      const raw = s.slice(i, end);
      tokens.push({ kind: "num", v: Number(raw), pos: i, raw });
      i = end;
    } else if (isLetter(c) || c === "_") {
      let end = i + 1;
      while (isWordChar(s[end])) end++;
      splitWord(s.slice(i, end), i, known, tokens);
      i = end;
    } else if (OPERATORS.has(c)) {
      tokens.push({ kind: "op", op: c, pos: i });
      i++;
    } else if (BRACKETS[c]) {
      tokens.push({ kind: "op", op: BRACKETS[c], pos: i });
      i++;
    } else {
      const cp = s.codePointAt(i) as number;
      throw new ExprError(`Unexpected character "${String.fromCodePoint(cp)}"`, i);
    }
  }
  return tokens;
}

// A word that is no known name reads as a product: xy is x·y, sinx is sin x, 2pi is 2·pi.
function splitWord(word: string, at: number, known: Known, out: Token[]): void {
  if (known.has(word) || SUBSCRIPT.test(word)) {
    out.push({ kind: "id", name: word, pos: at });
    return;
  }
  let i = 0;
  while (i < word.length) {
    if (isDigit(word[i])) {
      let j = i;
      while (isDigit(word[j])) j++;
      const raw = word.slice(i, j);
      out.push({ kind: "num", v: Number(raw), pos: at + i, raw });
      i = j;
      continue;
    }
    let best = 0;
    for (let j = Math.min(word.length, i + known.longest); j > i + 1; j--) {
      if (known.has(word.slice(i, j))) {
        best = j - i;
        break;
      }
    }
    const len = best || 1;
    out.push({ kind: "id", name: word.slice(i, i + len), pos: at + i });
    i += len;
  }
}

const show = (t: Token) => (t.kind === "num" ? t.raw : t.kind === "id" ? t.name : t.op);

// ---- parser -----------------------------------------------------------------------------

export interface ParseOptions {
  /** Declared variable names: whole words, and they win over constants of the same name. */
  vars?: readonly string[];
}

class Parser {
  private i = 0;
  private depth = 0;
  private steps = 0;
  private absDepth = 0;
  constructor(
    private readonly tokens: Token[],
    private readonly length: number,
    private readonly declared: ReadonlySet<string>,
  ) {}

  private peek(): Token | undefined {
    return this.tokens[this.i];
  }
  private isOp(op: string): boolean {
    const t = this.tokens[this.i];
    return t !== undefined && t.kind === "op" && t.op === op;
  }
  private posHere(): number {
    return this.tokens[this.i]?.pos ?? this.length;
  }
  private node<T extends Expr>(e: T): T {
    if (++this.steps > EXPR_LIMITS.steps) throw new ExprError("Expression is too long", this.posHere());
    return e;
  }

  parse(): Expr {
    if (this.tokens.length === 0) throw new ExprError("Empty expression", 0);
    const e = this.sum();
    const t = this.peek();
    if (t) {
      if (t.kind === "op" && t.op === ")") throw new ExprError('Unmatched ")"', t.pos);
      throw new ExprError(`Unexpected "${show(t)}"`, t.pos);
    }
    return e;
  }

  private expect(op: string, what: string): void {
    const t = this.peek();
    if (t && t.kind === "op" && t.op === op) {
      this.i++;
      return;
    }
    if (!t) throw new ExprError(`Missing ${what}`, this.length);
    throw new ExprError(`Expected ${what} but found "${show(t)}"`, t.pos);
  }

  private sum(): Expr {
    let left = this.product();
    while (this.isOp("+") || this.isOp("-")) {
      const op = (this.tokens[this.i++] as { op: "+" | "-" }).op;
      left = this.node({ type: "operation", op, a: left, b: this.product() });
    }
    return left;
  }

  private startsFactor(): boolean {
    const t = this.peek();
    if (!t) return false;
    if (t.kind !== "op") return true;
    return t.op === "(" || (t.op === "|" && this.absDepth === 0);
  }

  private product(): Expr {
    let left = this.unary();
    for (;;) {
      if (this.isOp("*") || this.isOp("/")) {
        const op = (this.tokens[this.i++] as { op: "*" | "/" }).op;
        left = this.node({ type: "operation", op, a: left, b: this.unary() });
      } else if (this.startsFactor()) {
        left = this.node({ type: "operation", op: "*", a: left, b: this.unary() });
      } else {
        return left;
      }
    }
  }

  private unary(): Expr {
    if (++this.depth > EXPR_LIMITS.depth) throw new ExprError("Expression is nested too deeply", this.posHere());
    try {
      if (this.isOp("-")) {
        this.i++;
        return this.node({ type: "negation", a: this.unary() });
      }
      if (this.isOp("+")) {
        this.i++;
        return this.unary();
      }
      return this.power();
    } finally {
      this.depth--;
    }
  }

  private power(): Expr {
    const base = this.primary();
    if (this.isOp("^")) {
      this.i++;
      return this.node({ type: "operation", op: "^", a: base, b: this.unary() });
    }
    return base;
  }

  // Parentheses and call arguments start afresh: a bar inside them may open a new |…|.
  private inner<T>(fn: () => T): T {
    const saved = this.absDepth;
    this.absDepth = 0;
    try {
      return fn();
    } finally {
      this.absDepth = saved;
    }
  }

  private primary(): Expr {
    const t = this.peek();
    if (!t) throw new ExprError("Expression ends too early", this.length);
    if (t.kind === "num") {
      this.i++;
      return this.node({ type: "number", v: t.v });
    }
    if (t.kind === "id") {
      this.i++;
      return this.identifier(t.name, t.pos);
    }
    if (t.op === "(") {
      this.i++;
      if (this.isOp(")")) throw new ExprError("Empty parentheses", t.pos);
      const e = this.inner(() => this.sum());
      this.expect(")", 'closing ")"');
      return e;
    }
    if (t.op === "|") {
      this.i++;
      this.absDepth++;
      const e = this.sum();
      this.absDepth--;
      this.expect("|", 'closing "|"');
      return this.node({ type: "call", fn: "abs", args: [e], pos: t.pos });
    }
    throw new ExprError(`Expected a number, variable or "(" but found "${show(t)}"`, t.pos);
  }

  private identifier(raw: string, pos: number): Expr {
    if (this.declared.has(raw)) return this.node({ type: "variable", name: raw, pos });
    const name = has(ALIASES, raw) ? (ALIASES[raw] as string) : raw;
    if (isFunctionName(name)) return this.call(name, raw, pos);
    if (has(CONSTANTS, name)) return this.node({ type: "number", v: CONSTANTS[name] as number });
    return this.node({ type: "variable", name, pos });
  }

  private call(fn: string, raw: string, pos: number): Expr {
    let exponent: Expr | null = null;
    if (this.isOp("^")) {
      this.i++;
      exponent = this.unary();
    }
    let args: Expr[];
    if (this.isOp("(")) {
      const open = this.peek() as Token;
      this.i++;
      if (this.isOp(")")) throw new ExprError(`${raw}() needs an argument`, open.pos);
      args = this.inner(() => {
        const list = [this.sum()];
        while (this.isOp(",")) {
          this.i++;
          list.push(this.sum());
        }
        return list;
      });
      this.expect(")", `closing ")" for ${raw}(`);
    } else {
      if (!this.startsFactor()) throw new ExprError(`${raw} needs an argument`, pos);
      if (++this.depth > EXPR_LIMITS.depth) throw new ExprError("Expression is nested too deeply", this.posHere());
      try {
        args = [this.power()];
      } finally {
        this.depth--;
      }
    }
    const [lo, hi] = FUNCTIONS[fn] as readonly [number, number];
    if (args.length < lo || args.length > hi) {
      const arity = lo === hi ? `${lo}` : `${lo} to ${hi}`;
      throw new ExprError(`${raw} takes ${arity} argument${hi === 1 ? "" : "s"}, got ${args.length}`, pos);
    }
    const call = this.node<Expr>({ type: "call", fn, args, pos });
    return exponent ? this.node({ type: "operation", op: "^", a: call, b: exponent }) : call;
  }
}

export function parse(text: string, options: ParseOptions = {}): Expr {
  const declared = new Set(options.vars ?? []);
  const known: Known = {
    has: (name) => BUILTIN_NAMES.has(name) || declared.has(name),
    longest: Math.max(0, ...[...BUILTIN_NAMES, ...declared].map((n) => n.length)),
  };
  const s = cleanInput(text);
  return new Parser(tokenize(s, known), s.length, declared).parse();
}

/** Nodes of a tree (its cost to evaluate). */
export function exprSize(expr: Expr): number {
  let n = 0;
  const stack: Expr[] = [expr];
  while (stack.length) {
    const e = stack.pop() as Expr;
    n++;
    if (e.type === "negation") stack.push(e.a);
    else if (e.type === "operation") stack.push(e.a, e.b);
    else if (e.type === "call") stack.push(...e.args);
  }
  return n;
}

function variableNodes(expr: Expr): { name: string; pos: number }[] {
  const out: { name: string; pos: number }[] = [];
  const stack: Expr[] = [expr];
  while (stack.length) {
    const e = stack.pop() as Expr;
    if (e.type === "variable") out.push(e);
    else if (e.type === "negation") stack.push(e.a);
    else if (e.type === "operation") stack.push(e.b, e.a);
    else if (e.type === "call") for (let i = e.args.length - 1; i >= 0; i--) stack.push(e.args[i] as Expr);
  }
  return out;
}

export function variablesOf(expr: Expr): string[] {
  return [...new Set(variableNodes(expr).map((v) => v.name))].sort();
}

// ---- evaluation -------------------------------------------------------------------------

// Real odd roots of negative numbers: (−8)^(1/3) = −2, (−8)^(2/3) = 4.
export function power(x: number, y: number): number {
  const r = Math.pow(x, y);
  if (!Number.isNaN(r) || !(x < 0) || !Number.isFinite(y)) return r;
  for (let n = 3; n <= 15; n += 2) {
    const k = Math.round(y * n);
    if (Math.abs(k / n - y) < 1e-9) {
      const m = Math.pow(-x, y);
      return k % 2 !== 0 ? -m : m;
    }
  }
  return r;
}

const sign = (x: number) => (Number.isNaN(x) ? NaN : x > 0 ? 1 : x < 0 ? -1 : 0);

const UNARY: Record<string, (x: number) => number> = lookupTable({
  sin: Math.sin, cos: Math.cos, tan: Math.tan, asin: Math.asin, acos: Math.acos, sinh: Math.sinh, cosh: Math.cosh,
  tanh: Math.tanh, exp: Math.exp, ln: Math.log, sqrt: Math.sqrt, abs: Math.abs, floor: Math.floor, ceil: Math.ceil,
  sign, sec: (x) => 1 / Math.cos(x), csc: (x) => 1 / Math.sin(x), cot: (x) => 1 / Math.tan(x), round: Math.round,
  cbrt: Math.cbrt, atan: Math.atan,
});

function applyCall(fn: string, args: number[]): number {
  switch (fn) {
    case "log":
      return args.length === 1 ? Math.log10(args[0] as number) : Math.log(args[0] as number) / Math.log(args[1] as number);
    case "min":
      return Math.min(...args);
    case "max":
      return Math.max(...args);
    // atan takes a second argument by its arity; only the first is used.
    default:
      return (UNARY[fn] as (x: number) => number)(args[0] as number);
  }
}

function applyOp(op: string, a: number, b: number): number {
  switch (op) {
    case "+":
      return a + b;
    case "-":
      return a - b;
    case "*":
      return a * b;
    case "/":
      return a / b;
    default:
      return power(a, b);
  }
}

export type Scope = Readonly<Record<string, unknown>>;
export type Compiled = (scope?: Scope) => number;

type Built = { fn: Compiled; constant: boolean };

const constant = (v: number): Built => ({ fn: () => v, constant: true });

// Constant sub-trees become numbers; sums and products are flattened into loops so that a long
// chain like 1+1+…+1 is evaluated without deep recursion.
function build(e: Expr): Built {
  const b = buildNode(e);
  return b.constant && e.type !== "number" ? constant(b.fn({})) : b;
}

function buildNode(e: Expr): Built {
  switch (e.type) {
    case "number":
      return constant(e.v);
    case "variable": {
      const name = e.name;
      // Inherited members of a plain scope ("constructor") are functions, so they read as NaN too.
      const fn: Compiled = (scope) => {
        const v = scope?.[name];
        return typeof v === "number" ? v : NaN;
      };
      return { fn, constant: false };
    }
    case "negation": {
      const a = build(e.a);
      const f = a.fn;
      return { fn: (s) => -f(s), constant: a.constant };
    }
    case "call": {
      const built = e.args.map(build);
      const args = built.map((b) => b.fn);
      const isConstant = built.every((b) => b.constant);
      const fn = e.fn;
      if (args.length === 1 && has(UNARY, fn)) {
        const f = UNARY[fn] as (x: number) => number;
        const a = args[0] as Compiled;
        return { fn: (s) => f(a(s)), constant: isConstant };
      }
      return { fn: (s) => applyCall(fn, args.map((a) => a(s))), constant: isConstant };
    }
    case "operation": {
      if (e.op === "^") {
        const a = build(e.a);
        const b = build(e.b);
        const fa = a.fn;
        const fb = b.fn;
        return { fn: (s) => power(fa(s), fb(s)), constant: a.constant && b.constant };
      }
      const group = e.op === "+" || e.op === "-" ? ["+", "-"] : ["*", "/"];
      const ops: string[] = [];
      const parts: Expr[] = [];
      let cur: Expr = e;
      while (cur.type === "operation" && group.includes(cur.op)) {
        ops.push(cur.op);
        parts.push(cur.b);
        cur = cur.a;
      }
      const first = build(cur);
      const rest = parts.reverse().map(build);
      const restOps = ops.reverse();
      const f0 = first.fn;
      const fns = rest.map((r) => r.fn);
      const fn: Compiled = (s) => {
        let v = f0(s);
        for (let i = 0; i < fns.length; i++) v = applyOp(restOps[i] as string, v, (fns[i] as Compiled)(s));
        return v;
      };
      return { fn, constant: first.constant && rest.every((r) => r.constant) };
    }
  }
}

/** Compiles an already parsed tree (no variable check). */
export function compileExpr(expr: Expr): Compiled {
  return build(expr).fn;
}

export function compile(text: string, vars?: readonly string[]): Compiled {
  const expr = parse(text, { vars });
  if (vars) {
    const allowed = new Set(vars);
    for (const v of variableNodes(expr)) {
      if (!allowed.has(v.name)) {
        const hint = vars.length ? ` (use ${vars.join(", ")})` : "";
        throw new ExprError(`Unknown variable "${v.name}"${hint}`, v.pos);
      }
    }
  }
  return build(expr).fn;
}

export type TryCompiled = { ok: true; fn: Compiled } | { ok: false; error: string; pos: number };

export function tryCompile(text: string, vars?: readonly string[]): TryCompiled {
  try {
    return { ok: true, fn: compile(text, vars) };
  } catch (err) {
    if (err instanceof ExprError) return { ok: false, error: err.message, pos: err.pos };
    throw err;
  }
}

/** A seeded generator of numbers in [0, 1) (mulberry32). */
export function seededRandom(seed: number): () => number {
  let a = seed | 0;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
