// Small text helpers for step labels: reading arguments, cutting and quoting, host names and
// file references. Lengths count Unicode scalar values, so a cut never splits a character.

import { FILE_ID_SOURCE } from "../../core/files";
import { isPlainObject } from "../../core/guards";

export type Args = Readonly<Record<string, unknown>> | null | undefined;

const FILE_REF = new RegExp(`^(?:MEDIA:\\s*)?ambrel-file:(${FILE_ID_SOURCE})$`);

/** A text argument: a non-blank string (trimmed) or a finite number; else null. */
export function textOf(value: unknown): string | null {
  if (typeof value === "string") {
    const t = value.trim();
    return t === "" ? null : t;
  }
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return null;
}

/** The first of the named arguments that is a text. */
export function argText(args: Args, ...names: string[]): string | null {
  if (!args) return null;
  for (const name of names) {
    const t = textOf(args[name]);
    if (t !== null) return t;
  }
  return null;
}

/** Cut to at most `n` characters: n − 1 of them without trailing space, then "…". Reads no more of the text than it keeps. */
export function cut(text: string, n = 48): string {
  if (text.length <= n) return text;
  const chars: string[] = [];
  for (const ch of text) if (chars.push(ch) > n) break;
  if (chars.length <= n) return text;
  return chars.slice(0, Math.max(0, n - 1)).join("").trimEnd() + "…";
}

/** The text cut to `n` characters between typographic double quotes. */
export function quote(text: string, n = 40): string {
  return `“${cut(text, n)}”`;
}

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;

/** The host name without "www." ("https://" assumed when there is no scheme), or the text cut to 40. */
export function host(text: string): string {
  const trimmed = text.trim();
  if (!/\s/.test(trimmed) && trimmed !== "") {
    try {
      const name = new URL(HAS_SCHEME.test(trimmed) ? trimmed : `https://${trimmed}`).hostname;
      if (name) return name.replace(/^www\./i, "");
    } catch {
      // Not a URL: shown as text.
    }
  }
  return cut(trimmed, 40);
}

/** Whether the text is an http(s) address. */
export const isHttpUrl = (text: string): boolean => /^https?:\/\/[^\s/]/i.test(text.trim());

/** The platform file id of a file reference ("ambrel-file:" + id, optionally after "MEDIA:"), or null. */
export function fileRefId(text: string): string | null {
  return FILE_REF.exec(text.trim())?.[1] ?? null;
}

/** The last part of a path ("/" or "\" separated, trailing separators ignored). */
export function lastPart(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== "");
  return parts[parts.length - 1] ?? path;
}

/** What a path argument (`path`, `file_path` or `file`) names: a platform file, or a file name. */
export function fileTarget(args: Args): { target?: string; fileId?: string } | null {
  const path = argText(args, "path", "file_path", "file");
  if (path === null) return null;
  const id = fileRefId(path);
  return id ? { fileId: id } : { target: lastPart(path) };
}

/** The value as a plain object, or null. */
export function objectOf(value: unknown): Record<string, unknown> | null {
  return isPlainObject(value) ? value : null;
}
