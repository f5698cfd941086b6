// What surrounds a page: the signed-in application, the organisation area inside it, and the
// sign-in layout. The work layout here is the plain stand-in its own frame replaces, one line in
// LAYOUTS.

import type { ReactNode } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { Mascot } from "../../kit/mascot/Mascot";
import { AppRoot } from "../root/AppRoot";
import styles from "./layouts.module.css";

type Layout = (props: { children?: ReactNode }) => ReactNode;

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
  app: AppRoot,
  work: WorkLayoutStandIn,
  signIn: SignInLayout,
};
