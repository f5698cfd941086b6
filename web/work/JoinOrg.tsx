// Accepting an invitation link ("/app/work/join?token=…"). The answer decides what shows: the
// organisation joined with the role and where to go; an invite for another address, with
// "Switch account" that comes back to this link; the e-mail gate; or "Open" for a member already.
// The user's other pending invites are listed below.

import { useState } from "react";
import { AmbrelApiError, errorMessage } from "../core/client/errors";
import { isPlainObject } from "../core/guards";
import { useTranslations } from "../core/i18n/provider";
import { useRouter } from "../core/router/router";
import { useApp } from "../core/session/context";
import { Notice } from "../kit/states";
import { PendingInvites, VerifyEmailGate } from "./Invites";
import { WorkButton, WorkPage } from "./kit";
import { roleLabel } from "./labels";
import { canOf } from "./roles";
import { hasOrganisation, setCurrentOrg, type CurrentOrg } from "./store";
import styles from "./root.module.css";

/** Where a new member goes: a school to the app, a member who may only ask to ask, else the area. */
export function joinedLanding(cur: CurrentOrg): string {
  if (cur.org.kind === "school") return "/app";
  return canOf(cur.permissions)("chat.personal") ? "/app/work" : "/app/work/ask";
}

type State =
  | { kind: "invite" }
  | { kind: "joined"; cur: CurrentOrg }
  | { kind: "wrong"; email: string }
  | { kind: "verify" }
  | { kind: "already"; org: string };

export default function JoinOrg({ token = "" }: { token?: string }) {
  const t = useTranslations("app.work.join");
  const app = useApp();
  const router = useRouter();
  const [state, setState] = useState<State>({ kind: "invite" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const accept = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const cur = setCurrentOrg(await app.client.work.acceptInvite(token));
      if (hasOrganisation(cur)) setState({ kind: "joined", cur });
      else setError(t("ask"));
    } catch (err) {
      const details = err instanceof AmbrelApiError && isPlainObject(err.details) ? err.details : {};
      if (err instanceof AmbrelApiError && err.status === 403 && err.code === "forbidden" && typeof details.email === "string") setState({ kind: "wrong", email: details.email });
      else if (err instanceof AmbrelApiError && err.code === "not_verified") setState({ kind: "verify" });
      else if (err instanceof AmbrelApiError && err.code === "already_member") setState({ kind: "already", org: isPlainObject(details.org) && typeof details.org.name === "string" ? details.org.name : "" });
      else setError(errorMessage(err));
    } finally {
      setBusy(false);
    }
  };

  const body = (() => {
    if (!token) return <h1 className={styles.invitesTitle}>{t("noToken.title")}</h1>;
    switch (state.kind) {
      case "joined": {
        const { cur } = state;
        const school = cur.org.kind === "school";
        const asks = !school && !canOf(cur.permissions)("chat.personal");
        const line = school ? t("joinedSchool", { role: roleLabel(cur.membership.role) }) : asks ? t("joinedViewer", { role: roleLabel(cur.membership.role) }) : t("joinedMember", { role: roleLabel(cur.membership.role) });
        return (
          <div data-join="joined">
            <h1 className={styles.invitesTitle}>{t("welcome", { org: cur.org.name })}</h1>
            <p className={styles.muted}>{line}</p>
            <WorkButton kind="primary" onClick={() => router.push(joinedLanding(cur))}>
              {school ? t("openApp") : asks ? t("ask") : t("openWorkspace")}
            </WorkButton>
          </div>
        );
      }
      case "wrong":
        return (
          <div data-join="wrong-account">
            <h1 className={styles.invitesTitle}>{t("wrongAccount.title")}</h1>
            <p className={styles.muted}>{t("wrongAccount.body", { email: state.email, current: String(app.user?.email ?? "") })}</p>
            <WorkButton kind="primary" onClick={() => void app.signOut(`/app/work/join?token=${encodeURIComponent(token)}`)}>
              {t("wrongAccount.switch")}
            </WorkButton>
          </div>
        );
      case "verify":
        return <VerifyEmailGate accept onVerified={() => void accept()} />;
      case "already":
        return (
          <div data-join="already">
            <h1 className={styles.invitesTitle}>{t("already.title")}</h1>
            <p className={styles.muted}>{t("already.body", { org: state.org })}</p>
            <WorkButton kind="primary" onClick={() => router.push("/app/work")}>
              {t("already.open", { org: state.org })}
            </WorkButton>
          </div>
        );
      default:
        return (
          <div data-join="invite">
            <h1 className={styles.invitesTitle}>{t("invite.title")}</h1>
            <p className={styles.muted}>{t("invite.body")}</p>
            <WorkButton kind="primary" busy={busy} onClick={() => void accept()}>
              {t("invite.accept")}
            </WorkButton>
          </div>
        );
    }
  })();

  return (
    <WorkPage>
      <div data-page="work-join" className={styles.gate}>
        {body}
        {error && <Notice tone="danger">{error}</Notice>}
      </div>
      <PendingInvites variant="join" />
    </WorkPage>
  );
}
