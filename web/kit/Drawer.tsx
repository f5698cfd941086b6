// A side drawer: a modal panel along the window's end edge with a title, an optional line under
// it, a scrolling body and a footer. It is the kit's Modal (focus kept inside, Escape through
// the stack, focus given back), placed at the side.

import { useId, type ReactNode } from "react";
import { useTranslations } from "../core/i18n/provider";
import { IconButton } from "./Button";
import { Modal } from "./Modal";
import { XIcon } from "./glyphs";
import styles from "./Drawer.module.css";

export interface DrawerProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  sub?: ReactNode;
  footer?: ReactNode;
  children?: ReactNode;
}

export function Drawer({ open, onClose, title, sub, footer, children }: DrawerProps) {
  const t = useTranslations("app.kit");
  const titleId = useId();
  return (
    <Modal open={open} onClose={onClose} bare labelledBy={titleId} className={styles.dialog}>
      <div className={styles.drawer} data-drawer="">
        <header className={styles.head}>
          <div className={styles.headText}>
            <h2 id={titleId} className={styles.title}>
              {title}
            </h2>
            {sub && <p className={styles.sub}>{sub}</p>}
          </div>
          <IconButton label={t("close")} size="sm" onClick={onClose}>
            <XIcon />
          </IconButton>
        </header>
        <div className={styles.body}>{children}</div>
        {footer && <footer className={styles.footer}>{footer}</footer>}
      </div>
    </Modal>
  );
}
