// Tool output as the rows keep it: the parsed value, the images it carries, and whether the call
// failed. Output that the service wrapped as untrusted is unwrapped first.

import { readJson } from "../../core/guards";
import { imageSrc } from "../../content/markdown/image-src";
import { nonEmpty, objectOf, type Obj } from "./read";
import type { ToolResult } from "./types";

const UNTRUSTED = /<untrusted_tool_result\b[^>]*>([\s\S]*?)(?:<\/untrusted_tool_result>|$)/;
const DEPTH_MAX = 4;
const LIST_MAX = 20;
const BASE64_MIN = 100;
const IMAGE_KEYS = ["screenshot", "screenshot_url", "image", "image_url"] as const;
const CANCELLED = "Tool execution cancelled";
const FAILED_STATUS = new Set(["error", "timeout", "failed"]);

// JSON nested too deep stays text: it is shown as it came.
const tryJson = (text: string): { value: unknown } | null => readJson(text);

/** The content of an untrusted wrapper: its JSON when that parses, else what follows the warning line. */
function unwrapUntrusted(text: string): string | { value: unknown } {
  const m = UNTRUSTED.exec(text);
  if (!m) return text;
  const inner = (m[1] ?? "").trim();
  const parsed = tryJson(inner);
  if (parsed) return parsed;
  const lines = inner.split("\n");
  const warning = lines.findIndex((line) => /only the user/i.test(line));
  return warning >= 0 ? lines.slice(warning + 1).join("\n").trim() : inner;
}

const isImageMime = (v: unknown): boolean => typeof v === "string" && /^image\//i.test(v.trim());
const isImageUrl = (v: unknown): v is string => typeof v === "string" && (v.startsWith("data:image/") || v.startsWith("https://"));

function collectImages(value: unknown, out: Set<string>, depth: number): void {
  if (depth > DEPTH_MAX) return;
  if (Array.isArray(value)) {
    for (const item of value.slice(0, LIST_MAX)) collectImages(item, out, depth + 1);
    return;
  }
  const o = objectOf(value);
  if (!o) return;
  // Message-style parts: {type: "image_url", image_url} and base64 {type: "image", data}.
  if (o.type === "image_url") {
    const url = typeof o.image_url === "string" ? o.image_url : objectOf(o.image_url)?.url;
    if (nonEmpty(url)) out.add(url);
  } else if (o.type === "image") {
    const source = objectOf(o.source) ?? o;
    const data = source.data;
    if (nonEmpty(data) && !data.startsWith("data:")) {
      const mime = [source.media_type, source.mime_type, source.mime, o.mimeType].find(nonEmpty) ?? "image/png";
      out.add(`data:${mime};base64,${data}`);
    }
  }
  const data = o.data;
  const mime = [o.mime, o.mime_type, o.media_type].find(isImageMime) as string | undefined;
  if (o.type !== "image" && typeof data === "string" && data.length > BASE64_MIN && mime) out.add(`data:${mime.trim()};base64,${data}`);
  for (const key of IMAGE_KEYS) {
    const v = o[key];
    if (isImageUrl(v)) out.add(v);
  }
  for (const [key, v] of Object.entries(o)) {
    if (typeof v === "object" && v !== null && key !== "source") collectImages(v, out, depth + 1);
  }
}

const present = (v: unknown): boolean => v !== undefined && v !== null && v !== false && v !== "";

function okOf(json: unknown): boolean | undefined {
  const o = objectOf(json);
  if (!o) return undefined;
  if (typeof o.ok === "boolean") return o.ok;
  if (present(o.error)) return false;
  if (typeof o.success === "boolean") return o.success;
  return undefined;
}

/** A tool's output (JSON text, plain text or a value) as a `ToolResult`. */
export function parseToolResult(output: unknown): ToolResult {
  const out: ToolResult = { images: [] };
  let json: { value: unknown } | null = null;
  if (typeof output === "string") {
    const unwrapped = unwrapUntrusted(output);
    if (typeof unwrapped === "string") {
      json = tryJson(unwrapped);
      if (!json) {
        out.text = unwrapped;
        // Output whose first line is JSON followed by a log keeps both.
        const first = unwrapped.split("\n", 1)[0] ?? "";
        if (first !== unwrapped && /^\s*[[{]/.test(first)) json = tryJson(first);
      }
    } else {
      json = unwrapped;
    }
  } else if (output !== undefined && output !== null) {
    json = { value: output };
  }
  if (json) {
    out.json = json.value;
    const ok = okOf(json.value);
    if (ok !== undefined) out.ok = ok;
    const images = new Set<string>();
    collectImages(json.value, images, 0);
    // Only pictures the Markdown's image gate would show: inline pictures and the app's own load,
    // other https ones stay to wait for "Load image" where they are drawn; nothing else is kept.
    out.images = [...images].map((src) => imageSrc(src) ?? (/^https:\/\//i.test(src) ? src : null)).filter((src): src is string => src !== null);
    const o = objectOf(json.value);
    if (o) {
      if (nonEmpty(o.screenshot_path)) out.screenshotPath = o.screenshot_path;
      const file = o.screenshot_file ?? objectOf(o.result)?.screenshot_file;
      if (nonEmpty(file)) out.screenshotFile = file;
    }
  }
  return out;
}

const exitCodeOf = (o: Obj | null): unknown => o?.exit_code ?? o?.returncode;
const failedCode = (v: unknown): boolean => typeof v === "number" && v !== 0;

/** The result says the call was cancelled. */
export function isCancelledResult(result: ToolResult | null | undefined): boolean {
  if (!result) return false;
  const o = objectOf(result.json);
  if (o?.status === "cancelled") return true;
  if (typeof o?.error === "string" && o.error.startsWith(CANCELLED)) return true;
  return typeof result.text === "string" && result.text.trimStart().startsWith(CANCELLED);
}

/** Whether a tool result counts as a failure. */
export function isToolFailure(result: ToolResult | null | undefined): boolean {
  if (!result) return false;
  if (result.ok === false || isCancelledResult(result)) return true;
  const o = objectOf(result.json);
  const inner = objectOf(o?.result);
  if (failedCode(exitCodeOf(o)) || failedCode(exitCodeOf(inner))) return true;
  if (typeof o?.status === "string" && FAILED_STATUS.has(o.status)) return true;
  if (inner && (inner.ok === false || inner.success === false || present(inner.error))) return true;
  if (result.ok === undefined && typeof result.text === "string") {
    const t = result.text.trimStart();
    return t.startsWith("Error:") || t.startsWith("Traceback (most recent call last)");
  }
  return false;
}
