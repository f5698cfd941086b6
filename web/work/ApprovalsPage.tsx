// The organisation's approvals ("/app/work/approvals"): requests from AI teammates (or people
// through them) that need a person, in "waiting" and "decided", and requests for access to
// documents. Sensitive approvals are confirmed with a passkey through the payments page's
// ceremonies. The list is read again on every organisation approval event and reconnection.

import { useEffect, useId, useMemo, useRef, useState } from "react";
import { AmbrelApiError, errorMessage } from "../core/client/errors";
import { isPlainObject } from "../core/guards";
import { useTranslations } from "../core/i18n/provider";
import { useApp } from "../core/session/context";
import { PasskeyError, browserCeremonies, passkeyErrorKey, registerPasskey, type PasskeyCeremonies } from "../core/passkeys";
import { useAsync } from "./async";
import { useWork } from "./context";
import { approvalTitle, amountMinor } from "./helpers";
import { workMoney, workRelativeTime, workUntil } from "./format";
import { RiskChips, WorkBadge, WorkButton, WorkEmpty, WorkLoader, WorkPage, WorkPageHeader, WorkSection, WorkSegmented } from "./kit";
import { approvalArgs, argRows, nextMoveIn, splitApprovals } from "./approvals";
import styles from "./approvals.module.css";

type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);

/** The ceremonies a test may stand in for; the browser's otherwise. */
declare global {
  interface Window {
    __approvalCeremonies?: PasskeyCeremonies;
  }
}
const ceremonies = (): PasskeyCeremonies => (typeof window !== "undefined" && window.__approvalCeremonies) || browserCeremonies;

export default function ApprovalsPage() {
  const t = useTranslations("app.work.approvals");
  const app = useApp();
  const { client } = useWork();
  const load = useAsync(async () => {
    const [approvals, access] = await Promise.all([client.work.approvals(), client.work.accessRequests().catch(() => null)]);
    // Newest first: what just arrived is what the approver came for.
    const byNewest = recs(approvals).sort((a, b) => Date.parse(str(b.createdAt)) - Date.parse(str(a.createdAt)) || 0);
    return { approvals: byNewest, access: recs(isPlainObject(access) ? access.toDecide : null) };
  }, [client]);
  const { reload, setData } = load;
  useEffect(() => app.onReconnect(reload), [app, reload]);
  useEffect(() => app.onEventPrefix("org_approval", () => reload()), [app, reload]);

  const [tab, setTab] = useState<"waiting" | "decided">("waiting");
  // Decided approvals leave "waiting" a minute after their decision: draw again then.
  const [now, setNow] = useState(() => Date.now());
  const list = load.data?.approvals;
  useEffect(() => {
    if (!list) return;
    const real = Date.now();
    // A clock read long ago (the list came later) catches up first; then the next move is awaited.
    const wait = Math.abs(real - now) > 1000 ? 0 : nextMoveIn(list, real);
    if (wait === null) return;
    const timer = setTimeout(() => setNow(Date.now()), wait && wait + 50);
    return () => clearTimeout(timer);
  }, [list, now]);

  // "#apr_…" brings that card into view once it is drawn.
  const scrolled = useRef(false);
  useEffect(() => {
    const hash = decodeURIComponent(window.location.hash.slice(1));
    if (!list || scrolled.current || !hash) return;
    const wanted = list.find((a) => a.id === hash);
    if (!wanted) return;
    const inWaiting = splitApprovals([wanted], Date.now()).waiting.length > 0;
    scrolled.current = true;
    requestAnimationFrame(() => {
      if (!inWaiting) setTab("decided");
      requestAnimationFrame(() => document.getElementById(`approval-${hash}`)?.scrollIntoView({ block: "center" }));
    });
  }, [list]);

  const replace = (next: Rec) => setData((d) => ({ ...d!, approvals: d!.approvals.map((a) => (a.id === next.id ? next : a)) }));
  const replaceAccess = (next: Rec) => setData((d) => ({ ...d!, access: d!.access.map((a) => (a.id === next.id ? { ...a, ...next } : a)) }));

  return (
    <WorkPage>
      <div data-page="work-approvals">
        <WorkPageHeader title={t("title")} lede={t("lede")} />
        <WorkLoader load={load}>
          {({ approvals, access }) => {
            const { waiting, decided } = splitApprovals(approvals, now);
            const shown = tab === "waiting" ? waiting : decided;
            return (
              <>
                <WorkSegmented
                  label={t("show")}
                  value={tab}
                  onChange={setTab}
                  options={[
                    { value: "waiting", label: t("tabWaiting", { count: waiting.length }) },
                    { value: "decided", label: t("tabDecided", { count: decided.length }) },
                  ]}
                />
                <div className={styles.list} data-approvals={tab}>
                  {shown.length === 0 ? (
                    <WorkEmpty
                      icon="check-circle"
                      title={tab === "waiting" ? t("emptyWaitingTitle") : t("emptyDecidedTitle")}
                      body={tab === "waiting" ? t("emptyWaitingBody") : t("emptyDecidedBody")}
                    />
                  ) : (
                    shown.map((a) => <ApprovalCard key={str(a.id)} approval={a} onDecided={replace} />)
                  )}
                </div>
                {access.length > 0 && (
                  <WorkSection title={t("access.title")}>
                    <div className={styles.list}>
                      {access.map((r) => (
                        <AccessCard key={str(r.id)} request={r} onChanged={replaceAccess} />
                      ))}
                    </div>
                  </WorkSection>
                )}
              </>
            );
          }}
        </WorkLoader>
      </div>
    </WorkPage>
  );
}

type PasskeyStep = null | "setup" | "again";

function ApprovalCard({ approval, onDecided }: { approval: Rec; onDecided: (next: Rec) => void }) {
  const t = useTranslations("app.work.approvals");
  const pk = useTranslations("app.payments.passkey");
  const lib = useTranslations("app.lib.payments");
  const { client, can, myId, who, refreshApprovals, toast } = useWork();
  const noteId = useId();
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState<"approve" | "deny" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [step, setStep] = useState<PasskeyStep>(null);

  const id = str(approval.id);
  const args = approvalArgs(approval);
  const texts = useMemo(() => ({ yes: t("card.yes"), no: t("card.no"), more: (count: number) => t("card.more", { count }) }), [t]);
  const { target, rows, hidden } = argRows(args, texts);
  const title = str(approval.title) && approval.title !== "Approval" ? str(approval.title) : approvalTitle({ ...approval, args });
  const cents = amountMinor(args);
  const currency = str(args.currency).toUpperCase();
  const payee = str(args.payee) || str(args.vendor) || target || "";
  const pending = approval.status === "pending";
  const approverId = str(approval.approverId);
  const mayDecide = pending && (approverId === myId || can("policy.manage"));
  const passkeyText = (key: string) => (pk.has(key) ? pk(key) : lib(key));

  // Who asks, and for whom.
  const requester = str(approval.requesterName) || t("card.someone");
  const behalf = isPlainObject(approval.onBehalfOf) ? approval.onBehalfOf : { id: approval.onBehalfOf };
  const forId = str(behalf.id);
  const forName = forId ? who(forId, str(behalf.name)) : str(behalf.name);
  const kind = approval.requesterKind === "agent" ? "agent" : "human";
  const requesterLine = !forId && !forName ? t(`card.requester.${kind}`, { name: requester }) : forId === myId ? t(`card.requester.${kind}ForYou`, { name: requester }) : t(`card.requester.${kind}For`, { name: requester, for: forName });

  const decide = async (approve: boolean, proof?: unknown) => {
    const answer = await client.work.decideApproval(id, { approve, note: note.trim(), ...(proof ? { proof } : {}) });
    const next = isPlainObject(answer) && isPlainObject(answer.approval) ? answer.approval : { ...approval, status: approve ? "approved" : "denied", decidedBy: myId, decidedAt: new Date().toISOString() };
    setStep(null);
    toast(approve ? t("card.approvedToast") : t("card.deniedToast"), "success");
    onDecided(next);
    void refreshApprovals();
  };

  /** The passkey's proof for this approval: the service's options, then the device's assertion. */
  const assert = async () => {
    const options = await client.work.approvalPasskeyOptions(id);
    try {
      return { kind: "passkey", response: await ceremonies().authenticate(options) };
    } catch (err) {
      throw new PasskeyError("failed", lib(passkeyErrorKey(err, "approve")));
    }
  };

  const approveWithPasskey = async (setUp: boolean) => {
    if (!ceremonies().supported()) throw new PasskeyError("unsupported", t("card.notAvailable"));
    if (setUp) await registerPasskey(client, passkeyText, false, ceremonies());
    else {
      const keys = await client.passkeys();
      const list = isPlainObject(keys) ? recs(keys.passkeys) : recs(keys);
      if (list.length === 0) {
        setStep("setup");
        return;
      }
    }
    try {
      await decide(true, await assert());
    } catch (err) {
      if (err instanceof AmbrelApiError && (err.code === "reauth_required" || err.code === "passkey_required")) {
        setStep("again");
        throw new PasskeyError("failed", errorMessage(err));
      }
      throw err;
    }
  };

  const act = (what: "approve" | "deny", action: () => Promise<unknown>) => {
    if (busy) return;
    setBusy(what);
    setError(null);
    action()
      .catch((err: unknown) => setError(err instanceof PasskeyError ? err.message : errorMessage(err)))
      .finally(() => setBusy(null));
  };
  const onApprove = (setUp = false) => act("approve", () => (approval.requiresPasskey === true ? approveWithPasskey(setUp) : decide(true)));
  const onDeny = () => act("deny", () => decide(false));

  const statusTone = approval.status === "approved" ? "success" : approval.status === "denied" ? "danger" : approval.status === "expired" ? "neutral" : "warning";
  const decidedBy = str(approval.decidedBy);
  const decidedWho = decidedBy ? who(decidedBy) : t("card.someone");

  return (
    <article id={`approval-${id}`} className={styles.card} data-approval={id} data-status={str(approval.status)}>
      <header className={styles.head}>
        <div className={styles.headText}>
          <span className={styles.requester}>{requesterLine}</span>
          <h3 className={styles.title}>{title}</h3>
          <span className={styles.meta}>
            {workRelativeTime(approval.createdAt)}
            {pending && str(approval.expiresAt) && ` · ${t("card.expires", { when: workUntil(approval.expiresAt) })}`}
          </span>
        </div>
        <WorkBadge tone={statusTone}>{t(`card.status.${["approved", "denied", "expired"].includes(str(approval.status)) ? str(approval.status) : "pending"}`)}</WorkBadge>
      </header>
      {cents !== null && <div className={styles.amount}>{workMoney(cents, { currency: /^[A-Z]{3}$/.test(currency) ? currency : "USD", exact: true })}</div>}
      {(approval.tainted === true || (isPlainObject(approval.runRef) && approval.runRef.tainted === true)) && (
        <div className={styles.taint} role="note" data-taint="">
          <strong>{t("card.taintTitle")}</strong>
          <span>{t("card.taintBody")}</span>
        </div>
      )}
      {str(approval.reason) && <p className={styles.reason}>{str(approval.reason)}</p>}
      <RiskChips risk={approval.risk} />
      <dl className={styles.args} data-args="">
        {str(approval.tool) && (
          <div className={styles.argRow}>
            <dt>{t("card.tool")}</dt>
            <dd>{str(approval.tool)}</dd>
          </div>
        )}
        {target && (
          <div className={styles.argRow} data-target="">
            <dt>{t("card.target")}</dt>
            <dd>{target}</dd>
          </div>
        )}
        {rows.map((r) => (
          <div key={r.label} className={styles.argRow}>
            <dt>{r.label}</dt>
            <dd>{r.value}</dd>
          </div>
        ))}
        {hidden > 0 && <div className={styles.hidden}>{t("card.more", { count: hidden })}</div>}
      </dl>
      {pending && !mayDecide && <p className={styles.meta}>{t("card.waitingFor", { name: approverId ? who(approverId) : t("card.theApprover") })}</p>}
      {!pending && (
        <p className={styles.meta} data-decided="">
          {approval.status === "expired" && !decidedBy
            ? t("card.nobodyExpired")
            : str(approval.note)
              ? t("card.decidedByNote", { status: t(`card.status.${str(approval.status)}`), name: decidedWho, when: workRelativeTime(approval.decidedAt), note: str(approval.note) })
              : t("card.decidedBy", { status: t(`card.status.${str(approval.status)}`), name: decidedWho, when: workRelativeTime(approval.decidedAt) })}
        </p>
      )}
      {mayDecide && (
        <div className={styles.decide}>
          <label htmlFor={noteId} className={styles.noteLabel}>
            {t("card.noteLabel")}
          </label>
          <textarea id={noteId} className={styles.note} rows={2} value={note} placeholder={t("card.notePlaceholder")} onChange={(e) => setNote(e.target.value)} data-note="" />
          {approval.requiresPasskey === true && <p className={styles.meta}>{t("card.passkeyNote")}</p>}
          {step === "setup" && (
            <div className={styles.passkey} role="group" data-passkey-setup="">
              <p>{payee && cents !== null ? t("card.passkeyNeededTo", { payee }) : t("card.passkeyNeeded")}</p>
              <div className={styles.buttons}>
                <WorkButton kind="primary" busy={busy === "approve"} onClick={() => onApprove(true)}>
                  {pk("add")}
                </WorkButton>
                <WorkButton
                  kind="ghost"
                  onClick={() => {
                    setStep(null);
                    setError(t("card.passkeyRequired"));
                  }}
                >
                  {pk("cancel")}
                </WorkButton>
              </div>
            </div>
          )}
          {error && (
            <p className={styles.error} role="alert" data-card-error="">
              {error}
            </p>
          )}
          {step !== "setup" && (
            <div className={styles.buttons}>
              <WorkButton kind="secondary" busy={busy === "deny"} disabled={busy !== null} onClick={onDeny}>
                {t("card.deny")}
              </WorkButton>
              <WorkButton kind="primary" icon={approval.requiresPasskey === true ? "lock" : "check"} busy={busy === "approve"} disabled={busy !== null} onClick={() => onApprove()}>
                {step === "again" ? t("card.confirmPasskey") : approval.requiresPasskey === true ? t("card.approveWithPasskey") : t("card.approve")}
              </WorkButton>
            </div>
          )}
        </div>
      )}
    </article>
  );
}

function AccessCard({ request, onChanged }: { request: Rec; onChanged: (next: Rec) => void }) {
  const t = useTranslations("app.work.approvals.access");
  const { client, toast } = useWork();
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [added, setAdded] = useState(false);
  const id = str(request.id);
  const name = str(request.requesterName) || t("someone");
  const doc = str(request.documentTitle) || t("docYouOwn");
  const space = str(request.spaceName) || t("theSpace");
  const spaceId = str(request.spaceId);

  const run = (key: string, action: () => Promise<void>) => {
    if (busy) return;
    setBusy(key);
    setError(null);
    action()
      .catch((err: unknown) => setError(errorMessage(err)))
      .finally(() => setBusy(null));
  };
  const decide = (allow: boolean) =>
    run(allow ? "share" : "decline", async () => {
      await client.work.decideAccess(id, allow);
      // Whether the requester can open the space now is the service's to say.
      const fresh = await client.work.accessRequests().catch(() => null);
      const mine = recs(isPlainObject(fresh) ? fresh.toDecide : null).find((r) => r.id === id);
      toast(allow ? t("resultShared", { name }) : t("resultDeclined", { name }), "success");
      onChanged({ ...(mine ?? {}), status: allow ? "approved" : "denied", needsSpaceAccess: allow && mine?.needsSpaceAccess === true });
    });
  const addToSpace = () =>
    run("add", async () => {
      const members = recs(await client.work.spaceMembers(spaceId));
      const requesterId = str(request.requesterId);
      const rest = members.filter((m) => !(m.principalType === "person" && m.principalId === requesterId));
      await client.work.setSpaceMembers(spaceId, [...rest, { principalType: "person", principalId: requesterId, role: "reader" }]);
      setAdded(true);
    });

  const pending = request.status === "pending";
  return (
    <article className={styles.card} data-access={id} data-status={str(request.status)}>
      <div className={styles.headText}>
        <span className={styles.title}>{spaceId ? t("askedIn", { name, doc, space }) : t("asked", { name, doc })}</span>
        {str(request.reason) && <span className={styles.reason}>{t("reasonLine", { reason: str(request.reason) })}</span>}
        <span className={styles.meta}>{workRelativeTime(request.createdAt)}</span>
      </div>
      {error && (
        <p className={styles.error} role="alert">
          {error}
        </p>
      )}
      {pending ? (
        <div className={styles.buttons}>
          <WorkButton kind="secondary" busy={busy === "decline"} disabled={busy !== null} onClick={() => decide(false)}>
            {t("decline")}
          </WorkButton>
          <WorkButton kind="primary" busy={busy === "share"} disabled={busy !== null} onClick={() => decide(true)}>
            {t("shareIt")}
          </WorkButton>
        </div>
      ) : request.status === "approved" ? (
        added ? (
          <p className={styles.meta} data-access-done="">
            {t("canNowOpen", { name, space })}
          </p>
        ) : request.needsSpaceAccess === true && spaceId ? (
          <div className={styles.decide}>
            <p className={styles.meta}>{t("notInSpace", { name, space })}</p>
            <div className={styles.buttons}>
              <WorkButton kind="primary" busy={busy === "add"} disabled={busy !== null} onClick={addToSpace}>
                {t("addTo", { space })}
              </WorkButton>
            </div>
          </div>
        ) : (
          <p className={styles.meta}>{t("shared", { name })}</p>
        )
      ) : (
        <p className={styles.meta}>{t("declined", { name })}</p>
      )}
    </article>
  );
}
