import { isPlainObject, omit } from "../text";
import { RESERVED_ID, type CardIssue, type CardNode, type CardSpec } from "./format";
import { childLists, walkCardNodes } from "./walk";

export type CardPatchOp = { id: string; set: Record<string, unknown> } | { id: string; remove: true };

type Obj = Record<string, unknown>;

// Lists inside nodes whose entries carry ids a patch may address, in lookup order.
const ENTRY_LISTS = ["steps", "fields", "hunks", "actions", "items", "tabs", "slots"];

interface Found {
  list: unknown[];
  index: number;
  entry: Obj;
}

function findInList(list: unknown, id: string): Found | null {
  if (!Array.isArray(list)) return null;
  const index = list.findIndex((e) => isPlainObject(e) && e.id === id);
  return index < 0 ? null : { list, index, entry: list[index] as Obj };
}

// Depth first, in document order, with the list that holds each node.
function findNode(body: unknown, id: string): Found | null {
  if (!Array.isArray(body)) return null;
  const stack: [unknown[], number][] = [[body, 0]];
  while (stack.length > 0) {
    const top = stack[stack.length - 1] as [unknown[], number];
    const [list, index] = top;
    if (index >= list.length) {
      stack.pop();
      continue;
    }
    top[1] = index + 1;
    const node = list[index];
    if (!isPlainObject(node)) continue;
    if (node.id === id) return { list, index, entry: node };
    const subs = childLists(node as CardNode);
    for (let k = subs.length - 1; k >= 0; k--) stack.push([(subs[k] as [string, unknown[]])[1], 0]);
  }
  return null;
}

// Nodes first, then the card's actions, then entries of the nodes' own lists.
function locate(spec: Obj, id: string): Found | null {
  const node = findNode(spec.body, id);
  if (node) return node;
  const action = findInList(spec.actions, id);
  if (action) return action;
  let found: Found | null = null;
  walkCardNodes(spec.body, (n) => {
    for (const key of ENTRY_LISTS) {
      found = findInList(n[key], id);
      if (found) return "stop";
    }
    return undefined;
  });
  return found;
}

// Applies patch operations to a copy of the card; the card given is never changed.
export function applyCardPatch(spec: CardSpec, patch: unknown): { spec: CardSpec; errors: CardIssue[] } {
  const errors: CardIssue[] = [];
  let copy: CardSpec;
  try {
    copy = JSON.parse(JSON.stringify(spec)) as CardSpec;
  } catch {
    // Cycles or nesting too deep to copy: nothing can be patched.
    errors.push({ code: "bad_value", path: "", message: "spec must be plain JSON" });
    return { spec, errors };
  }
  if (!Array.isArray(patch)) {
    errors.push({ code: "bad_value", path: "patch", message: "patch must be a list of operations" });
    return { spec: copy, errors };
  }
  patch.forEach((op, i) => {
    const path = `patch[${i}]`;
    if (!isPlainObject(op) || typeof op.id !== "string" || (op.remove !== true && !isPlainObject(op.set))) {
      errors.push({ code: "bad_value", path, message: "each operation is {id, set} or {id, remove: true}" });
      return;
    }
    if (op.id === RESERVED_ID) {
      if (op.remove === true) {
        errors.push({ code: "bad_value", path, message: "the card itself cannot be removed" });
        return;
      }
      Object.assign(copy, omit(op.set as Obj, ["schema", "body"]));
      return;
    }
    const hit = locate(copy as Obj, op.id);
    if (!hit) {
      errors.push({ code: "bad_ref", path, message: `no node, field, step, hunk or action with id "${op.id}"` });
      return;
    }
    if (op.remove === true) {
      hit.list.splice(hit.index, 1);
      return;
    }
    Object.assign(hit.entry, omit(op.set as Obj, ["type", "id"]));
  });
  return { spec: copy, errors };
}
