// What surrounds a page: the signed-in application, the organisation area inside it, and the
// sign-in layout. The application root and the work layout here are the plain stand-ins the
// full frame (navigation, toasts, the signed-in context) replaces, one line each in LAYOUTS.

import type { ReactNode } from "react";
import { useTranslations } from "../i18n/provider";
import { Mascot } from "../mascot/Mascot";
import styles from "./layouts.module.css";

type Layout = (props: { children?: ReactNode }) => ReactNode;

function AppRootStandIn({ children }: { children?: ReactNode }) {
  return (
    <div className={styles.app} data-frame="app">
      <main className={styles.main}>{children}</main>
    </div>
  );
}

function WorkLayoutStandIn({ children }: { children?: ReactNode }) {
  return <>{children}</>;
}

/** Sign-in and sign-up: the form beside a calm panel that says what Quarn is. */
function SignInLayout({ children }: { children?: ReactNode }) {
  const brand = useTranslations("brand");
  const auth = useTranslations("auth.layout");
  return (
    <div className={styles.signIn} data-frame="sign-in">
      <main className={styles.signInMain}>{children}</main>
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
  app: AppRootStandIn,
  work: WorkLayoutStandIn,
  signIn: SignInLayout,
};
