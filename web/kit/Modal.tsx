// A native modal dialog: the page behind is inert while it is open, Escape goes through the
// window's Escape stack, and focus returns to where it was when the dialog closes.

import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode, type KeyboardEvent } from "react";
import { useTranslations } from "../core/i18n/provider";
import { IconButton } from "./Button";
import { cx } from "./cx";
import { useEscape } from "./escape";
import { XIcon } from "./glyphs";
import styles from "./Modal.module.css";

export const CLOSE_MS = 240;

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title?: ReactNode;
  description?: ReactNode;
  footer?: ReactNode;
  size?: "sm" | "md" | "lg";
  /** Closes on Escape, on the backdrop and with the close button. */
  dismissable?: boolean;
  /** Only the panel: no head, body padding or footer. */
  bare?: boolean;
  labelledBy?: string;
  /** The dialog's name where it shows no title of its own (a bare panel). */
  label?: string;
  className?: string;
  children?: ReactNode;
}

const TEXT_FIELDS = 'input:not([type]),input[type="text"],input[type="email"],input[type="password"],input[type="search"],input[type="url"],input[type="tel"],input[type="number"],textarea';

function finePointer(): boolean {
  return typeof matchMedia === "function" && matchMedia("(hover: hover) and (pointer: fine)").matches;
}

export function Modal({ open, onClose, title, description, footer, size = "md", dismissable = true, bare = false, labelledBy, label, className, children }: ModalProps) {
  const t = useTranslations("app.kit");
  const ref = useRef<HTMLDialogElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(open);
  const [closing, setClosing] = useState(false);
  // While closing, the last content stays on screen.
  const [kept, setKept] = useState({ title, description, footer, children });
  if (open && (kept.title !== title || kept.description !== description || kept.footer !== footer || kept.children !== children)) {
    setKept({ title, description, footer, children });
  }
  const titleId = useId();
  const descId = useId();

  if (open && !shown) setShown(true);
  if (open && closing) setClosing(false);
  if (!open && shown && !closing) setClosing(true);

  useEffect(() => {
    if (!closing) return;
    const timer = setTimeout(() => {
      setShown(false);
      setClosing(false);
    }, CLOSE_MS);
    return () => clearTimeout(timer);
  }, [closing]);

  useEscape(open && dismissable, onClose);

  // Open natively once the dialog is in the page; give focus back when it goes.
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!shown || !dialog) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (!dialog.open) {
      if (typeof dialog.showModal === "function") dialog.showModal();
      else dialog.setAttribute("open", "");
    }
    const auto = dialog.querySelector<HTMLElement>("[data-autofocus],[autofocus]");
    const field = finePointer() ? dialog.querySelector<HTMLElement>(TEXT_FIELDS) : null;
    (auto ?? field ?? dialog).focus();
    return () => {
      if (typeof dialog.close === "function" && dialog.open) dialog.close();
      else dialog.removeAttribute("open");
      if (before?.isConnected) before.focus();
    };
  }, [shown]);

  // Edge shadows: whether the body is scrolled, and whether more lies below.
  useEffect(() => {
    const body = bodyRef.current;
    if (!shown || !body) return;
    const mark = () => {
      body.dataset.scrolled = String(body.scrollTop > 0);
      body.dataset.more = String(body.scrollTop + body.clientHeight < body.scrollHeight - 1);
    };
    mark();
    body.addEventListener("scroll", mark, { passive: true });
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(mark) : null;
    observer?.observe(body);
    return () => {
      body.removeEventListener("scroll", mark);
      observer?.disconnect();
    };
  }, [shown]);

  if (!shown) return null;
  const content = open ? { title, description, footer, children } : kept;

  const onKeyDown = (e: KeyboardEvent<HTMLDialogElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    const target = e.target as HTMLElement;
    if (!(target instanceof HTMLInputElement) || !target.matches(TEXT_FIELDS) || target.form) return;
    const dialog = ref.current!;
    if (dialog.querySelectorAll(TEXT_FIELDS).length !== 1) return;
    const primaries = [...dialog.querySelectorAll<HTMLButtonElement>("button[data-primary]")].filter((b) => !b.disabled);
    if (primaries.length !== 1) return;
    e.preventDefault();
    primaries[0]?.click();
  };

  return (
    <dialog
      ref={ref}
      className={cx(styles.dialog, styles[size], bare && styles.bare, className)}
      data-closing={closing || undefined}
      aria-labelledby={labelledBy ?? (content.title ? titleId : undefined)}
      aria-label={label}
      aria-describedby={content.description ? descId : undefined}
      tabIndex={-1}
      // The native Escape would close the dialog behind the stack's back.
      onCancel={(e) => e.preventDefault()}
      onKeyDown={onKeyDown}
      onMouseDown={(e) => {
        if (dismissable && open && e.target === ref.current) onClose();
      }}
    >
      {bare ? (
        content.children
      ) : (
        <div className={styles.panel}>
          {(content.title || dismissable) && (
            <header className={styles.head}>
              <div className={styles.headText}>
                {content.title && (
                  <h2 id={titleId} className={styles.title}>
                    {content.title}
                  </h2>
                )}
                {content.description && (
                  <p id={descId} className={styles.description}>
                    {content.description}
                  </p>
                )}
              </div>
              {dismissable && (
                <IconButton label={t("close")} size="sm" className={styles.close} onClick={() => open && onClose()}>
                  <XIcon />
                </IconButton>
              )}
            </header>
          )}
          <div ref={bodyRef} className={styles.body}>
            {content.children}
          </div>
          {content.footer && <footer className={styles.footer}>{content.footer}</footer>}
        </div>
      )}
    </dialog>
  );
}
