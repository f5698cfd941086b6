// One store for every composer's unsent text and attachments, per session key (user id ":" chat
// id, or "new"). Files upload as soon as they are added; the text and the uploaded files are
// kept in local storage so that a draft survives a reload, for 30 days.

import { isPlainObject } from "../../core/guards";
import type { ContentMismatch } from "../../core/client/sniff";
import { mimeOf } from "../../core/files";
import { checkFiles, hasPreview, isImage, refusalLines, shortName, type Line } from "./files";

export const DRAFT_PREFIX = "ferolt:draft:";
export const DRAFT_MAX_AGE_MS = 2_592_000_000;
export const TEXT_SAVE_MS = 300;
export const LEAVE_MS = 220;

export type ItemStatus = "uploading" | "done" | "error";

export interface DraftItem {
  key: string;
  file?: Blob;
  name: string;
  mime: string;
  size: number;
  status: ItemStatus;
  progress: number;
  /** The byte range being sent, as fractions of the size. */
  inFlight?: [number, number];
  id?: string;
  /** A local object URL of an image preview. */
  thumb?: string;
  warning?: ContentMismatch | null;
  /** Why the upload failed: a message key of app.chat.chip, or the service's own text. */
  error?: Line | { text: string };
  leaving?: boolean;
}

export interface Draft {
  text: string;
  items: readonly DraftItem[];
}

/** What the store tells the page: refused files and failed uploads, for a toast. */
export type DraftNotice = { kind: "refused"; lines: Line[] } | { kind: "failed"; name: string; error: Line | { text: string } };

export interface UploadInput {
  data: Blob;
  name: string;
  mime: string;
  size: number;
}

export interface UploadCalls {
  onProgress(sent: number, total: number, info: { inFlight: [number, number] }): void;
  onContentCheck(mismatch: ContentMismatch | null): void;
  signal: AbortSignal;
  sessionId?: string;
}

type Store = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export interface DraftDeps {
  storage: Store | null;
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  upload(file: UploadInput, calls: UploadCalls): Promise<unknown>;
  /** The stored preview of an uploaded image; "not_found" when the service no longer has it. */
  thumb?(id: string): Promise<Blob | "not_found" | null>;
  objectUrl(blob: Blob): string;
  revokeUrl(url: string): void;
  online(): boolean;
}

const EMPTY: Draft = { text: "", items: [] };
let counter = 0;

/** The chat id in a session key, or undefined for a chat not made yet. */
export function chatOfKey(sessionKey: string): string | undefined {
  const chat = sessionKey.slice(sessionKey.indexOf(":") + 1);
  return chat === "" || chat === "new" ? undefined : chat;
}

/** Reads a stored draft; null when there is none or it is too old. */
export function parseStored(raw: string | null, now: number): { text: string; files: { id: string; name: string; mime: string; size: number }[]; stale: boolean } | null {
  if (raw === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return { text: raw, files: [], stale: false };
  }
  if (!isPlainObject(value) || value.v !== 1) return { text: raw, files: [], stale: false };
  const at = typeof value.at === "number" ? value.at : 0;
  const files = Array.isArray(value.files)
    ? value.files.filter(isPlainObject).flatMap((f) =>
        typeof f.id === "string" && typeof f.name === "string"
          ? [{ id: f.id, name: f.name, mime: typeof f.mime === "string" ? f.mime : "", size: typeof f.size === "number" ? f.size : 0 }]
          : [],
      )
    : [];
  return { text: typeof value.text === "string" ? value.text : "", files, stale: now - at > DRAFT_MAX_AGE_MS };
}

/** Steps of progress worth showing: the first, each 1 %, the end, or a new range in flight. */
export function progressWorthShowing(old: number, next: number, inFlight: boolean): boolean {
  return inFlight || (old === 0 && next > 0) || next - old >= 0.01 || (next >= 1 && old < 1);
}

export class DraftStore {
  private drafts = new Map<string, Draft>();
  private aborts = new Map<string, AbortController>();
  private saveTimers = new Map<string, unknown>();
  private thumbsAsked = new Set<string>();
  private listeners = new Set<() => void>();
  private noticeListeners = new Set<(n: DraftNotice) => void>();
  private closed = false;

  constructor(private readonly deps: DraftDeps) {}

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  onNotice(fn: (n: DraftNotice) => void): () => void {
    this.noticeListeners.add(fn);
    return () => this.noticeListeners.delete(fn);
  }

  /** The draft of a key, read from storage the first time it is asked for. */
  get(sessionKey: string): Draft {
    const known = this.drafts.get(sessionKey);
    if (known) return known;
    if (this.closed) return EMPTY;
    const draft = this.restore(sessionKey);
    this.drafts.set(sessionKey, draft);
    return draft;
  }

  setText(sessionKey: string, text: string): void {
    const draft = this.get(sessionKey);
    if (draft.text === text) return;
    this.put(sessionKey, { ...draft, text });
    this.saveLater(sessionKey);
  }

  add(sessionKey: string, files: readonly File[] | readonly (Blob & { name: string })[]): void {
    const draft = this.get(sessionKey);
    const attached = draft.items.filter((i) => !i.leaving).length;
    const { accepted, refused } = checkFiles(files, attached);
    if (refused.length > 0) this.tell({ kind: "refused", lines: refusalLines(refused.map((r) => ({ file: r.file, why: r.why }))) });
    if (accepted.length === 0) return;
    const added: DraftItem[] = accepted.map((file) => {
      const name = file.name || "file";
      const mime = mimeOf(name, file.type);
      return {
        key: `att${++counter}`,
        file,
        name,
        mime,
        size: file.size,
        status: "uploading",
        progress: 0,
        ...(hasPreview(mime) ? { thumb: this.deps.objectUrl(file) } : {}),
      };
    });
    this.put(sessionKey, { ...draft, items: [...draft.items, ...added] });
    for (const item of added) this.upload(sessionKey, item.key);
  }

  remove(sessionKey: string, itemKey: string): void {
    const draft = this.get(sessionKey);
    if (!draft.items.some((i) => i.key === itemKey && !i.leaving)) return;
    this.aborts.get(itemKey)?.abort();
    this.aborts.delete(itemKey);
    this.put(sessionKey, { ...draft, items: draft.items.map((i) => (i.key === itemKey ? { ...i, leaving: true } : i)) });
    this.save(sessionKey);
    this.deps.setTimeout(() => {
      const now = this.drafts.get(sessionKey);
      const gone = now?.items.find((i) => i.key === itemKey);
      if (!now || !gone) return;
      if (gone.thumb) this.deps.revokeUrl(gone.thumb);
      this.put(sessionKey, { ...now, items: now.items.filter((i) => i.key !== itemKey) });
    }, LEAVE_MS);
  }

  retry(sessionKey: string, itemKey: string): void {
    const item = this.get(sessionKey).items.find((i) => i.key === itemKey);
    if (!item || item.status !== "error" || !item.file) return;
    this.patch(sessionKey, itemKey, { status: "uploading", progress: 0, error: undefined, inFlight: undefined });
    this.upload(sessionKey, itemKey);
  }

  /** After a send: the text and every attachment go (previews stay with the sent message). */
  clear(sessionKey: string): void {
    for (const item of this.get(sessionKey).items) this.aborts.get(item.key)?.abort();
    this.put(sessionKey, EMPTY);
    this.cancelSave(sessionKey);
    this.save(sessionKey);
  }

  /** Moves a draft to the key of the chat just made from it. */
  rebind(from: string, to: string): void {
    if (from === to) return;
    const old = this.get(from);
    const target = this.get(to);
    const text = target.text.trim() !== "" ? target.text : old.text;
    this.put(to, { text, items: [...target.items, ...old.items] });
    this.put(from, EMPTY);
    this.cancelSave(from);
    this.save(from);
    this.save(to);
  }

  /**
   * Sign-out: every upload stops, every preview goes, nothing is remembered, and nothing more is
   * written (a composer closing after the purge must not write its text back).
   */
  reset(): void {
    this.closed = true;
    for (const abort of this.aborts.values()) abort.abort();
    this.aborts.clear();
    for (const draft of this.drafts.values()) for (const item of draft.items) if (item.thumb) this.deps.revokeUrl(item.thumb);
    for (const timer of this.saveTimers.values()) this.deps.clearTimeout(timer);
    this.saveTimers.clear();
    this.thumbsAsked.clear();
    this.drafts.clear();
    this.emit();
  }

  /** Writes every pending text at once (the page is hidden or going away). */
  flush(): void {
    for (const [key, timer] of [...this.saveTimers]) {
      this.deps.clearTimeout(timer);
      this.saveTimers.delete(key);
      this.save(key);
    }
  }

  // ---- inside -------------------------------------------------------------------------------

  private restore(sessionKey: string): Draft {
    const storage = this.deps.storage;
    let raw: string | null = null;
    try {
      raw = storage?.getItem(DRAFT_PREFIX + sessionKey) ?? null;
    } catch {
      return EMPTY;
    }
    const stored = parseStored(raw, this.deps.now());
    if (!stored) return EMPTY;
    if (stored.stale) {
      this.removeStored(sessionKey);
      return EMPTY;
    }
    const items: DraftItem[] = stored.files.map((f) => ({ key: `att${++counter}`, ...f, status: "done", progress: 1 }));
    const draft = { text: stored.text, items };
    for (const item of items) if (isImage(item)) this.loadThumb(sessionKey, item);
    return draft;
  }

  private loadThumb(sessionKey: string, item: DraftItem): void {
    const fetchThumb = this.deps.thumb;
    if (!fetchThumb || !item.id || this.thumbsAsked.has(item.key)) return;
    this.thumbsAsked.add(item.key);
    fetchThumb(item.id).then(
      (blob) => {
        if (blob === "not_found") {
          const draft = this.drafts.get(sessionKey);
          if (!draft) return;
          this.put(sessionKey, { ...draft, items: draft.items.filter((i) => i.key !== item.key) });
          this.save(sessionKey);
        } else if (blob) {
          this.patch(sessionKey, item.key, { thumb: this.deps.objectUrl(blob) });
        }
      },
      () => {},
    );
  }

  private upload(sessionKey: string, itemKey: string): void {
    const item = this.get(sessionKey).items.find((i) => i.key === itemKey);
    if (!item?.file) return;
    const abort = new AbortController();
    this.aborts.set(itemKey, abort);
    const chat = chatOfKey(sessionKey);
    this.deps
      .upload(
        { data: item.file, name: item.name, mime: item.mime, size: item.size },
        {
          signal: abort.signal,
          ...(chat ? { sessionId: chat } : {}),
          onProgress: (sent, total, info) => {
            const now = this.find(itemKey);
            if (!now || now.item.status !== "uploading") return;
            const next = total > 0 ? sent / total : 1;
            const [from, to] = info.inFlight;
            const range: [number, number] = total > 0 ? [from / total, to / total] : [0, 1];
            const moved = !now.item.inFlight || now.item.inFlight[0] !== range[0] || now.item.inFlight[1] !== range[1];
            if (!progressWorthShowing(now.item.progress, next, moved)) return;
            this.patch(now.key, itemKey, { progress: Math.max(now.item.progress, next), inFlight: range });
          },
          onContentCheck: (mismatch) => {
            // Where the item is now: the draft may have moved to a new chat meanwhile.
            const found = this.find(itemKey);
            if (mismatch && found) this.patch(found.key, itemKey, { warning: mismatch });
          },
        },
      )
      .then(
        (answer) => {
          if (abort.signal.aborted) return;
          this.aborts.delete(itemKey);
          const found = this.find(itemKey);
          if (!found) return;
          const a = isPlainObject(answer) ? answer : {};
          this.patch(found.key, itemKey, {
            status: "done",
            progress: 1,
            inFlight: undefined,
            ...(typeof a.id === "string" ? { id: a.id } : {}),
            ...(typeof a.mime === "string" && a.mime ? { mime: a.mime } : {}),
            ...(typeof a.size === "number" ? { size: a.size } : {}),
          });
          this.save(found.key);
        },
        (err: unknown) => {
          if (abort.signal.aborted) return;
          this.aborts.delete(itemKey);
          const found = this.find(itemKey);
          if (!found || found.item.leaving) return;
          const error = uploadError(err, this.deps.online());
          this.patch(found.key, itemKey, { status: "error", error, inFlight: undefined });
          this.tell({ kind: "failed", name: shortName(found.item.name), error });
        },
      );
  }

  /** The item by its key wherever it is now (a rebind may have moved it). */
  private find(itemKey: string): { key: string; item: DraftItem } | null {
    for (const [key, draft] of this.drafts) {
      const item = draft.items.find((i) => i.key === itemKey);
      if (item) return { key, item };
    }
    return null;
  }

  private patch(sessionKey: string, itemKey: string, change: Partial<DraftItem>): void {
    const draft = this.drafts.get(sessionKey);
    if (!draft) return;
    const items = draft.items.map((i) => {
      if (i.key !== itemKey) return i;
      const next: DraftItem = { ...i, ...change };
      for (const k of Object.keys(change) as (keyof DraftItem)[]) if (change[k] === undefined) delete next[k];
      return next;
    });
    this.put(sessionKey, { ...draft, items });
  }

  private put(sessionKey: string, draft: Draft): void {
    if (this.closed) return;
    this.drafts.set(sessionKey, draft);
    this.emit();
  }

  private saveLater(sessionKey: string): void {
    this.cancelSave(sessionKey);
    this.saveTimers.set(
      sessionKey,
      this.deps.setTimeout(() => {
        this.saveTimers.delete(sessionKey);
        this.save(sessionKey);
      }, TEXT_SAVE_MS),
    );
  }

  private cancelSave(sessionKey: string): void {
    const timer = this.saveTimers.get(sessionKey);
    if (timer !== undefined) this.deps.clearTimeout(timer);
    this.saveTimers.delete(sessionKey);
  }

  private save(sessionKey: string): void {
    if (this.closed) return;
    const draft = this.drafts.get(sessionKey) ?? EMPTY;
    const files = draft.items
      .filter((i) => i.status === "done" && i.id && !i.leaving)
      .map((i) => ({ id: i.id!, name: i.name, mime: i.mime, size: i.size }));
    if (draft.text.trim() === "" && files.length === 0) return this.removeStored(sessionKey);
    try {
      this.deps.storage?.setItem(DRAFT_PREFIX + sessionKey, JSON.stringify({ v: 1, text: draft.text, files, at: this.deps.now() }));
    } catch {
      // Storage full or refused: the draft lives in memory only.
    }
  }

  private removeStored(sessionKey: string): void {
    try {
      this.deps.storage?.removeItem(DRAFT_PREFIX + sessionKey);
    } catch {
      // Storage unavailable: nothing to remove.
    }
  }

  private emit(): void {
    for (const fn of this.listeners) fn();
  }

  private tell(notice: DraftNotice): void {
    for (const fn of this.noticeListeners) fn(notice);
  }
}

/** What a failed upload says on its chip and in the toast. */
export function uploadError(err: unknown, online: boolean): Line | { text: string } {
  const code = typeof err === "object" && err !== null ? (err as { code?: unknown }).code : undefined;
  if (code === "empty_file") return { key: "emptyFile" };
  if (!online) return { key: "offline" };
  const message = err instanceof Error ? err.message.trim() : "";
  return message ? { text: message } : { key: "failed" };
}
