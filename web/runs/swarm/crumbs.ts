// The asker's path above a helper's chat: the root, "…" for the middle and the last one or two,
// folded further while the steps do not fit the line as the loaded fonts draw it.

import { useEffect, useMemo, useState, type RefObject } from "react";
import { EARLIER_KEY, type SwarmTree, type TreeNode } from "./tree";

export interface Crumb {
  key: string;
  name: string;
  /** The full middle path, on the "…" step. */
  title?: string;
}

/** How far the path is folded: 0 keeps the last two steps, 1 the last one, 2 the last one alone. */
export type CrumbFold = 0 | 1 | 2;
const MOST_FOLDED: CrumbFold = 2;

/** The path from the root to this node, folded as far as `fold` says. */
export function breadcrumb(tree: SwarmTree, node: TreeNode, fold: CrumbFold = 0): Crumb[] {
  const path: TreeNode[] = [];
  for (let n: TreeNode | undefined = node; n; n = n.parentKey ? tree.nodes[n.parentKey] : undefined) if (n.key !== EARLIER_KEY) path.unshift(n);
  const crumb = (n: TreeNode): Crumb => ({ key: n.key, name: n.name });
  const more = (middle: TreeNode[]): Crumb => ({ key: "", name: "…", title: middle.map((n) => n.name).join(" › ") });
  const tail = fold === 0 ? 2 : 1;
  if (fold === MOST_FOLDED && path.length > 1) return [more(path.slice(0, -1)), crumb(path[path.length - 1]!)];
  if (path.length <= tail + 1) return path.map(crumb);
  return [crumb(path[0]!), more(path.slice(1, -tail)), ...path.slice(-tail).map(crumb)];
}

/** The least fold whose steps fit `room` pixels, given each text's drawn width. */
export function fitFold(foldings: readonly Crumb[][], widthOf: (text: string) => number, separator: number, room: number): CrumbFold {
  for (let fold = 0; fold < foldings.length; fold++) {
    const steps = foldings[fold]!;
    const width = steps.reduce((w, c) => w + widthOf(c.name), 0) + separator * Math.max(0, steps.length - 1);
    if (width <= room) return fold as CrumbFold;
  }
  return MOST_FOLDED;
}

/** Room kept for the last step's heavier weight and rounding. */
const SLACK_PX = 6;
let canvas: HTMLCanvasElement | null = null;

/**
 * How far to fold the path on `line`, from the widths its own font draws the steps at: measured
 * once the page's fonts have loaded (a fallback font draws other widths), and when the line
 * changes width.
 */
export function useCrumbFold(line: RefObject<HTMLElement | null>, tree: SwarmTree, node: TreeNode): CrumbFold {
  const [fold, setFold] = useState<CrumbFold>(0);
  const foldings = useMemo(() => [0, 1, 2].map((f) => breadcrumb(tree, node, f as CrumbFold)), [tree, node]);
  const names = foldings.map((f) => f.map((c) => c.name).join("\u0000")).join("\u0001");
  useEffect(() => {
    const el = line.current;
    if (!el) return;
    const measure = () => {
      const style = getComputedStyle(el);
      const ctx = (canvas ??= document.createElement("canvas")).getContext("2d");
      if (!ctx) return;
      ctx.font = style.font;
      const widthOf = (text: string) => ctx.measureText(text).width;
      const margin = parseFloat(getComputedStyle(el.querySelector("[data-crumb-sep]") ?? el).marginInlineStart) || 0;
      setFold(fitFold(foldings, widthOf, widthOf("›") + 2 * margin, el.clientWidth - SLACK_PX));
    };
    // The observer reports the line's first size at once, then each new one.
    let width = -1;
    const seen = new ResizeObserver(() => {
      if (el.clientWidth === width) return;
      width = el.clientWidth;
      measure();
    });
    seen.observe(el);
    let live = true;
    void document.fonts?.ready.then(() => live && measure());
    return () => {
      live = false;
      seen.disconnect();
    };
    // The names stand for the foldings: a tree redrawn with the same path measures nothing new.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [line, names]);
  return fold;
}
