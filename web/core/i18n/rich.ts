// Inline markup of formatted messages: `<name>…</name>` and `<name/>` become elements when the
// caller supplies `name`, and stay literal text otherwise. Only the message's own text is
// scanned, never argument values, and nothing is ever inserted as HTML.

import { Fragment, createElement, isValidElement, type ReactNode } from "react";
import { OpaqueText } from "./format";

/** A tag value: a function receives the enclosed pieces; any other value replaces them. */
export type RichValue = ReactNode | ((chunks: ReactNode[]) => ReactNode);

const TAG = /<(\/?)([A-Za-z][A-Za-z0-9_-]*)\s*(\/?)>/g;

interface Frame {
  name: string;
  open: string;
  children: ReactNode[];
}

/** Gives element pieces keys so a tag function may render the list as children. */
function keyed(pieces: ReactNode[]): ReactNode[] {
  return pieces.map((piece, i) =>
    isValidElement(piece) && piece.key === null ? createElement(Fragment, { key: i }, piece) : piece,
  );
}

function merged(pieces: ReactNode[]): ReactNode[] {
  const out: ReactNode[] = [];
  for (const piece of pieces) {
    if (piece === "" || piece === null || piece === undefined || typeof piece === "boolean") continue;
    const last = out[out.length - 1];
    if (typeof piece === "string" && typeof last === "string") out[out.length - 1] = last + piece;
    else out.push(piece);
  }
  return out;
}

/** Turns formatted pieces into React content, replacing the tags named in `params`. */
export function renderTags(pieces: readonly (string | OpaqueText)[], params: Readonly<Record<string, unknown>> = {}): ReactNode {
  const has = (name: string) => Object.hasOwn(params, name) && params[name] !== undefined;
  const resolve = (name: string, children: ReactNode[]): ReactNode => {
    const value = params[name];
    return typeof value === "function" ? (value as (c: ReactNode[]) => ReactNode)(keyed(merged(children))) : (value as ReactNode);
  };
  const root: Frame = { name: "", open: "", children: [] };
  const stack: Frame[] = [root];
  const top = () => stack[stack.length - 1] ?? root;

  for (const piece of pieces) {
    if (piece instanceof OpaqueText) {
      top().children.push(piece.text);
      continue;
    }
    let at = 0;
    for (const m of piece.matchAll(TAG)) {
      const [whole, closing, name = "", selfClosing] = m;
      const index = m.index ?? 0;
      if (index > at) top().children.push(piece.slice(at, index));
      at = index + whole.length;
      if (closing && selfClosing) {
        top().children.push(whole);
      } else if (selfClosing) {
        top().children.push(has(name) ? resolve(name, []) : whole);
      } else if (!closing) {
        if (has(name)) stack.push({ name, open: whole, children: [] });
        else top().children.push(whole);
      } else if (stack.length > 1 && top().name === name) {
        const frame = stack.pop() as Frame;
        top().children.push(resolve(name, frame.children));
      } else {
        top().children.push(whole);
      }
    }
    if (at < piece.length) top().children.push(piece.slice(at));
  }
  // Tags left open are written back as their opening text followed by their content.
  while (stack.length > 1) {
    const frame = stack.pop() as Frame;
    top().children.push(frame.open, ...frame.children);
  }
  const out = merged(root.children);
  if (out.length === 0) return "";
  if (out.length === 1) return out[0];
  return createElement(Fragment, null, ...out);
}
