// The toasts, newest last, in a polite live region; pointing at one or moving the focus into it
// holds it. A toast that goes while it holds the focus hands the focus back to where it came from,
// and Cmd or Ctrl+Z outside a text field that no page took for itself presses the newest toast's
// action (its Undo), so that the action is in reach from the keyboard wherever the focus is.

import { useEffect, useRef, useSyncExternalStore, type FocusEvent } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { AppIcon } from "../../kit/icons/app";
import { cx } from "../../kit/cx";
import type { Toast, ToastStore } from "../../core/session/toasts";
import styles from "./app.module.css";

const ICONS = { info: "info", success: "check-circle", error: "alert" } as const;

const inTextField = (el: EventTarget | null) => el instanceof HTMLElement && (el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName));

export function Toasts({ store }: { store: ToastStore }) {
  const t = useTranslations("app.frame.toast");
  const list = useSyncExternalStore(store.subscribe, store.get, store.get);
  // Where the focus was before it came into the toasts, to give it back when its toast goes.
  const cameFrom = useRef<HTMLElement | null>(null);
  const region = useRef<HTMLDivElement>(null);

  const press = (toast: Toast) => {
    const back = region.current?.contains(document.activeElement) ? cameFrom.current : null;
    toast.action?.onClick();
    store.dismiss(toast.id);
    if (back) giveBack(back);
  };
  const close = (toast: Toast) => {
    const back = cameFrom.current;
    store.dismiss(toast.id);
    if (back) giveBack(back);
  };

  useEffect(() => {
    let later: ReturnType<typeof setTimeout> | undefined;
    const key = (e: KeyboardEvent) => {
      if (!(e.metaKey || e.ctrlKey) || e.shiftKey || e.altKey || e.key.toLowerCase() !== "z" || inTextField(e.target)) return;
      // Only when no page took the key for an undo of its own (their listeners run after this one).
      clearTimeout(later);
      later = setTimeout(() => {
        if (e.defaultPrevented) return;
        const toast = store.get().findLast((x) => x.action);
        if (!toast) return;
        toast.action?.onClick();
        store.dismiss(toast.id);
      }, 0);
    };
    window.addEventListener("keydown", key);
    return () => {
      clearTimeout(later);
      window.removeEventListener("keydown", key);
    };
  }, [store]);

  const focusIn = (id: number) => (e: FocusEvent) => {
    const from = e.relatedTarget;
    if (from instanceof HTMLElement && !region.current?.contains(from)) cameFrom.current = from;
    store.hold(id, "focus");
  };
  const focusOut = (id: number) => (e: FocusEvent) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) store.release(id, "focus");
  };

  return (
    <div ref={region} className={styles.toasts} role="status" aria-live="polite" data-toasts="">
      {list.map((toast) => (
        <div
          key={toast.id}
          className={cx(styles.toast, styles[`toast-${toast.kind}`], toast.leaving && styles.toastLeaving)}
          data-toast={toast.kind}
          data-toast-key={toast.key}
          onPointerEnter={() => store.hold(toast.id)}
          onPointerLeave={() => store.release(toast.id)}
          onFocus={focusIn(toast.id)}
          onBlur={focusOut(toast.id)}
        >
          <AppIcon name={ICONS[toast.kind]} className={styles.toastIcon} />
          <span className={styles.toastText}>{toast.text}</span>
          {toast.action && (
            <button type="button" className={styles.toastAction} aria-keyshortcuts="Control+Z Meta+Z" onClick={() => press(toast)}>
              {toast.action.label}
            </button>
          )}
          <button type="button" className={styles.toastClose} aria-label={t("dismiss")} onClick={() => close(toast)}>
            <AppIcon name="x" />
          </button>
        </div>
      ))}
    </div>
  );
}

/** Focus back where it was, or (that element gone) on the page's main area. */
function giveBack(el: HTMLElement) {
  requestAnimationFrame(() => {
    if (document.activeElement && document.activeElement !== document.body) return;
    (el.isConnected ? el : document.getElementById("app-main"))?.focus();
  });
}
