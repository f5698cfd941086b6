// The toasts, newest last, in a polite live region; pointing at one holds it.

import { useSyncExternalStore } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { AppIcon } from "../../kit/icons/app";
import { cx } from "../../kit/cx";
import type { ToastStore } from "../../core/session/toasts";
import styles from "./app.module.css";

const ICONS = { info: "info", success: "check-circle", error: "alert" } as const;

export function Toasts({ store }: { store: ToastStore }) {
  const t = useTranslations("app.frame.toast");
  const list = useSyncExternalStore(store.subscribe, store.get, store.get);
  return (
    <div className={styles.toasts} role="status" aria-live="polite" data-toasts="">
      {list.map((toast) => (
        <div
          key={toast.id}
          className={cx(styles.toast, styles[`toast-${toast.kind}`], toast.leaving && styles.toastLeaving)}
          data-toast={toast.kind}
          data-toast-key={toast.key}
          onPointerEnter={() => store.hold(toast.id)}
          onPointerLeave={() => store.release(toast.id)}
        >
          <AppIcon name={ICONS[toast.kind]} className={styles.toastIcon} />
          <span className={styles.toastText}>{toast.text}</span>
          {toast.action && (
            <button
              type="button"
              className={styles.toastAction}
              onClick={() => {
                toast.action?.onClick();
                store.dismiss(toast.id);
              }}
            >
              {toast.action.label}
            </button>
          )}
          <button type="button" className={styles.toastClose} aria-label={t("dismiss")} onClick={() => store.dismiss(toast.id)}>
            <AppIcon name="x" />
          </button>
        </div>
      ))}
    </div>
  );
}
