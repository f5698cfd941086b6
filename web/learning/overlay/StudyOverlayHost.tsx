// The study tools over the chat: the address's `study` target (or `grade`) opens its page in a
// modal sheet. Closing takes the target out of the address, so Back and reload agree with what
// shows, and gives the focus back to where it was.

import { useCallback, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { useTranslations } from "../../core/i18n";
import { usePathname, useRouter, useSearchParams } from "../../core/router/router";
import buttons from "../../kit/Button.module.css";
import { useEscape } from "../../kit/escape";
import { XIcon } from "../../kit/glyphs";
import { ToolTile } from "../kit/parts";
import { parseStudyTarget } from "../study/targets";
import { toolFor } from "../study/tools";
import { studyPageFor, type OverlayPageProps } from "./registry";
import styles from "./StudyOverlayHost.module.css";

const GRADE = /^[A-Za-z0-9_-]{1,80}$/;

type Opened = OverlayPageProps["target"];

/** What the address opens over the chat, or null. */
export function overlayTarget(search: URLSearchParams): Opened | null {
  const study = parseStudyTarget(search.get("study"));
  if (study) return study;
  const grade = search.get("grade");
  return grade !== null && GRADE.test(grade) ? { kind: "grade", id: grade } : null;
}

const FOCUSABLE = 'a[href],button:not([disabled]),input:not([disabled]),select:not([disabled]),textarea:not([disabled]),[tabindex]:not([tabindex="-1"])';

/** The sheet's elements that Tab moves through, in order. */
function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.tabIndex >= 0 && el.getClientRects().length > 0);
}

export function StudyOverlayHost() {
  const search = useSearchParams();
  const pathname = usePathname();
  const router = useRouter();
  const target = overlayTarget(search);
  const Page = target ? studyPageFor(target) : null;
  const close = useCallback(() => {
    const rest = new URLSearchParams(search);
    rest.delete("study");
    rest.delete("grade");
    const query = rest.toString();
    router.replace(pathname + (query ? "?" + query : ""));
  }, [search, pathname, router]);
  if (!target || !Page) return null;
  const key = target.kind === "review" ? "review" : target.kind + ":" + target.id + ":" + ("sub" in target ? (target.sub ?? "") : "");
  return <Sheet key={key} target={target} Page={Page} close={close} />;
}

function Sheet({ target, Page, close }: { target: Opened; Page: NonNullable<ReturnType<typeof studyPageFor>>; close: () => void }) {
  const t = useTranslations("app.learn.overlay");
  const sheet = useRef<HTMLDivElement>(null);
  const [title, setTitle] = useState<string | null>(null);
  const kind = target.kind === "grade" ? "assignment" : target.kind;
  const wide = target.kind === "grade";

  // Focus into the sheet on open, and back to where it was when it goes.
  useLayoutEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    sheet.current?.focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
  }, []);

  // A native dialog or an open popup menu of the sheet takes Escape first.
  const closeByEscape = useCallback(() => {
    if (document.querySelector("dialog[open]") || sheet.current?.querySelector('[aria-expanded="true"]')) return;
    close();
  }, [close]);
  useEscape(true, closeByEscape);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Tab" || !sheet.current) return;
    const all = focusables(sheet.current);
    if (all.length === 0) return e.preventDefault();
    const at = all.indexOf(document.activeElement as HTMLElement);
    const next = e.shiftKey ? (at <= 0 ? all.length - 1 : at - 1) : at < 0 || at === all.length - 1 ? 0 : at + 1;
    e.preventDefault();
    all[next]!.focus();
  };

  const heading = title ?? t(`titles.${target.kind}`);
  return createPortal(
    <div className={styles.layer} data-study-overlay={target.kind}>
      <div className={styles.scrim} onClick={close} aria-hidden="true" data-testid="study-scrim" />
      <div ref={sheet} className={wide ? `${styles.sheet} ${styles.wide}` : styles.sheet} role="dialog" aria-modal="true" aria-labelledby="study-overlay-title" tabIndex={-1} onKeyDown={onKeyDown}>
        <header className={styles.head}>
          <ToolTile tool={toolFor(kind)} size="sm" />
          <h2 id="study-overlay-title" className={styles.title}>
            {heading}
          </h2>
          <button type="button" className={`${buttons.button} ${buttons.quiet} ${buttons.icon}`} aria-label={t("close")} title={t("escHint")} onClick={close} data-testid="study-close">
            <XIcon />
          </button>
        </header>
        <div className={styles.body}>
          <Page target={target} close={close} setTitle={setTitle} />
        </div>
      </div>
    </div>,
    document.body,
  );
}
