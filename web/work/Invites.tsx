// Pending invites on the no-organisation page (and the join page): who invited the user to which
// organisation, the role and when it ends, with Join and "Not now". Joining needs a confirmed
// e-mail address: until then the e-mail gate takes the place of the invites.

import { useId, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { useRouter } from "../core/router/router";
import { useApp } from "../core/session/context";
import { isPlainObject } from "../core/guards";
import { CodeInput } from "../kit/controls";
import { Notice } from "../kit/states";
import { useBusy } from "./async";
import { dismissInvite, loadInvites, usePendingInvites, type PendingInvite } from "./invites-store";
import { roleLabel } from "./labels";
import { canOf } from "./roles";
import { hasOrganisation, setCurrentOrg, type CurrentOrg } from "./store";
import { workUntil } from "./format";
import { WorkAvatar, WorkButton, WorkField } from "./kit";
import styles from "./root.module.css";

/** Where joining leads: the app for a school, ask for a member who may only ask, else the area. */
export function joinLanding(cur: CurrentOrg | null): string {
  if (!hasOrganisation(cur)) return "/app";
  return canOf(cur.permissions)("chat.personal") ? "/app/work" : "/app/work/ask";
}

export function PendingInvites({ variant = "page" }: { variant?: "page" | "join" }) {
  const app = useApp();
  const t = useTranslations("app.work.pendingInvites");
  const { invites, loading } = usePendingInvites(true);
  const [verified, setVerified] = useState(false);
  if (loading) return null;
  if (invites.length === 0) return variant === "join" ? <p className={styles.muted}>{t("none")}</p> : null;
  if (app.user?.emailVerified === false && !verified) return <VerifyEmailGate accept onVerified={() => setVerified(true)} />;
  return (
    <section className={styles.invites} aria-label={t("title")} data-pending-invites={variant}>
      <h2 className={styles.invitesTitle}>{t("title")}</h2>
      {invites.map((invite) => (
        <InviteRow key={invite.id} invite={invite} />
      ))}
    </section>
  );
}

function InviteRow({ invite }: { invite: PendingInvite }) {
  const app = useApp();
  const router = useRouter();
  const t = useTranslations("app.work.pendingInvites");
  const { busy, run } = useBusy();
  const [error, setError] = useState<string | null>(null);
  const join = () =>
    run(
      "join",
      async () => {
        const answer = await app.client.work.acceptMyInvite(invite.id);
        const cur = setCurrentOrg(isPlainObject(answer) ? answer : null);
        void loadInvites(app.client, String(app.user?.id ?? ""), true);
        router.push(joinLanding(cur));
      },
      setError,
    );
  const org = invite.orgName || "—";
  return (
    <div className={styles.invite} data-invite={invite.id}>
      <WorkAvatar name={org} />
      <div className={styles.inviteText}>
        <p className={styles.inviteBody}>{invite.inviterName ? t("body", { inviter: invite.inviterName, org }) : t("bodyNoInviter", { org })}</p>
        <p className={styles.muted}>{t("asRole", { role: roleLabel(invite.role), until: invite.expiresAt ? workUntil(invite.expiresAt) : "—" })}</p>
        {error && <Notice tone="danger">{error}</Notice>}
      </div>
      <div className={styles.inviteActions}>
        <WorkButton kind="ghost" size="sm" onClick={() => dismissInvite(invite.id)}>
          {t("notNow")}
        </WorkButton>
        <WorkButton kind="primary" size="sm" busy={busy === "join"} onClick={() => void join()}>
          {t("join")}
        </WorkButton>
      </div>
    </div>
  );
}

/** Confirms the user's e-mail address with a 6-digit code before an invite can be taken. */
export function VerifyEmailGate({ onVerified, accept = false }: { onVerified: () => void; accept?: boolean }) {
  const app = useApp();
  const t = useTranslations("app.work.verifyEmail");
  const id = useId();
  const [sent, setSent] = useState(false);
  const [devCode, setDevCode] = useState<string | null>(null);
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const { busy, run } = useBusy();
  const email = typeof app.user?.email === "string" ? app.user.email : "";

  const send = () =>
    run(
      "send",
      async () => {
        setError(null);
        const answer = await app.client.sendVerifyEmailCode();
        setSent(true);
        setDevCode(isPlainObject(answer) && typeof answer.devCode === "string" ? answer.devCode : null);
      },
      setError,
    );
  const confirm = () =>
    run(
      "confirm",
      async () => {
        setError(null);
        await app.client.verifyEmail(code);
        if (app.user) app.setUser({ ...app.user, emailVerified: true });
        onVerified();
      },
      setError,
    );

  return (
    <section className={styles.gate} data-verify-email="">
      <h2 className={styles.invitesTitle}>{t("title")}</h2>
      <p className={styles.muted}>{t(accept ? "bodyAccept" : "body", { email })}</p>
      {error && <Notice tone="danger">{error}</Notice>}
      {!sent ? (
        <div>
          <WorkButton kind="primary" busy={busy === "send"} onClick={() => void send()}>
            {t("send")}
          </WorkButton>
        </div>
      ) : (
        <form
          className={styles.gateForm}
          onSubmit={(e) => {
            e.preventDefault();
            if (code.length === 6) void confirm();
          }}
        >
          <p className={styles.muted} role="status">
            {t("sent", { email })}
          </p>
          {devCode && (
            <p className={styles.devCode} data-dev-code={devCode}>
              {t("devCode", { code: devCode })}
            </p>
          )}
          <WorkField label={t("code")} htmlFor={id}>
            <CodeInput id={id} value={code} onCode={setCode} />
          </WorkField>
          <div className={styles.gateActions}>
            <WorkButton kind="ghost" disabled={busy !== null} onClick={() => void send()}>
              {t("resend")}
            </WorkButton>
            <WorkButton kind="primary" type="submit" busy={busy === "confirm"} disabled={code.length !== 6}>
              {t("confirm")}
            </WorkButton>
          </div>
        </form>
      )}
    </section>
  );
}
