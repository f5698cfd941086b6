// The browser replay: one frame per browser step of a turn, carrying the page address, title and
// latest picture known at that step and a short name of the element it acted on.

import { parseBrowserTool, type BrowserStep } from "./browser";
import { cut, objectOf } from "./text";

/** What a frame needs of a tool call's parsed result. */
export interface FrameResult {
  json?: unknown;
  text?: string | null;
  images?: readonly string[];
  screenshotPath?: string | null;
}

/** What a frame needs of a tool call. */
export interface FrameCall {
  id: string;
  callId?: string | null;
  name: string;
  args: Readonly<Record<string, unknown>> | null;
  preview?: string | null;
  status: string;
  startedAt: number | null;
  result?: FrameResult | null;
}

export interface BrowserFrame {
  callId: string;
  action: BrowserStep;
  status: string;
  url: string | null;
  title: string | null;
  image: string | null;
  imagePath: string | null;
  imageCallId: string | null;
  target: string | null;
  at: number | null;
}

const str = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

/** A member of the result's JSON, or of its nested `result`. */
function resultField(json: unknown, key: string): unknown {
  const top = objectOf(json);
  if (!top) return undefined;
  if (top[key] !== undefined && top[key] !== null) return top[key];
  return objectOf(top.result)?.[key];
}

const QUOTED_PAIR = (key: string) => new RegExp(`["']${key}["']\\s*:\\s*(?:"([^"]*)"|'([^']*)')`);

function pairIn(output: string, key: string): string | null {
  const m = QUOTED_PAIR(key).exec(output);
  return m ? (m[1] ?? m[2] ?? null) : null;
}

const REF_MARK = /\[ref=@?([A-Za-z0-9]+)\]/;

/** Element labels by reference, read from a page snapshot. */
export function snapshotRefs(snapshot: string): Map<string, string> {
  const refs = new Map<string, string>();
  for (const line of snapshot.split(/\r?\n/)) {
    const mark = REF_MARK.exec(line);
    if (!mark) continue;
    const rest = line.replace(mark[0], "").replace(/^[\s\-*]+/, "");
    const quoted = /"([^"]*)"/.exec(rest);
    let label: string;
    if (quoted) {
      const text = (quoted[1] as string).replace(/\s+/g, " ").trim();
      const role = /^[A-Za-z]+/.exec(rest)?.[0];
      const shown = `“${cut(text, 56)}”`;
      label = role && role !== text ? `${role} ${shown}` : shown;
    } else {
      label = cut(rest.split("->")[0]?.trim() ?? "", 60);
    }
    refs.set(mark[1] as string, label);
  }
  return refs;
}

const ELEMENT_REF = /^@?e\d+$/;
const EMPTY_CALL = /^[A-Za-z0-9_.]+\((?:\s*|\s*(?:…|\.\.\.)\s*)\)$/;
const PLAIN_SELECTOR = /^[A-Za-z0-9 _-]+$/;

function quotedPreview(step: BrowserStep, preview: string | null | undefined): string | null {
  const p = preview?.trim() ?? "";
  if (step.script || p === "" || ELEMENT_REF.test(p) || EMPTY_CALL.test(p)) return null;
  return `“${p}”`;
}

function frameTarget(step: BrowserStep, refs: Map<string, string>, preview: string | null | undefined): string | null {
  // What is typed can be a secret, and the preview of a typing step may repeat it.
  const shownPreview = step.kind === "type" ? null : quotedPreview(step, preview);
  if (step.ref !== null) return refs.get(step.ref) ?? shownPreview;
  if ((step.kind === "click" || step.kind === "type" || step.kind === "select") && step.selector !== null && PLAIN_SELECTOR.test(step.selector)) {
    return step.selector;
  }
  return step.kind === "click" ? shownPreview : null;
}

/** The frames of the browser steps among the calls, in order. */
export function browserFrames(calls: readonly FrameCall[]): BrowserFrame[] {
  let url: string | null = null;
  let title: string | null = null;
  let image: string | null = null;
  let imagePath: string | null = null;
  let imageCallId: string | null = null;
  let refs = new Map<string, string>();
  const frames: BrowserFrame[] = [];

  for (const call of calls) {
    const step = parseBrowserTool(call.name, call.args);
    if (!step) continue;
    const callId = call.callId ?? call.id;
    const result = call.result ?? null;
    const json = result?.json;

    if ((step.kind === "open" || step.kind === "navigate") && step.url !== null) url = step.url;
    url = str(resultField(json, "url")) ?? url;
    title = str(resultField(json, "title")) ?? title;

    const output = str(objectOf(json)?.output);
    if (output !== null) {
      url = pairIn(output, "url") ?? url;
      const named = pairIn(output, "title")?.replace(/^[^\p{L}\p{N}]+/u, "") ?? "";
      if (named !== "") title = named;
    }

    const snapshot = str(resultField(json, "snapshot")) ?? (step.kind === "snapshot" ? str(result?.text) : null);
    if (snapshot !== null) refs = snapshotRefs(snapshot);

    const images = result?.images ?? [];
    if (images.length > 0) {
      image = images[images.length - 1] as string;
      imagePath = null;
      imageCallId = null;
    } else if (str(result?.screenshotPath) !== null) {
      imagePath = result?.screenshotPath as string;
      imageCallId = callId;
      image = null;
    }

    frames.push({
      callId,
      action: step,
      status: call.status,
      url,
      title,
      image,
      imagePath,
      imageCallId,
      target: frameTarget(step, refs, call.preview),
      at: call.startedAt,
    });
  }
  return frames;
}
