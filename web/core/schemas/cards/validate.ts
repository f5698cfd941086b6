import { ChartSpecSchema, GraphSpecSchema } from "../charts";
import { charLength, isPlainObject, withinChars } from "../text";
import { lookupTable } from "../../guards";
import {
  ACTION_STYLES,
  CARD_GLYPHS,
  CARD_LIMITS,
  CARD_NODE_TYPES,
  CARD_SCHEMA,
  CARD_TONES,
  CONTAINER_NODE_TYPES,
  FORM_FIELD_KINDS,
  ID_RE,
  ITEM_TONES,
  RESERVED_ID,
  VALUE_NODE_TYPES,
  isCardAddress,
  type CardIssue,
} from "./format";

type Obj = Record<string, unknown>;
type Code = CardIssue["code"];

// Thrown once the issue list is full: nothing after the 20th issue can change the answer.
class Full extends Error {}

interface TextOpts {
  required?: boolean;
  max: number;
}
interface ListOpts {
  required?: boolean;
  min?: number;
  max: number;
}

const APPROVAL_LABELS = new Set([
  "approve", "deny", "allow", "allow once", "allow always", "always allow", "don't allow", "reject", "grant",
  "grant access", "permit",
]);
const APPROVAL_TITLE_RE =
  /\b(?:approval|permission)s?\b.{0,24}\b(?:needed|required|requested|request)\b|\b(?:needs?|requires?|requesting|asking for)\b.{0,24}\b(?:approval|permission)s?\b|\ballow (?:quarn|access)\b/i;
const STUDY_TITLE_RE = /\bquiz(?:zes)?\b|\bflash ?cards?\b|\bpractice (?:test|exam)s?\b/i;

function normalLabel(label: string): string {
  return label.trim().toLowerCase().replace(/[’‘]/g, "'").replace(/[.!?]+$/, "");
}

class Checker {
  readonly issues: CardIssue[] = [];
  readonly valueIds = new Map<string, string>();
  readonly actionIds = new Map<string, string>();
  readonly refs: [string, string][] = [];
  readonly actions: [Obj, string][] = [];
  nodes = 0;
  nodesStopped = false;

  add(code: Code, path: string, message: string): void {
    this.issues.push({ code, path, message });
    if (this.issues.length >= CARD_LIMITS.issues) throw new Full();
  }

  text(obj: Obj, key: string, path: string, o: TextOpts): string | undefined {
    const v = obj[key];
    const p = join(path, key);
    if (v === undefined || v === null) {
      if (o.required) this.add("bad_value", p, `${key} is required`);
      return undefined;
    }
    if (typeof v !== "string") {
      this.add("bad_value", p, `${key} must be text`);
      return undefined;
    }
    if (o.required && v.trim() === "") {
      this.add("bad_value", p, `${key} must not be blank`);
      return undefined;
    }
    if (!withinChars(v, o.max)) this.add("text_too_long", p, `at most ${o.max} characters (got ${charLength(v)})`);
    return v;
  }

  bool(obj: Obj, key: string, path: string): void {
    const v = obj[key];
    if (v !== undefined && v !== null && typeof v !== "boolean") this.add("bad_value", join(path, key), `${key} must be true or false`);
  }

  num(obj: Obj, key: string, path: string, required = false): number | undefined {
    const v = obj[key];
    if (v === undefined || v === null) {
      if (required) this.add("bad_value", join(path, key), `${key} is required`);
      return undefined;
    }
    if (typeof v !== "number" || !Number.isFinite(v)) {
      this.add("bad_value", join(path, key), `${key} must be a number`);
      return undefined;
    }
    return v;
  }

  oneOf(obj: Obj, key: string, path: string, values: readonly string[], required = false): string | undefined {
    const v = obj[key];
    if (v === undefined || v === null) {
      if (required) this.add("bad_value", join(path, key), `${key} is required`);
      return undefined;
    }
    if (typeof v !== "string" || !values.includes(v)) {
      this.add("bad_value", join(path, key), `${key} must be one of ${values.join(", ")}`);
      return undefined;
    }
    return v;
  }

  address(obj: Obj, key: string, path: string, required = false, httpsOnly = false): void {
    const v = obj[key];
    if (v === undefined || v === null) {
      if (required) this.add("bad_value", join(path, key), `${key} is required`);
      return;
    }
    if (!isCardAddress(v, httpsOnly)) {
      this.add(
        "bad_url",
        join(path, key),
        httpsOnly
          ? `${key} must be an https address without a user name or password`
          : `${key} must be an https address without a user name or password, or a quarn-file: reference`,
      );
    }
  }

  // The list's entries to check: the first `max`, after reporting a missing, short or long list.
  list(obj: Obj, key: string, path: string, o: ListOpts): unknown[] {
    const v = obj[key];
    const p = join(path, key);
    if (v === undefined || v === null) {
      if (o.required) this.add("bad_value", p, `${key} is required`);
      return [];
    }
    if (!Array.isArray(v)) {
      this.add("bad_value", p, `${key} must be a list`);
      return [];
    }
    if (o.min !== undefined && v.length < o.min) this.add("bad_value", p, `${key} needs at least ${o.min} entries`);
    if (v.length > o.max) this.add("too_many", p, `at most ${o.max} entries (got ${v.length})`);
    return v.slice(0, o.max);
  }

  objects(obj: Obj, key: string, path: string, o: ListOpts, fn: (item: Obj, path: string) => void): Obj[] {
    const out: Obj[] = [];
    this.list(obj, key, path, o).forEach((item, i) => {
      const p = `${join(path, key)}[${i}]`;
      if (!isPlainObject(item)) {
        this.add("bad_value", p, "each entry must be an object");
        return;
      }
      out.push(item);
      fn(item, p);
    });
    return out;
  }

  // Ids of entries inside one list (options, hunks, slots…): present, well formed, unique there.
  localIds(items: Obj[], path: string, key: string): Set<string> {
    const seen = new Set<string>();
    items.forEach((item, i) => {
      const p = `${join(path, key)}[${i}].id`;
      const id = this.idText(item.id, p, true);
      if (id === undefined) return;
      if (seen.has(id)) this.add("duplicate_id", p, `id "${id}" is used twice in ${key}`);
      seen.add(id);
    });
    return seen;
  }

  idText(v: unknown, path: string, required: boolean): string | undefined {
    if (v === undefined || v === null) {
      if (required) this.add("bad_value", path, "id is required");
      return undefined;
    }
    if (typeof v !== "string" || !ID_RE.test(v)) {
      this.add("bad_value", path, "an id is 1 to 40 letters, digits, _ . : or -");
      return undefined;
    }
    if (v === RESERVED_ID) {
      this.add("bad_value", path, `"${RESERVED_ID}" is reserved`);
      return undefined;
    }
    return v;
  }

  // Ids whose values the card sends back (nodes and form fields) share one namespace.
  valueId(v: unknown, path: string, required: boolean): string | undefined {
    const id = this.idText(v, path, required);
    if (id === undefined) return undefined;
    if (this.valueIds.has(id)) this.add("duplicate_id", path, `id "${id}" is already used at ${this.valueIds.get(id)}`);
    else this.valueIds.set(id, path);
    return id;
  }

  actionRef(obj: Obj, key: string, path: string, required = false): void {
    const v = obj[key];
    if (v === undefined || v === null) {
      if (required) this.add("bad_value", join(path, key), `${key} is required`);
      return;
    }
    if (typeof v !== "string") {
      this.add("bad_value", join(path, key), `${key} must be an action id`);
      return;
    }
    this.refs.push([v, join(path, key)]);
  }

  actionList(owner: Obj, path: string, required: boolean): void {
    this.objects(owner, "actions", path, { required, min: required ? 1 : 0, max: CARD_LIMITS.actions }, (a, p) => {
      const id = this.idText(a.id, `${p}.id`, true);
      if (id !== undefined) {
        if (this.actionIds.has(id)) this.add("duplicate_id", `${p}.id`, `action "${id}" is already defined at ${this.actionIds.get(id)}`);
        else this.actionIds.set(id, p);
      }
      this.text(a, "label", p, { required: true, max: 40 });
      const style = this.oneOf(a, "style", p, ACTION_STYLES);
      this.bool(a, "disabled", p);
      this.bool(a, "hold", p);
      if (style === "destructive" && a.hold !== true) {
        this.add("destructive_needs_hold", p, "a destructive action needs hold: true and a consent text");
      }
      this.text(a, "consent", p, { required: a.hold === true, max: 160 });
      this.actions.push([a, p]);
    });
  }
}

function join(path: string, key: string): string {
  return path ? `${path}.${key}` : key;
}

const T = CARD_LIMITS;

type NodeCheck = (c: Checker, n: Obj, p: string, depth: number) => void;

function optionsOf(c: Checker, n: Obj, p: string, key: string, min: number, max: number, each: (o: Obj, p: string) => void): Set<string> {
  const items = c.objects(n, key, p, { required: true, min, max }, each);
  return c.localIds(items, p, key);
}

function checkValueIn(c: Checker, n: Obj, p: string, ids: Set<string>, multi: boolean): void {
  const v = n.value;
  if (v === undefined || v === null) return;
  const list = multi && Array.isArray(v) ? v : [v];
  if (!multi && Array.isArray(v)) {
    c.add("bad_value", join(p, "value"), "value must be one option id");
    return;
  }
  if (!list.every((x) => typeof x === "string" && ids.has(x))) c.add("bad_value", join(p, "value"), "value must name defined options");
}

function lines(c: Checker, o: Obj, key: string, p: string, required: boolean): void {
  c.list(o, key, p, { required, max: 200 }).forEach((line, i) => {
    const lp = `${join(p, key)}[${i}]`;
    if (typeof line !== "string") c.add("bad_value", lp, "a line must be text");
    else if (!withinChars(line, 400)) c.add("text_too_long", lp, `at most 400 characters (got ${charLength(line)})`);
  });
}

function children(c: Checker, owner: Obj, p: string, depth: number, required: boolean): void {
  const list = c.list(owner, "children", p, { required, max: Number.MAX_SAFE_INTEGER });
  walkNodes(c, list, join(p, "children"), depth + 1);
}

const FIELD_NUMBER_KINDS = ["number", "slider", "stepper", "rating"];

function checkField(c: Checker, f: Obj, p: string): void {
  c.valueId(f.id, `${p}.id`, true);
  c.text(f, "label", p, { required: true, max: T.short });
  c.text(f, "placeholder", p, { max: T.short });
  c.text(f, "help", p, { max: 200 });
  const kind = c.oneOf(f, "kind", p, FORM_FIELD_KINDS, true);
  const min = c.num(f, "min", p);
  const max = c.num(f, "max", p);
  const step = c.num(f, "step", p);
  if (step !== undefined && step <= 0) c.add("bad_value", `${p}.step`, "step must be above 0");
  c.bool(f, "required", p);
  const maxLength = c.num(f, "maxLength", p);
  if (maxLength !== undefined && (!Number.isInteger(maxLength) || maxLength < 1)) c.add("bad_value", `${p}.maxLength`, "maxLength must be a whole number above 0");
  let optionIds = new Set<string>();
  if (kind === "select" || kind === "multiselect") {
    optionIds = optionsOf(c, f, p, "options", 1, 12, (o, op) => c.text(o, "label", op, { required: true, max: T.short }));
  } else if (kind === "segmented") {
    optionIds = optionsOf(c, f, p, "options", 2, 4, (o, op) => c.text(o, "label", op, { required: true, max: T.short }));
  }
  if (kind === "slider" && !(min !== undefined && max !== undefined && min < max)) {
    c.add("bad_value", p, "a slider needs min < max");
  }
  if (kind === "rating" && max !== undefined && (!Number.isInteger(max) || max < 3 || max > 10)) {
    c.add("bad_value", `${p}.max`, "a rating has 3 to 10 stars");
  }
  const v = f.value;
  if (v === undefined || v === null || kind === undefined) return;
  const vp = `${p}.value`;
  if (FIELD_NUMBER_KINDS.includes(kind)) {
    if (typeof v !== "number" || !Number.isFinite(v)) c.add("bad_value", vp, "value must be a number");
  } else if (kind === "toggle") {
    if (typeof v !== "boolean") c.add("bad_value", vp, "value must be true or false");
  } else if (kind === "multiselect") {
    if (!Array.isArray(v) || !v.every((x) => typeof x === "string" && optionIds.has(x))) c.add("bad_value", vp, "value must be a list of option ids");
  } else if (kind === "select" || kind === "segmented") {
    if (typeof v !== "string" || !optionIds.has(v)) c.add("bad_value", vp, "value must be an option id");
  } else if (typeof v !== "string") {
    c.add("bad_value", vp, "value must be text");
  } else if (!withinChars(v, maxLength ?? T.block)) {
    c.add("text_too_long", vp, `at most ${maxLength ?? T.block} characters (got ${charLength(v)})`);
  }
}

const NODE_CHECKS: Record<string, NodeCheck> = lookupTable({
  section: (c, n, p, depth) => {
    c.text(n, "title", p, { max: T.title });
    c.oneOf(n, "tone", p, ITEM_TONES);
    children(c, n, p, depth, true);
  },
  row: (c, n, p) => {
    c.text(n, "title", p, { required: true, max: T.title });
    c.text(n, "detail", p, { max: 400 });
    c.text(n, "value", p, { max: 40 });
    c.oneOf(n, "icon", p, CARD_GLYPHS);
    c.actionRef(n, "action", p);
  },
  divider: () => {},
  text: (c, n, p) => {
    c.text(n, "md", p, { required: true, max: T.block });
  },
  keyvalue: (c, n, p) => {
    c.objects(n, "items", p, { required: true, max: T.listItems }, (it, ip) => {
      c.text(it, "k", ip, { required: true, max: 80 });
      c.text(it, "v", ip, { required: true, max: 400 });
    });
  },
  list: (c, n, p) => {
    c.list(n, "items", p, { required: true, max: T.listItems }).forEach((it, i) => {
      const ip = `${p}.items[${i}]`;
      if (typeof it !== "string") c.add("bad_value", ip, "a list item must be text");
      else if (!withinChars(it, 400)) c.add("text_too_long", ip, `at most 400 characters (got ${charLength(it)})`);
    });
  },
  table: (c, n, p) => {
    const columns = c.list(n, "columns", p, { required: true, min: 1, max: T.tableColumns });
    columns.forEach((col, i) => {
      const cp = `${p}.columns[${i}]`;
      if (typeof col !== "string") c.add("bad_value", cp, "a column title must be text");
      else if (!withinChars(col, T.short)) c.add("text_too_long", cp, `at most ${T.short} characters (got ${charLength(col)})`);
    });
    const width = Array.isArray(n.columns) ? n.columns.length : columns.length;
    c.list(n, "rows", p, { required: true, max: T.tableRows }).forEach((row, i) => {
      const rp = `${p}.rows[${i}]`;
      if (!Array.isArray(row)) {
        c.add("bad_value", rp, "a row must be a list of cells");
        return;
      }
      if (row.length !== width) c.add("bad_value", rp, `a row needs exactly one cell per column (${width})`);
      row.slice(0, T.tableColumns).forEach((cell, j) => {
        const cp = `${rp}[${j}]`;
        if (typeof cell === "number" && Number.isFinite(cell)) return;
        if (typeof cell !== "string") c.add("bad_value", cp, "a cell must be text or a number");
        else if (!withinChars(cell, T.cell)) c.add("text_too_long", cp, `at most ${T.cell} characters (got ${charLength(cell)})`);
      });
    });
  },
  image: (c, n, p) => {
    c.address(n, "src", p, true);
    c.text(n, "alt", p, { required: true, max: 160 });
  },
  graph: (c, n, p) => {
    const g = n.graph;
    if (!isPlainObject(g)) {
      c.add("bad_value", `${p}.graph`, "graph must be a graph or chart spec");
      return;
    }
    const result = "items" in g ? GraphSpecSchema.safeParse(g) : ChartSpecSchema.safeParse(g);
    if (!result.success) {
      const first = result.error.issues[0];
      const sub = first?.path.length ? `.${first.path.map((k) => (typeof k === "number" ? `[${k}]` : String(k))).join(".").replace(/\.\[/g, "[")}` : "";
      c.add("bad_value", `${p}.graph${sub}`, first?.message ?? "graph is not a valid graph or chart spec");
    }
  },
  progress: (c, n, p) => {
    c.objects(n, "steps", p, { required: true, max: 20 }, (s, sp) => {
      if (s.id !== undefined) c.idText(s.id, `${sp}.id`, false);
      c.text(s, "label", sp, { required: true, max: T.short });
      c.text(s, "detail", sp, { max: 200 });
      c.oneOf(s, "status", sp, ["pending", "running", "done", "failed", "skipped"], true);
    });
  },
  timeline: (c, n, p) => {
    c.objects(n, "items", p, { required: true, max: T.listItems }, (it, ip) => {
      c.text(it, "time", ip, { required: true, max: 40 });
      c.text(it, "title", ip, { required: true, max: T.short });
      c.text(it, "detail", ip, { max: 200 });
    });
  },
  choice: (c, n, p) => {
    c.text(n, "label", p, { max: T.short });
    c.bool(n, "multi", p);
    const ids = optionsOf(c, n, p, "options", 2, 12, (o, op) => {
      c.text(o, "label", op, { required: true, max: T.short });
      c.text(o, "detail", op, { max: 200 });
    });
    c.actionRef(n, "action", p);
    checkValueIn(c, n, p, ids, n.multi === true);
  },
  compare: (c, n, p) => {
    let recommended = 0;
    const ids = optionsOf(c, n, p, "options", 2, 3, (o, op) => {
      c.text(o, "title", op, { required: true, max: T.short });
      c.text(o, "subtitle", op, { max: T.short });
      c.text(o, "price", op, { max: 24 });
      c.list(o, "points", op, { max: 6 }).forEach((pt, i) => {
        const pp = `${op}.points[${i}]`;
        if (typeof pt !== "string") c.add("bad_value", pp, "a point must be text");
        else if (!withinChars(pt, 120)) c.add("text_too_long", pp, `at most 120 characters (got ${charLength(pt)})`);
      });
      c.address(o, "image", op);
      c.address(o, "url", op, false, true);
      c.bool(o, "recommended", op);
      if (o.recommended === true) recommended++;
    });
    if (recommended > 1) c.add("bad_value", `${p}.options`, "at most one option may be recommended");
    c.actionRef(n, "action", p, true);
    checkValueIn(c, n, p, ids, false);
  },
  form: (c, n, p) => {
    c.objects(n, "fields", p, { required: true, min: 1, max: 12 }, (f, fp) => checkField(c, f, fp));
  },
  buttons: (c, n, p) => {
    c.actionList(n, p, true);
  },
  diff: (c, n, p) => {
    c.text(n, "file", p, { required: true, max: 200 });
    c.text(n, "language", p, { max: 24 });
    c.text(n, "ours_label", p, { max: 40 });
    c.text(n, "theirs_label", p, { max: 40 });
    const hunks = c.objects(n, "hunks", p, { required: true, min: 1, max: 30 }, (h, hp) => {
      lines(c, h, "ours", hp, true);
      lines(c, h, "theirs", hp, true);
      lines(c, h, "before", hp, false);
      lines(c, h, "after", hp, false);
      lines(c, h, "lines", hp, false);
      c.oneOf(h, "choice", hp, ["ours", "theirs", "both", "edit"]);
    });
    c.localIds(hunks, p, "hunks");
  },
  commit_graph: (c, n, p) => {
    const branches = c.objects(n, "branches", p, { required: true, min: 1, max: 4 }, (b, bp) => {
      c.text(b, "name", bp, { required: true, max: T.short });
    });
    const seen = new Set<string>();
    c.objects(n, "commits", p, { required: true, min: 1, max: 40 }, (cm, cp) => {
      const id = cm.id;
      if (typeof id !== "string" || !/^[0-9a-f]{4,40}$/i.test(id)) c.add("bad_value", `${cp}.id`, "id must be a short commit hash");
      const b = cm.branch;
      if (typeof b !== "number" || !Number.isInteger(b) || b < 0 || b >= branches.length) {
        c.add("bad_value", `${cp}.branch`, "branch must be the index of a branch");
      }
      c.text(cm, "message", cp, { required: true, max: T.title });
      const parents = c.list(cm, "parents", cp, { max: 2 });
      if (!parents.every((x) => typeof x === "string" && seen.has(x))) {
        c.add("bad_value", `${cp}.parents`, "parents must name earlier commits");
      }
      if (typeof id === "string") seen.add(id);
    });
  },
  stat: (c, n, p) => {
    c.objects(n, "items", p, { required: true, min: 1, max: 4 }, (it, ip) => {
      c.text(it, "label", ip, { required: true, max: 40 });
      c.text(it, "value", ip, { required: true, max: 24 });
      c.text(it, "delta", ip, { max: 24 });
      c.text(it, "detail", ip, { max: T.short });
      c.oneOf(it, "tone", ip, ITEM_TONES);
    });
  },
  meter: (c, n, p) => {
    c.text(n, "label", p, { required: true, max: T.short });
    c.text(n, "display", p, { max: 40 });
    const max = c.num(n, "max", p) ?? 100;
    if (max <= 0) c.add("bad_value", `${p}.max`, "max must be above 0");
    const value = c.num(n, "value", p, true);
    if (value !== undefined && (value < 0 || value > max)) c.add("bad_value", `${p}.value`, `value must be between 0 and ${max}`);
    c.oneOf(n, "tone", p, ITEM_TONES);
    c.oneOf(n, "shape", p, ["bar", "ring"]);
  },
  price_breakdown: (c, n, p) => {
    c.objects(n, "items", p, { required: true, max: 20 }, (it, ip) => {
      c.text(it, "label", ip, { required: true, max: T.short });
      c.text(it, "amount", ip, { required: true, max: 24 });
      c.text(it, "detail", ip, { max: 120 });
    });
    const total = n.total;
    if (!isPlainObject(total)) c.add("bad_value", `${p}.total`, "total is required");
    else {
      c.text(total, "label", `${p}.total`, { max: 40 });
      c.text(total, "amount", `${p}.total`, { required: true, max: 24 });
    }
    c.text(n, "note", p, { max: 200 });
  },
  tabs: (c, n, p, depth) => {
    const tabs = c.objects(n, "tabs", p, { required: true, min: 2, max: 5 }, (t, tp) => {
      c.text(t, "label", tp, { required: true, max: 24 });
    });
    const ids = c.localIds(tabs, p, "tabs");
    if (n.value !== undefined && n.value !== null && !(typeof n.value === "string" && ids.has(n.value))) {
      c.add("bad_value", `${p}.value`, "value must name a tab");
    }
    tabs.forEach((t, i) => children(c, t, `${p}.tabs[${i}]`, depth, false));
  },
  accordion: (c, n, p, depth) => {
    const items = c.objects(n, "items", p, { required: true, min: 1, max: 8 }, (it, ip) => {
      c.text(it, "title", ip, { required: true, max: T.title });
      c.text(it, "detail", ip, { max: 400 });
    });
    items.forEach((it, i) => children(c, it, `${p}.items[${i}]`, depth, false));
  },
  columns: (c, n, p, depth) => {
    const cols = c.objects(n, "columns", p, { required: true, min: 2, max: 3 }, () => {});
    cols.forEach((col, i) => children(c, col, `${p}.columns[${i}]`, depth, false));
  },
  grid: (c, n, p) => {
    c.objects(n, "items", p, { required: true, min: 1, max: 12 }, (it, ip) => {
      c.text(it, "title", ip, { required: true, max: 40 });
      c.text(it, "value", ip, { max: 24 });
      c.text(it, "detail", ip, { max: T.short });
      c.oneOf(it, "icon", ip, CARD_GLYPHS);
    });
  },
  callout: (c, n, p) => {
    c.oneOf(n, "tone", p, ["info", "success", "warning", "danger"], true);
    c.text(n, "title", p, { max: T.title });
    c.text(n, "md", p, { required: true, max: 600 });
  },
  quote: (c, n, p) => {
    c.text(n, "text", p, { required: true, max: 600 });
    c.text(n, "by", p, { max: T.short });
    c.text(n, "source", p, { max: T.short });
  },
  code: (c, n, p) => {
    c.text(n, "code", p, { required: true, max: 4000 });
    c.text(n, "language", p, { max: 24 });
    c.text(n, "title", p, { max: T.title });
  },
  link: (c, n, p) => {
    c.address(n, "url", p, true, true);
    c.text(n, "title", p, { required: true, max: T.title });
    c.text(n, "description", p, { max: 200 });
    c.address(n, "image", p);
  },
  gallery: (c, n, p) => {
    c.oneOf(n, "layout", p, ["grid", "carousel"]);
    c.objects(n, "items", p, { required: true, min: 1, max: 12 }, (it, ip) => {
      c.address(it, "src", ip, true);
      c.text(it, "alt", ip, { required: true, max: 160 });
      c.text(it, "caption", ip, { max: T.short });
    });
  },
  media: (c, n, p) => {
    c.oneOf(n, "kind", p, ["video", "audio"], true);
    c.address(n, "src", p, true);
    c.address(n, "poster", p);
    c.text(n, "title", p, { max: T.title });
  },
  avatar_list: (c, n, p) => {
    c.objects(n, "items", p, { required: true, min: 1, max: 12 }, (it, ip) => {
      c.text(it, "name", ip, { required: true, max: T.short });
      c.text(it, "detail", ip, { max: 120 });
      c.oneOf(it, "status", ip, ["online", "away", "busy", "offline"]);
      c.address(it, "image", ip);
    });
  },
  steps_guide: (c, n, p) => {
    c.objects(n, "steps", p, { required: true, min: 1, max: 12 }, (s, sp) => {
      c.text(s, "title", sp, { required: true, max: T.title });
      c.text(s, "detail", sp, { max: 400 });
      c.address(s, "image", sp);
    });
  },
  checklist: (c, n, p) => {
    c.text(n, "label", p, { max: T.short });
    const items = c.objects(n, "items", p, { required: true, min: 1, max: 20 }, (it, ip) => {
      c.text(it, "label", ip, { required: true, max: 120 });
      c.text(it, "detail", ip, { max: 200 });
    });
    const ids = c.localIds(items, p, "items");
    checkValueIn(c, n, p, ids, true);
    if (n.value !== undefined && n.value !== null && !Array.isArray(n.value)) c.add("bad_value", `${p}.value`, "value must be a list of item ids");
  },
  calendar_slots: (c, n, p) => {
    c.text(n, "label", p, { max: T.short });
    const slots = c.objects(n, "slots", p, { required: true, min: 1, max: 24 }, (s, sp) => {
      c.text(s, "day", sp, { required: true, max: 40 });
      c.text(s, "time", sp, { required: true, max: 24 });
      c.text(s, "detail", sp, { max: T.short });
    });
    const ids = c.localIds(slots, p, "slots");
    checkValueIn(c, n, p, ids, false);
    c.actionRef(n, "action", p);
  },
});

function walkNodes(c: Checker, list: unknown[], path: string, depth: number): void {
  for (let i = 0; i < list.length; i++) {
    if (c.nodesStopped) return;
    const p = `${path}[${i}]`;
    if (c.nodes >= T.nodes) {
      c.nodesStopped = true;
      c.add("too_many_nodes", p, `at most ${T.nodes} nodes in a card`);
      return;
    }
    c.nodes++;
    const node = list[i];
    if (!isPlainObject(node)) {
      c.add("bad_value", p, "a node must be an object");
      continue;
    }
    const type = node.type;
    if (typeof type !== "string" || !(CARD_NODE_TYPES as readonly string[]).includes(type)) {
      c.add("unknown_type", join(p, "type"), `unknown node type ${JSON.stringify(typeof type === "string" ? type.slice(0, 40) : type ?? null)}`);
      continue;
    }
    if (CONTAINER_NODE_TYPES.some((t) => t === type) && depth > T.depth) {
      c.add("too_deep", p, `sections, tabs, accordions and columns nest at most ${T.depth} deep`);
      continue;
    }
    const needsId = VALUE_NODE_TYPES.some((t) => t === type);
    if (needsId || node.id !== undefined) c.valueId(node.id, join(p, "id"), needsId);
    (NODE_CHECKS[type] as NodeCheck)(c, node, p, depth);
  }
}

function checkCard(c: Checker, spec: unknown): void {
  let json: string | undefined;
  try {
    json = JSON.stringify(spec);
  } catch {
    json = undefined;
  }
  if (json === undefined) {
    c.add("bad_value", "", "spec must be plain JSON");
    return;
  }
  const bytes = new TextEncoder().encode(json).length;
  if (bytes > T.bytes) {
    c.add("too_big", "", `spec is ${bytes} bytes; the limit is ${T.bytes}. Put long content in a file and link it.`);
    return;
  }
  if (!isPlainObject(spec)) {
    c.add("bad_schema", "", "spec must be an object");
    return;
  }
  if (spec.schema !== CARD_SCHEMA) c.add("bad_schema", "schema", `schema must be "${CARD_SCHEMA}"`);
  const title = c.text(spec, "title", "", { required: true, max: T.title });
  c.text(spec, "subtitle", "", { max: T.title });
  c.oneOf(spec, "glyph", "", CARD_GLYPHS);
  c.text(spec, "state", "", { max: 24 });
  c.oneOf(spec, "tone", "", CARD_TONES);
  if (spec.summary === undefined || spec.summary === null || spec.summary === "") {
    c.add("missing_summary", "summary", "summary is required: one plain line that stands in for the card");
  } else {
    const summary = c.text(spec, "summary", "", { required: true, max: T.summary });
    if (summary !== undefined && /[\r\n]/.test(summary)) c.add("bad_value", "summary", "summary must be one line");
  }
  c.bool(spec, "done", "");
  const body = spec.body;
  if (!Array.isArray(body) || body.length === 0) {
    c.add("bad_value", "body", "body must be a non-empty list of nodes");
    return;
  }
  walkNodes(c, body, "body", 1);
  c.actionList(spec, "", false);

  for (const [ref, path] of c.refs) {
    if (!c.actionIds.has(ref)) c.add("bad_ref", path, `action "${ref}" is not defined; add it to actions (of the card or a buttons node)`);
  }
  const primaries = c.actions.filter(([a]) => a.style === "primary" && a.disabled !== true);
  if (primaries.length > 1) c.add("multiple_primary", (primaries[1] as [Obj, string])[1], "at most one enabled primary action per card");
  for (const [a, p] of c.actions) {
    if (typeof a.label === "string" && APPROVAL_LABELS.has(normalLabel(a.label))) {
      c.add("use_prebuilt", `${p}.label`, "approvals use the built-in approval card, not an agent card");
    }
  }
  if (typeof title === "string") {
    const t = title.slice(0, 400);
    if (APPROVAL_TITLE_RE.test(t)) c.add("use_prebuilt", "title", "approval and permission requests use the built-in approval card");
    else if (STUDY_TITLE_RE.test(t)) c.add("use_prebuilt", "title", "quizzes, flashcards and practice tests use the built-in study tools");
  }
}

// At most 20 issues, in the order they are found; an empty list means the card can be shown.
export function validateCardSpec(spec: unknown): CardIssue[] {
  const c = new Checker();
  try {
    checkCard(c, spec);
  } catch (err) {
    if (!(err instanceof Full)) throw err;
  }
  return c.issues.slice(0, CARD_LIMITS.issues);
}
