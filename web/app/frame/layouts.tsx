// What surrounds a page: the signed-in application, the organisation area inside it, and the
// sign-in layout.

import type { ReactNode } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { Mascot } from "../../kit/mascot/Mascot";
import { NoticePlace } from "../../kit/notice-place";
import { lazyPart } from "../../core/router/lazy";
import styles from "./layouts.module.css";

// The signed-in application (the account, the live connection, the frame and what they need of
// the platform client) is a part of its own: the sign-in page and the offline gate paint without
// it, and it loads when a signed-in page first shows (or when the window is idle).
const AppRoot = lazyPart(() => import("../root/AppRoot").then((m) => m.AppRoot));

// The organisation area's frame loads with its first page.
const WorkRoot = lazyPart(() => import("../../work/WorkRoot").then((m) => m.WorkRoot));

type Layout = (props: { children?: ReactNode }) => ReactNode;

/** Sign-in and sign-up: the form beside a calm panel that says what Quarn is. */
function SignInLayout({ children }: { children?: ReactNode }) {
  const brand = useTranslations("brand");
  const auth = useTranslations("auth.layout");
  return (
    <div className={styles.signIn} data-frame="sign-in">
      <main className={styles.signInMain}>
        <div className={styles.signInScroll}>{children}</div>
        <div className={styles.notices}>
          <NoticePlace frame />
        </div>
      </main>
      <aside className={styles.side}>
        <div className={styles.sideInner}>
          <Mascot state="done" size={88} />
          <p className={styles.tagline}>{brand("tagline")}</p>
          <p className={styles.sideBody}>{auth("body")}</p>
        </div>
      </aside>
    </div>
  );
}

export const LAYOUTS: { app: Layout; work: Layout; signIn: Layout } = {
  app: AppRoot,
  work: WorkRoot,
  signIn: SignInLayout,
};
