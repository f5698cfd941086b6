import { isPlainObject } from "../text";
import type { CardNode } from "./format";

// The node lists a node holds, with the path of each list relative to the node.
export function childLists(node: CardNode): [string, unknown[]][] {
  const out: [string, unknown[]][] = [];
  const sub = (key: string) => {
    const list = node[key];
    if (!Array.isArray(list)) return;
    list.forEach((entry, i) => {
      if (isPlainObject(entry) && Array.isArray(entry.children)) out.push([`.${key}[${i}].children`, entry.children]);
    });
  };
  switch (node.type) {
    case "section":
      if (Array.isArray(node.children)) out.push([".children", node.children]);
      break;
    case "tabs":
      sub("tabs");
      break;
    case "accordion":
      sub("items");
      break;
    case "columns":
      sub("columns");
      break;
  }
  return out;
}

export type NodeVisitor = (node: CardNode, path: string, depth: number) => void | "skip" | "stop";

// Depth first, in document order; the visitor may skip a node's children or stop the walk.
// Depth counts from 1 for the body's own nodes.
export function walkCardNodes(body: unknown, fn: NodeVisitor, basePath = "body"): void {
  if (!Array.isArray(body)) return;
  const stack: [unknown, string, number][] = [];
  const pushList = (list: unknown[], path: string, depth: number) => {
    for (let i = list.length - 1; i >= 0; i--) stack.push([list[i], `${path}[${i}]`, depth]);
  };
  pushList(body, basePath, 1);
  while (stack.length > 0) {
    const [node, path, depth] = stack.pop() as [unknown, string, number];
    if (!isPlainObject(node)) continue;
    const verdict = fn(node as CardNode, path, depth);
    if (verdict === "stop") return;
    if (verdict === "skip") continue;
    const lists = childLists(node as CardNode);
    for (let i = lists.length - 1; i >= 0; i--) {
      const [suffix, list] = lists[i] as [string, unknown[]];
      pushList(list, path + suffix, depth + 1);
    }
  }
}
