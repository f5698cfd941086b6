// The approval sheet's logic: what the desktop sends, the rows shown for it, the time left,
// the mismatch check and how one showing moves from shown to sending and back.

import { isPlainObject } from "../../core/guards";

/** The approval the desktop shows (its view, without the nonce). */
export interface DesktopApproval {
  id: number | string;
  ts: number | null;
  timeout_s: number | null;
  summary: string;
  text_preview?: string;
  text_length?: number;
  app?: string;
  bundle_id?: string;
  role?: string;
  label?: string;
  grant?: string;
}

const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const finite = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

/** The desktop's payload as an approval; anything without an id is "nothing waiting". */
export function toApproval(v: unknown): DesktopApproval | null {
  if (!isPlainObject(v)) return null;
  const id = typeof v.id === "number" && Number.isFinite(v.id) ? v.id : text(v.id);
  if (id === undefined) return null;
  const a: DesktopApproval = {
    id,
    ts: finite(v.ts) ?? null,
    timeout_s: finite(v.timeout_s) ?? null,
    summary: typeof v.summary === "string" ? v.summary : "",
  };
  for (const k of ["text_preview", "app", "bundle_id", "role", "label", "grant"] as const) {
    const s = text(v[k]);
    if (s !== undefined) a[k] = s;
  }
  // An empty preview is still a preview: it is checked against the summary like any other.
  if (typeof v.text_preview === "string") a.text_preview = v.text_preview;
  const length = finite(v.text_length);
  if (length !== undefined) a.text_length = length;
  return a;
}

/** One showing of an approval: the same id and time are the same showing, even with new text. */
export const viewKey = (a: DesktopApproval): string => `${a.id}-${a.ts ?? ""}`;

const codePoints = (s: string) => [...s];

/** At most n characters: longer texts keep n − 1 and end in "…". */
export function cut(s: string, n: number): string {
  const chars = codePoints(s);
  return chars.length > n ? chars.slice(0, n - 1).join("") + "…" : s;
}

/** Whole seconds left, or null when not worth showing (over, unknown, or past the timeout by skew). */
export function secondsLeft(a: DesktopApproval, nowMs: number): number | null {
  if (a.ts === null || a.timeout_s === null) return null;
  const left = Math.ceil(a.ts + a.timeout_s - nowMs / 1000);
  return left > 0 && left <= a.timeout_s ? left : null;
}

export const LOW_SECONDS = 10;

/** "m:ss". */
export const clockText = (s: number): string => `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;

export type RowKind = "app" | "element" | "text";
export interface DetailRow {
  kind: RowKind;
  value: string;
}

/** The rows the sheet lists; the "Text" row's count goes through the plural message. */
export function detailRows(a: DesktopApproval, charCount: (count: number) => string): DetailRow[] {
  const rows: DetailRow[] = [];
  const name = a.app ?? a.bundle_id;
  if (name !== undefined) {
    const both = a.app !== undefined && a.bundle_id !== undefined && a.app !== a.bundle_id;
    rows.push({ kind: "app", value: both ? `${a.app} (${a.bundle_id})` : name });
  }
  const label = a.label !== undefined ? cut(a.label, 120) : undefined;
  if (a.role !== undefined || label !== undefined) {
    rows.push({ kind: "element", value: a.role !== undefined && label !== undefined ? `${a.role}: ${label}` : (a.role ?? label!) });
  }
  if (a.text_length !== undefined || a.text_preview !== undefined) {
    const count = a.text_length ?? codePoints(a.text_preview ?? "").length;
    const preview = a.text_preview !== undefined && a.text_preview !== "" ? `: “${cut(a.text_preview, 200)}”` : "";
    rows.push({ kind: "text", value: charCount(count) + preview });
  }
  return rows;
}

/** The text to type is not what the request says, or is longer than it claims: never allow that. */
export function mismatched(a: DesktopApproval): boolean {
  if (a.text_preview === undefined) return false;
  if (!a.summary.includes(a.text_preview)) return true;
  return a.text_length !== undefined && a.text_length < codePoints(a.text_preview).length;
}

// --- one showing --------------------------------------------------------------------------

export interface SheetState {
  approval: DesktopApproval | null;
  /** The view key of the approval shown, and when it first appeared (ms). */
  key: string | null;
  shownAt: number;
  busy: boolean;
  error: string | null;
  /** The last answer was cancelled on the device: said quietly, not as a failure. */
  cancelled: boolean;
}

export const EMPTY_SHEET: SheetState = { approval: null, key: null, shownAt: 0, busy: false, error: null, cancelled: false };

export type SheetEvent =
  | { type: "shown"; approval: DesktopApproval | null; now: number }
  | { type: "sending" }
  | { type: "failed"; error: unknown }
  | { type: "sent" };

/** The desktop's answer when the device confirmation was dismissed. */
export const CANCELLED = "cancelled";

/** A failure's text: a text as it is, an error's message, else null (the generic sentence). */
export function errorText(err: unknown): string | null {
  if (typeof err === "string") return err || null;
  if (err instanceof Error) return err.message || null;
  return null;
}

export function sheetReducer(state: SheetState, event: SheetEvent): SheetState {
  switch (event.type) {
    case "shown": {
      const key = event.approval ? viewKey(event.approval) : null;
      // A resent copy of the same showing keeps its clock and its Escape guard.
      const shownAt = key !== null && key === state.key ? state.shownAt : event.now;
      return { approval: event.approval, key, shownAt, busy: false, error: null, cancelled: false };
    }
    case "sending":
      return { ...state, busy: true, error: null, cancelled: false };
    case "failed": {
      const msg = errorText(event.error);
      if (msg === CANCELLED) return { ...state, busy: false, error: null, cancelled: true };
      return { ...state, busy: false, error: msg ?? "", cancelled: false };
    }
    case "sent":
      // Busy until the desktop sends what comes next.
      return state;
  }
}

/** Escape answers Deny only once the approval has been on screen a moment, and not while sending. */
export const ESCAPE_GUARD_MS = 400;
export const escapeDenies = (state: SheetState, now: number, repeat: boolean): boolean =>
  !repeat && state.approval !== null && !state.busy && now - state.shownAt >= ESCAPE_GUARD_MS;
