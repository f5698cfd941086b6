// /app/files: every file of the account, those the user sent and those Quarn made. Search, filter
// chips and a type, sorts (by day groups, name or size), grid or list, selection, delete with
// Undo, and uploads one after another.

import { Suspense, useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { useTranslations } from "../core/i18n";
import { errorMessage, isNotFound } from "../core/client/errors";
import { useApp } from "../core/session/context";
import { getHost } from "../core/host";
import { pickedToFile } from "../core/host/picked";
import { useRouter } from "../core/router/router";
import { Button, EmptyState, ErrorNotice, Page, PageHead, PageScroll, Segmented, SkeletonRows, cx, useEscape, useLongPress, useNow } from "../kit";
import { SearchField } from "../kit/search-field";
import { AppIcon } from "../kit/icons";
import { InlineReaderLazy, openPreview } from "../content/preview";
import { FileThumb, INLINE_PDF_MAX, previewItem } from "./FileCard";
import { LinksDialog } from "./LinksDialog";
import { forgetFile, useKindLabel } from "./hooks";
import {
  LIBRARY_FILTERS,
  SORTS,
  TYPE_FILTERS,
  fileQueryWords,
  filterQuery,
  formatSize,
  groupByDay,
  mergeFiles,
  parseFileRecord,
  passes,
  sortFiles,
  type DayGroup,
  type FileRecord,
  type FileSort,
  type LibraryFilter,
  type TypeFilter,
} from "./model";
import { useLibrary } from "./useLibrary";
import styles from "./files.module.css";

export const VIEW_KEY = "quarn:files-view";
export const SORT_KEY = "quarn:files-sort";
export const FILTER_KEY = "quarn:files-filter";
/** How long a deleted file fades before it leaves the list. */
export const LEAVE_MS = 200;
export const UNDO_MS = 8_000;
export const RETRY_UPLOAD_MS = 12_000;
/** How near the end of the list the next page loads. */
const MORE_MARGIN_PX = 600;

type View = "grid" | "list";

function useStored<V extends string>(key: string, fallback: V, allowed: readonly V[]): [V, (v: V) => void] {
  const [value, setValue] = useState<V>(() => {
    try {
      const saved = localStorage.getItem(key);
      return allowed.includes(saved as V) ? (saved as V) : fallback;
    } catch {
      return fallback;
    }
  });
  const set = useCallback(
    (v: V) => {
      setValue(v);
      try {
        localStorage.setItem(key, v);
      } catch {
        // Kept for this visit only.
      }
    },
    [key],
  );
  return [value, set];
}

const inTextField = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));

const timeZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone;

function useChatTitles(client: ReturnType<typeof useApp>["client"]): ReadonlyMap<string, string> {
  const [titles, setTitles] = useState<ReadonlyMap<string, string>>(new Map());
  useEffect(() => {
    let live = true;
    client.sessions(200).then(
      (list) => live && setTitles(new Map(list.map((s) => [s.id, typeof s.title === "string" ? s.title.trim() : ""]))),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [client]);
  return titles;
}

interface Undo {
  files: FileRecord[];
  until: number;
}

export default function FilesPage() {
  const t = useTranslations("app.files");
  const tChip = useTranslations("app.chat.chip");
  const app = useApp();
  const { client, toast } = app;
  const router = useRouter();
  const kindLabel = useKindLabel();
  const [view, setView] = useStored<View>(VIEW_KEY, "grid", ["grid", "list"]);
  const [sort, setSort] = useStored<FileSort>(SORT_KEY, "newest", SORTS);
  const [chip, setChip] = useStored<LibraryFilter>(FILTER_KEY, "all", LIBRARY_FILTERS);
  const [type, setType] = useState<TypeFilter>("all");
  const [query, setQuery] = useState("");
  const filter = useMemo(() => filterQuery(chip, type), [chip, type]);
  const lib = useLibrary(client, filter, query, app.onEvent);
  const { setFiles, refresh } = lib;
  const now = useNow(false);
  const titles = useChatTitles(client);
  const [leaving, setLeaving] = useState<ReadonlySet<string>>(new Set());
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [uploading, setUploading] = useState<{ done: number; total: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  const undo = useRef<Undo | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const end = useRef<HTMLDivElement>(null);

  const words = fileQueryWords(query);
  const shown = sortFiles(
    lib.files.filter((f) => passes(f, filter, words, kindLabel(f.kind))),
    sort,
  );
  const shownIds = shown.map((f) => f.id).join();

  const clearSelection = useCallback(() => setSelected(new Set()), []);
  useEscape(selected.size > 0, clearSelection);

  // ---- delete and undo ----

  const restore = useCallback(
    async (files: FileRecord[]) => {
      undo.current = null;
      const results = await Promise.all(files.map((f) => client.restoreFile(f.id).then(() => null, (err: unknown) => err)));
      const back = files.filter((_, i) => results[i] === null);
      const errors = results.filter((r) => r !== null);
      if (back.length) {
        setFiles((known) => mergeFiles(known, back));
        toast(back.length === 1 ? t("restored", { name: back[0]!.name }) : t("restoredMany", { count: back.length }), "success", { key: "files-restore" });
      }
      if (errors.length) toast(errors.some(isNotFound) ? t("restoreGone") : errorMessage(errors[0]), "error");
    },
    [client, setFiles, t, toast],
  );

  const remove = useCallback(
    /** Resolves true when every file went. */
    async (files: FileRecord[]): Promise<boolean> => {
      if (files.length === 0) return true;
      const ids = new Set(files.map((f) => f.id));
      setLeaving((l) => new Set([...l, ...ids]));
      setSelected((s) => new Set([...s].filter((id) => !ids.has(id))));
      await new Promise((done) => setTimeout(done, LEAVE_MS));
      setFiles((known) => known.filter((f) => !ids.has(f.id)));
      setLeaving((l) => new Set([...l].filter((id) => !ids.has(id))));
      const results = await Promise.all(
        files.map((f) =>
          client.deleteFile(f.id).then(
            (answer) => ({ ok: true as const, restorable: typeof (answer as { restorableUntil?: unknown } | null)?.restorableUntil === "string" }),
            (err: unknown) => ({ ok: false as const, err }),
          ),
        ),
      );
      const failed = files.filter((_, i) => !results[i]!.ok);
      const deleted = files.filter((_, i) => results[i]!.ok);
      deleted.forEach((f) => forgetFile(f.id));
      if (failed.length) {
        setFiles((known) => mergeFiles(known, failed));
        const first = results.find((r) => !r.ok) as { err: unknown };
        const which = failed.length === 1 ? t("deleteFailed", { name: failed[0]!.name }) : t("deleteFailedMany", { count: failed.length, names: failed.map((f) => f.name).join(", ") });
        toast(`${which} ${errorMessage(first.err)}`, "error", { key: "files-delete-failed" });
      }
      if (deleted.length === 0) return false;
      // Undo only where every deleted file can come back, and only for those that went.
      const restorable = results.every((r) => !r.ok || r.restorable);
      const text = deleted.length === 1 ? t("deleted", { name: deleted[0]!.name }) : t("deletedMany", { count: deleted.length });
      undo.current = restorable ? { files: deleted, until: Date.now() + UNDO_MS } : null;
      toast(text, "success", {
        key: "files-delete",
        ...(restorable ? { ms: UNDO_MS, action: { label: t("undo"), onClick: () => void restore(deleted) } } : {}),
      });
      return failed.length === 0;
    },
    [client, restore, setFiles, t, toast],
  );

  // ---- keys: "/" to search, Ctrl/Cmd+Z to undo a delete ----

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (inTextField(e.target) || e.altKey) return;
      if (e.key === "/" && !e.ctrlKey && !e.metaKey) {
        e.preventDefault();
        document.querySelector<HTMLInputElement>("[data-files-search]")?.focus();
      } else if ((e.ctrlKey || e.metaKey) && !e.shiftKey && e.key.toLowerCase() === "z" && undo.current && Date.now() < undo.current.until) {
        e.preventDefault();
        void restore(undo.current.files);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [restore]);

  // ---- upload ----

  // The toast's "Try again" runs the upload as it is when pressed.
  const again = useRef<(list: File[]) => Promise<void>>(() => Promise.resolve());

  const upload = useCallback(
    async (list: File[]) => {
      if (list.length === 0) return;
      const made: FileRecord[] = [];
      const failed: { file: File; err: unknown }[] = [];
      setUploading({ done: 0, total: list.length });
      for (const [i, file] of list.entries()) {
        try {
          const record = parseFileRecord(await client.uploadFile({ name: file.name, size: file.size, mime: file.type || null, data: file }));
          if (record) made.push(record);
        } catch (err) {
          failed.push({ file, err });
        }
        setUploading({ done: i + 1, total: list.length });
      }
      setUploading(null);
      if (made.length) {
        // A new file the filters would hide: show everything instead.
        if (made.some((f) => !passes(f, filter, words, kindLabel(f.kind)))) {
          setChip("all");
          setType("all");
          setQuery("");
        }
        setFiles((known) => mergeFiles(known, made));
        void refresh().catch(() => {});
      }
      if (failed.length) {
        const error = errorMessage(failed[0]!.err);
        const text = failed.length === 1 ? tChip("didntUpload", { name: failed[0]!.file.name, error }) : t("uploadFailedMany", { count: failed.length, error });
        toast(text, "error", { key: "files-upload", ms: RETRY_UPLOAD_MS, action: { label: t("tryAgain"), onClick: () => void again.current(failed.map((f) => f.file)) } });
      }
    },
    // `words` follows `query`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [client, filter, query, kindLabel, refresh, setChip, setFiles, t, tChip, toast],
  );

  useEffect(() => {
    again.current = upload;
  }, [upload]);

  // The desktop's own picker where there is one, else the page's file input.
  const choose = () => {
    const host = getHost();
    if (!host.pickFiles) return picker.current?.click();
    host.pickFiles({ multiple: true }).then(
      (picked) => void upload(picked.map(pickedToFile)),
      (err: unknown) => toast(errorMessage(err), "error"),
    );
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragging(false);
    void upload([...e.dataTransfer.files]);
  };

  // ---- paging: "Show more", or scrolling near the end ----

  const { more, loadMore, loadingMore } = lib;
  useEffect(() => {
    const el = end.current;
    if (!el || !more || typeof IntersectionObserver === "undefined") return;
    const seen = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && void loadMore().catch(() => {}), { rootMargin: `${MORE_MARGIN_PX}px` });
    seen.observe(el);
    return () => seen.disconnect();
  }, [more, loadMore, shownIds]);

  // ---- opening and selecting ----

  const open = (file: FileRecord) => {
    const index = shown.findIndex((f) => f.id === file.id);
    // The viewer moves on only once the file has gone: a failed delete keeps it shown.
    const onDelete = async (item: { id?: string }) => {
      if (!(await remove(shown.filter((f) => f.id === item.id)))) throw new Error("not deleted");
    };
    openPreview({ items: shown.map(previewItem), index, onDelete });
  };
  // One PDF at a time is read here, in a row of its own under its item.
  const [reading, setReading] = useState<string | null>(null);
  const toggle = (id: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const chatOf = (f: FileRecord) => (f.sessionId ? titles.get(f.sessionId) || t("untitledChat") : null);

  const selecting = selected.size > 0;
  const groups = sort === "newest" || sort === "oldest" ? groupByDay(shown, now, timeZone(), sort === "oldest") : [{ key: "all", group: null, files: shown }];
  const groupTitle = (g: DayGroup | null) => {
    if (!g) return null;
    if (g.kind === "month") return new Intl.DateTimeFormat(undefined, { month: "long", year: "numeric", timeZone: "UTC" }).format(Date.UTC(g.year, g.month, 1));
    return t(`groups.${g.kind}`);
  };

  const body = (() => {
    if (lib.state === "unsupported") return <EmptyState icon={<AppIcon name="folder" size={28} />} title={t("unsupported")}>{t("unsupportedHint")}</EmptyState>;
    if (lib.state === "error") return <ErrorNotice text={t("loadFailed")} onRetry={lib.retry} />;
    if (lib.state === "loading") return <SkeletonRows count={4} />;
    if (shown.length === 0) {
      if (words.length || chip !== "all" || type !== "all")
        return lib.settled ? <EmptyState icon={<AppIcon name="search" size={28} />} title={query.trim() ? t("noMatch", { q: query.trim() }) : t("noneHere")} /> : <SkeletonRows count={2} />;
      return (
        <EmptyState icon={<AppIcon name="folder" size={28} />} title={t("empty")} action={<Button onClick={choose}>{t("upload")}</Button>}>
          {t("emptyHint")}
        </EmptyState>
      );
    }
    return (
      <>
        {groups.map(({ key, group, files }) => (
          <section key={key} className={styles.group} aria-label={groupTitle(group) ?? undefined}>
            {group ? <h2 className={styles.groupTitle}>{groupTitle(group)}</h2> : null}
            <ul className={view === "grid" ? styles.grid : styles.list} data-view={view}>
              {files.map((f) => [
                <FileItem
                  key={f.id}
                  file={f}
                  view={view}
                  chat={chatOf(f)}
                  selected={selected.has(f.id)}
                  selecting={selecting}
                  leaving={leaving.has(f.id)}
                  kindLabel={kindLabel(f.kind)}
                  onOpen={() => open(f)}
                  onToggle={() => toggle(f.id)}
                  onChat={() => f.sessionId && router.push(`/app?s=${encodeURIComponent(f.sessionId)}`)}
                  onDelete={() => void remove([f])}
                  reading={reading === f.id}
                  onRead={f.kind === "pdf" && (f.size ?? 0) <= INLINE_PDF_MAX ? () => setReading(reading === f.id ? null : f.id) : undefined}
                />,
                reading === f.id ? (
                  <li key={`${f.id}:reader`} className={styles.readerRow} data-reader-for={f.id}>
                    <Suspense fallback={null}>
                      <InlineReaderLazy item={previewItem(f)} onOpenFull={(page) => openPreview({ items: [{ ...previewItem(f), page }] })} onClose={() => setReading(null)} />
                    </Suspense>
                  </li>
                ) : null,
              ])}
            </ul>
          </section>
        ))}
        <div ref={end} className={styles.more}>
          {lib.more ? (
            <Button onClick={() => void loadMore().catch((err: unknown) => toast(errorMessage(err), "error"))} disabled={loadingMore}>
              {t("showMore")}
            </Button>
          ) : null}
        </div>
      </>
    );
  })();

  return (
    <Page className={styles.page}>
      <PageScroll wide>
        <section
          data-page="files"
          data-files-state={lib.state}
          aria-labelledby="files-title"
          className={cx(styles.drop, dragging && styles.dropping)}
          onDragOver={(e) => {
            if (![...e.dataTransfer.types].includes("Files")) return;
            e.preventDefault();
            setDragging(true);
          }}
          onDragLeave={(e) => e.currentTarget === e.target && setDragging(false)}
          onDrop={onDrop}
        >
          <PageHead
            title={<span id="files-title">{t("title")}</span>}
            lead={t("description")}
            actions={
              <>
                <Button variant="primary" onClick={choose} disabled={uploading !== null}>
                  <AppIcon name="upload" size={16} />
                  {t("upload")}
                </Button>
                <input
                  ref={picker}
                  type="file"
                  multiple
                  hidden
                  data-files-picker=""
                  onChange={(e) => {
                    const list = [...(e.currentTarget.files ?? [])];
                    e.currentTarget.value = "";
                    void upload(list);
                  }}
                />
              </>
            }
          />
          <div className={styles.toolbar}>
            <SearchField value={query} onChange={setQuery} label={t("search")} placeholder={t("searchPlaceholder")} className={styles.search} data-files-search="" />
            <select className={styles.select} aria-label={t("typeLabel")} value={type} onChange={(e) => setType(e.target.value as TypeFilter)}>
              {TYPE_FILTERS.map((v) => (
                <option key={v} value={v}>
                  {t(`types.${v}`)}
                </option>
              ))}
            </select>
            <select className={styles.select} aria-label={t("sortLabel")} value={sort} onChange={(e) => setSort(e.target.value as FileSort)}>
              {SORTS.map((v) => (
                <option key={v} value={v}>
                  {t(`sorts.${v}`)}
                </option>
              ))}
            </select>
            <Segmented<View>
              label={t("viewLabel")}
              value={view}
              onChange={setView}
              options={[
                { value: "grid", label: t("views.grid") },
                { value: "list", label: t("views.list") },
              ]}
            />
          </div>
          <div className={styles.chips} role="group" aria-label={t("filterLabel")}>
            {LIBRARY_FILTERS.map((v) => (
              <button key={v} type="button" className={styles.filterChip} aria-pressed={chip === v} onClick={() => setChip(v)} data-filter={v}>
                {t(`filters.${v}`)}
              </button>
            ))}
          </div>
          {uploading ? (
            <p className={styles.status} role="status">
              {t("uploading", { done: uploading.done, total: uploading.total })}
            </p>
          ) : null}
          {selecting ? (
            <div className={styles.selectionBar} role="toolbar" aria-label={t("selection", { count: selected.size })}>
              <span>{t("selection", { count: selected.size })}</span>
              <Button size="sm" onClick={() => setSelected(new Set(shown.map((f) => f.id)))}>
                {t("selectAll")}
              </Button>
              <Button size="sm" onClick={clearSelection}>
                {t("clearSelection")}
              </Button>
              <Button size="sm" variant="danger" onClick={() => void remove(shown.filter((f) => selected.has(f.id)))}>
                {t("deleteSelected")}
              </Button>
            </div>
          ) : null}
          {body}
        </section>
      </PageScroll>
    </Page>
  );
}

const WHEN = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

interface FileItemProps {
  file: FileRecord;
  view: View;
  chat: string | null;
  selected: boolean;
  selecting: boolean;
  leaving: boolean;
  kindLabel: string;
  onOpen(): void;
  onToggle(): void;
  onChat(): void;
  onDelete(): void;
  /** Opens or hides the reader under the item; only PDFs small enough to read here have it. */
  onRead?: () => void;
  reading: boolean;
}

function FileItem({ file, view, chat, selected, selecting, leaving, kindLabel, onOpen, onToggle, onChat, onDelete, onRead, reading }: FileItemProps) {
  const t = useTranslations("app.files");
  const press = useLongPress(() => onToggle());
  const [links, setLinks] = useState(false);
  // With a modifier, or while choosing, a click selects instead of opening.
  const click = (e: MouseEvent) => {
    if (e.ctrlKey || e.metaKey || e.shiftKey || selecting) {
      e.preventDefault();
      onToggle();
    } else onOpen();
  };
  const when = Number.isNaN(file.at) ? "" : WHEN.format(file.at);
  const meta = [kindLabel, formatSize(file.size)].filter(Boolean).join(" · ");
  return (
    <li className={cx(styles.item, view === "grid" ? styles.gridItem : styles.listItem, selected && styles.selected, leaving && styles.leaving)} data-file={file.name} data-file-id={file.id} data-selected={selected || undefined}>
      <input type="checkbox" className={styles.check} checked={selected} onChange={onToggle} aria-label={t("select", { name: file.name })} />
      <button type="button" className={styles.itemMain} onClick={click} {...press} aria-label={t("openFile", { name: file.name })}>
        <FileThumb file={file} large={view === "grid"} className={view === "grid" ? styles.gridThumb : undefined} />
        <span className={styles.cardText}>
          <span className={styles.cardName}>{file.name}</span>
          <span className={styles.cardMeta}>{meta}</span>
          {view === "list" && when ? <span className={styles.cardMeta}>{when}</span> : null}
        </span>
      </button>
      <span className={styles.itemFoot}>
        {chat !== null ? (
          <button type="button" className={styles.chatLink} onClick={onChat} title={t("inChat", { title: chat })}>
            {t("inChat", { title: chat })}
          </button>
        ) : (
          <span className={styles.cardMeta}>{file.direction === "out" ? t("byQuarn") : t("uploaded")}</span>
        )}
        {onRead ? (
          <button type="button" className={styles.iconAction} aria-label={t("readHere", { name: file.name })} title={reading ? t("hideReader") : t("readHereShort")} aria-expanded={reading} onClick={onRead} data-read-here="">
            <AppIcon name="book" size={16} />
          </button>
        ) : null}
        <button type="button" className={styles.iconAction} aria-label={t("share", { name: file.name })} title={t("shareShort")} onClick={() => setLinks(true)} data-share-file="">
          <AppIcon name="globe" size={16} />
        </button>
        <button type="button" className={styles.iconAction} aria-label={t("delete", { name: file.name })} title={t("deleteShort")} onClick={onDelete} data-delete-file="">
          <AppIcon name="trash" size={16} />
        </button>
      </span>
      {links ? <LinksDialog file={file} onClose={() => setLinks(false)} /> : null}
    </li>
  );
}
