// The command palette on every page outside the workbench (which has its own, with its branches
// and files): actions, pages, projects and the projects' chats, opened with Cmd or Ctrl+K.
// Where a chat's composer is on the page, Ctrl+K first puts the focus in it (the composer's own
// shortcut); pressed again there, it opens the palette.

import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { useRouter } from "../core/router/router";
import { useFactoryOptional } from "./FactoryProvider";
import type { PaletteItem } from "./palette";
import { CODE_SHORTCUTS, matchesShortcut } from "./shortcuts";

const CommandPalette = lazy(() => import("./CommandPalette").then((m) => ({ default: m.CommandPalette })));

export interface PalettePage {
  id: string;
  label: string;
  path: string;
}

// The workbenches on the page that answer Ctrl+K themselves.
let ownPalettes = 0;

/** Marks a page with a palette of its own while it is mounted (the workbench). */
export function useOwnPalette(): void {
  useEffect(() => {
    ownPalettes++;
    return () => {
      ownPalettes--;
    };
  }, []);
}

/** Whether Ctrl+K is the app palette's here: not on a page with its own, and not while a
 *  composer waits for the focus that the same keys give it. */
export function paletteKeyIsOurs(doc: Document): boolean {
  if (ownPalettes > 0) return false;
  // Any composer's box counts: with two on the page (one leaving as the next page comes) each
  // takes the focus on the same keys, and the last one to take it is not always the first found.
  if (doc.activeElement?.matches("[data-composer] textarea")) return true;
  return doc.querySelector("[data-composer] textarea") === null;
}

export function AppPalette({ pages }: { pages: readonly PalettePage[] }) {
  const t = useTranslations("app.code");
  const factory = useFactoryOptional();
  const router = useRouter();
  const [open, setOpen] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const shown = useRef(false);
  useEffect(() => {
    shown.current = open;
  }, [open]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // While it is open the same keys close it.
      if (!matchesShortcut(e, CODE_SHORTCUTS.palette) || !(shown.current || paletteKeyIsOurs(document))) return;
      // Taken before the page's own handlers, so the composer does not also act on it.
      e.preventDefault();
      e.stopPropagation();
      setLoaded(true);
      setOpen((o) => !o);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const projects = factory?.projects;
  const rows = factory?.rows;
  const items = useMemo((): PaletteItem[] => {
    const go = (path: string) => () => router.push(path);
    const list: PaletteItem[] = [
      { id: "action:new-chat", group: "action", label: t("page.newChat"), run: go("/app") },
      { id: "action:add-project", group: "action", label: t("palette.addProject"), run: go("/app/code?add=1") },
    ];
    for (const p of pages) list.push({ id: `page:${p.id}`, group: "page", label: p.label, run: go(p.path) });
    for (const p of projects ?? []) list.push({ id: `project:${p.id}`, group: "project", label: `${p.emoji} ${p.name}`, run: go(`/app/code?project=${encodeURIComponent(p.id)}`) });
    for (const p of projects ?? [])
      for (const r of rows?.[p.id] ?? [])
        list.push({ id: `chat:${r.chat.sessionId}`, group: "chat", label: r.chat.title || t("page.untitled"), hint: p.name, run: go(`/app?s=${encodeURIComponent(r.chat.sessionId)}`) });
    return list;
  }, [t, router, pages, projects, rows]);

  if (!loaded) return null;
  return (
    <Suspense fallback={null}>
      <CommandPalette open={open} onClose={() => setOpen(false)} items={items} />
    </Suspense>
  );
}
