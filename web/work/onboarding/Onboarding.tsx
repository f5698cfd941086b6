// Creating an organisation in five steps: the company (name and e-mail domain), proving the
// domain with a TXT record, connecting apps and uploading files into the company space, starting
// up to two teammates from kits in shadow, and inviting people by role. A user who already has
// an organisation starts at the domain step. Every step but the first can be left for later.

import { useEffect, useId, useRef, useState } from "react";
import { AmbrelApiError } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { getHost } from "../../core/host";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { TextArea, TextInput } from "../../kit/controls";
import { AppIcon } from "../../kit/icons/app";
import { cx } from "../../kit/cx";
import { safeUrl } from "../../kit/safe-url";
import { Notice } from "../../kit/states";
import { startPoll, useAsync, useBusy } from "../async";
import { CopyField, InviteResult, WorkBadge, WorkButton, WorkField, WorkLoader, WorkPage, WorkSkeleton, type SentInvite } from "../kit";
import { checkEmails } from "../admin/rules";
import { roleLabel } from "../labels";
import { uploadBody } from "../knowledge/uploads";
import { hasOrganisation, setCurrentOrg, useCurrentOrg } from "../store";
import { INVITE_ROLES, MAX_UPLOAD_BYTES, ONBOARDING_STEPS, companyForm, inviteBatches, isInviteRole, pickKit, proposedDomain, type CompanyErrors, type InviteRole, type OnboardingStep } from "./rules";
import styles from "./onboarding.module.css";

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (isPlainObject(v) ? v : {});
const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

const SLACK_POLL_MS = 2_000;
const SLACK_POLL_TRIES = 60;

export default function Onboarding() {
  const t = useTranslations("app.work.onboarding");
  const app = useApp();
  const org = useCurrentOrg();
  const uid = String(app.user?.id ?? "");
  const [chosen, setStep] = useState<OnboardingStep | null>(null);
  // Until a step is left, the first one follows from whether the user has an organisation.
  const known = org.uid === uid && org.status !== "loading";
  const step = chosen ?? (known ? (org.status === "ready" && hasOrganisation(org.cur) ? "domain" : "company") : null);

  const next = (from: OnboardingStep) => setStep(ONBOARDING_STEPS[ONBOARDING_STEPS.indexOf(from) + 1] ?? from);
  const at = step === null ? -1 : ONBOARDING_STEPS.indexOf(step);

  return (
    <WorkPage>
      <div className={styles.page} data-page="work-onboarding" data-step={step ?? "loading"}>
        <ol className={styles.steps} aria-label={t("stepsLabel")}>
          {ONBOARDING_STEPS.map((s, i) => (
            <li key={s} className={cx(styles.step, i < at && styles.done, i === at && styles.current)} aria-current={i === at ? "step" : undefined} data-step-chip={s}>
              <span className={styles.stepNumber} aria-hidden="true">
                {i < at ? <AppIcon name="check" size={14} /> : i + 1}
              </span>
              <span className={styles.stepName}>{t(`steps.${s}`)}</span>
            </li>
          ))}
        </ol>
        {step === null && <WorkSkeleton />}
        {step === "company" && <CompanyStep onDone={() => next("company")} />}
        {step === "domain" && <DomainStep onDone={() => next("domain")} />}
        {step === "apps" && <AppsStep onDone={() => next("apps")} />}
        {step === "kits" && <KitsStep onDone={() => next("kits")} />}
        {step === "invite" && <InviteStep />}
      </div>
    </WorkPage>
  );
}

function StepHead({ title, lede }: { title: string; lede?: string }) {
  return (
    <header className={styles.head}>
      <h1 className={styles.title}>{title}</h1>
      {lede && <p className={styles.lede}>{lede}</p>}
    </header>
  );
}

// ---- company ------------------------------------------------------------------------------------

function CompanyStep({ onDone }: { onDone: () => void }) {
  const t = useTranslations("app.work.onboarding");
  const app = useApp();
  const ids = useId();
  const [name, setName] = useState("");
  const [domain, setDomain] = useState(() => proposedDomain(str(app.user?.email)));
  const [errors, setErrors] = useState<CompanyErrors>({});
  const [failure, setFailure] = useState<string | null>(null);
  const busy = useBusy();

  const submit = () => {
    const form = companyForm(name, domain);
    if (!form.ok) return setErrors(form.errors);
    setErrors({});
    setFailure(null);
    void busy.run(
      "create",
      async () => {
        setCurrentOrg(await app.client.work.createOrg(form.domain ? { name: form.name, domain: form.domain } : { name: form.name }));
        onDone();
      },
      setFailure,
    );
  };

  return (
    <form
      className={styles.card}
      data-onboarding="company"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <StepHead title={t("create.title")} lede={t("create.lede")} />
      <WorkField label={t("create.name")} htmlFor={`${ids}-name`} error={errors.name ? t(`create.${errors.name}`) : null}>
        <TextInput id={`${ids}-name`} value={name} placeholder={t("create.namePlaceholder")} onChange={(e) => setName(e.target.value)} autoComplete="organization" data-field="name" />
      </WorkField>
      <WorkField label={t("create.domain")} help={t("create.domainHelp")} htmlFor={`${ids}-domain`} error={errors.domain ? t(`create.${errors.domain}`) : null}>
        <TextInput id={`${ids}-domain`} value={domain} placeholder="example.com" onChange={(e) => setDomain(e.target.value)} autoComplete="off" spellCheck={false} data-field="domain" />
      </WorkField>
      {failure && <Notice tone="danger">{failure}</Notice>}
      <div className={styles.actions}>
        <WorkButton kind="primary" type="submit" busy={busy.busy === "create"}>
          {t("create.submit")}
        </WorkButton>
      </div>
    </form>
  );
}

// ---- domain -------------------------------------------------------------------------------------

interface DomainRow {
  id: string;
  domain: string;
  txtRecord: string;
  verifiedAt: string;
}

function DomainStep({ onDone }: { onDone: () => void }) {
  const t = useTranslations("app.work.onboarding");
  const app = useApp();
  const busy = useBusy();
  const [checked, setChecked] = useState<DomainRow | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const load = useAsync(async () => {
    const first = recs(await app.client.work.domains())[0];
    return first ? { id: str(first.id), domain: str(first.domain), txtRecord: str(first.txtRecord), verifiedAt: str(first.verifiedAt) } : null;
  }, [app.client]);

  const check = (d: DomainRow) =>
    busy.run(
      "check",
      async () => {
        setFailure(null);
        try {
          const answer = rec(await app.client.work.verifyDomain(d.id));
          const next = { ...d, verifiedAt: str(answer.verifiedAt) };
          setChecked(next);
          if (!next.verifiedAt) setFailure(t("domain.notYet"));
        } catch (err) {
          // A record not published yet, or not matching, is the usual DNS delay.
          if (err instanceof AmbrelApiError && (err.code === "dns_txt_missing" || err.code === "not_verified")) setFailure(t("domain.notYet"));
          else throw err;
        }
      },
      setFailure,
    );

  return (
    <section className={styles.card} data-onboarding="domain">
      <WorkLoader load={load}>
        {(found) => {
          const d = checked ?? found;
          if (!d) {
            return (
              <>
                <StepHead title={t("domain.title")} lede={t("domain.none")} />
                <div className={styles.actions}>
                  <WorkButton kind="primary" onClick={onDone}>
                    {t("continue")}
                  </WorkButton>
                </div>
              </>
            );
          }
          if (d.verifiedAt) {
            return (
              <>
                <StepHead title={t("domain.title")} />
                <Notice tone="success">{t("domain.verified", { domain: d.domain })}</Notice>
                <div className={styles.actions}>
                  <WorkButton kind="primary" onClick={onDone}>
                    {t("continue")}
                  </WorkButton>
                </div>
              </>
            );
          }
          return (
            <>
              <StepHead title={t("domain.title")} lede={t("domain.lede", { domain: d.domain })} />
              <ol className={styles.howto}>
                <li>
                  <strong>{t("domain.step1")}</strong>
                  <span className={styles.muted}>{t("domain.step1Sub")}</span>
                </li>
                <li>
                  <strong>{t("domain.step2")}</strong>
                  <div className={styles.record} data-record="">
                    <span className={styles.muted}>{t("domain.type")}</span>
                    <span className={styles.code}>TXT</span>
                    <span className={styles.muted}>{t("domain.name")}</span>
                    <span className={styles.code}>{d.domain}</span>
                    <span className={styles.muted}>{t("domain.value")}</span>
                    <CopyField value={d.txtRecord} label={t("domain.valueLabel", { domain: d.domain })} />
                  </div>
                </li>
                <li>
                  <strong>{t("domain.step3")}</strong>
                  <span className={styles.muted}>{t("domain.step3Sub")}</span>
                </li>
              </ol>
              {failure && <Notice tone="warning">{failure}</Notice>}
              <div className={styles.actions}>
                <WorkButton kind="primary" busy={busy.busy === "check"} onClick={() => void check(d)}>
                  {t("domain.checkNow")}
                </WorkButton>
                <WorkButton kind="ghost" onClick={onDone}>
                  {t("domain.later")}
                </WorkButton>
              </div>
            </>
          );
        }}
      </WorkLoader>
    </section>
  );
}

// ---- apps and uploads ---------------------------------------------------------------------------

function AppsStep({ onDone }: { onDone: () => void }) {
  const t = useTranslations("app.work.onboarding");
  const app = useApp();
  const w = app.client.work;
  const busy = useBusy();
  const [slack, setSlack] = useState<"none" | "waiting" | "active">("none");
  const [failure, setFailure] = useState<string | null>(null);
  const stopPoll = useRef<(() => void) | null>(null);
  useEffect(() => () => stopPoll.current?.(), []);

  const load = useAsync(async () => {
    const [integration, spaces] = await Promise.all([w.slackIntegration().catch(() => null), w.spaces().catch(() => [])]);
    const i = rec(integration);
    const company = recs(spaces).find((s) => s.kind === "company") ?? null;
    return { configured: i.configured === true, active: str(rec(i.install).status) === "active", company: company ? { id: str(company.id), name: str(company.name) } : null };
  }, [app.client]);

  const installSlack = () =>
    busy.run(
      "slack",
      async () => {
        setFailure(null);
        const url = safeUrl(str(rec(await w.slackInstallUrl()).url));
        // Only an outside web address is opened, and only through the host's opener.
        if (!url || url.startsWith("/") || url.startsWith("mailto:")) throw new Error(t("connect.installFailed"));
        await getHost().openExternal(url);
        setSlack("waiting");
        stopPoll.current?.();
        stopPoll.current = startPoll(
          async () => {
            const active = str(rec(rec(await w.slackIntegration()).install).status) === "active";
            if (active) setSlack("active");
            return active;
          },
          { everyMs: SLACK_POLL_MS, tries: SLACK_POLL_TRIES },
        );
      },
      setFailure,
    );

  return (
    <section className={styles.card} data-onboarding="apps">
      <StepHead title={t("connect.title")} lede={t("connect.lede")} />
      <WorkLoader load={load}>
        {(state) => {
          const slackOn = state.active || slack === "active";
          return (
            <>
              <ul className={styles.apps}>
                <li className={styles.appRow} data-app="slack" data-state={slackOn ? "active" : slack}>
                  <AppIcon name="chat" size={20} />
                  <span className={styles.appName}>{t("connect.apps.slack")}</span>
                  {slackOn ? (
                    <WorkBadge tone="success" icon="check">
                      {t("connect.connected")}
                    </WorkBadge>
                  ) : (
                    <WorkButton size="sm" busy={busy.busy === "slack" || slack === "waiting"} disabled={!state.configured} onClick={() => void installSlack()}>
                      {t("connect.install")}
                    </WorkButton>
                  )}
                </li>
                {(["drive", "notion"] as const).map((id) => (
                  <li key={id} className={styles.appRow} data-app={id}>
                    <AppIcon name={id === "drive" ? "folder" : "book"} size={20} />
                    <span className={styles.appName}>{t(`connect.apps.${id}`)}</span>
                    {/* Connections live on their own page, opened beside this one. */}
                    <a className={styles.linkButton} href="/app/connections" target="_blank" rel="noopener noreferrer" data-connect={id}>
                      {t("connect.connect")}
                    </a>
                  </li>
                ))}
              </ul>
              {failure && <Notice tone="danger">{failure}</Notice>}
              <Uploads company={state.company} />
              <div className={styles.actions}>
                <WorkButton kind="primary" onClick={onDone}>
                  {t("continue")}
                </WorkButton>
                <WorkButton kind="ghost" onClick={onDone}>
                  {t("connect.skip")}
                </WorkButton>
              </div>
            </>
          );
        }}
      </WorkLoader>
    </section>
  );
}

function Uploads({ company }: { company: { id: string; name: string } | null }) {
  const t = useTranslations("app.work.onboarding.connect");
  const app = useApp();
  const input = useRef<HTMLInputElement>(null);
  const [sent, setSent] = useState<string[]>([]);
  const [problems, setProblems] = useState<string[]>([]);
  const [sending, setSending] = useState(false);

  const upload = async (files: File[]) => {
    if (!company || sending) return;
    setSending(true);
    const bad: string[] = [];
    for (const file of files) {
      if (file.size > MAX_UPLOAD_BYTES) {
        bad.push(t("tooBig", { name: file.name }));
        continue;
      }
      try {
        await app.client.work.uploadFile(company.id, await uploadBody(file));
        setSent((s) => [...s, file.name]);
      } catch (err) {
        bad.push(t("readError", { name: file.name, error: err instanceof Error ? err.message : String(err) }));
      }
    }
    setProblems(bad);
    setSending(false);
  };

  return (
    <div className={styles.upload} data-uploads="">
      <h2 className={styles.subTitle}>{t("upload.title")}</h2>
      {company ? (
        <>
          <p className={styles.muted}>{t("upload.summary", { space: company.name || t("upload.defaultSpace") })}</p>
          <div className={styles.actions}>
            <WorkButton icon="upload" busy={sending} onClick={() => input.current?.click()}>
              {t("upload.button")}
            </WorkButton>
            <span className={styles.muted}>{t("upload.hint")}</span>
          </div>
          <input
            ref={input}
            type="file"
            multiple
            hidden
            aria-label={t("upload.label")}
            data-file-picker=""
            onChange={(e) => {
              const files = Array.from(e.target.files ?? []);
              e.target.value = "";
              if (files.length) void upload(files);
            }}
          />
          {sent.length > 0 && (
            <p className={styles.muted} data-uploaded={sent.length}>
              {t("upload.count", { count: sent.length })}
            </p>
          )}
          {problems.map((p) => (
            <Notice key={p} tone="warning">
              {p}
            </Notice>
          ))}
        </>
      ) : (
        <p className={styles.muted}>{t("spaceNotReady")}</p>
      )}
    </div>
  );
}

// ---- kits ---------------------------------------------------------------------------------------

function KitsStep({ onDone }: { onDone: () => void }) {
  const t = useTranslations("app.work.onboarding.kits");
  const app = useApp();
  const busy = useBusy();
  const [picked, setPicked] = useState<string[]>([]);
  const [failure, setFailure] = useState<string | null>(null);
  const load = useAsync(async () => recs(await app.client.work.templates()), [app.client]);

  const start = () =>
    busy.run(
      "start",
      async () => {
        setFailure(null);
        const ownerId = String(app.user?.id ?? "");
        // One after another: a failure leaves the started ones out of a retry.
        for (const kitId of picked) {
          await app.client.work.fromKit({ kitId, ownerId });
          setPicked((p) => p.filter((k) => k !== kitId));
        }
        onDone();
      },
      setFailure,
    );

  return (
    <section className={styles.card} data-onboarding="kits">
      <StepHead title={t("title")} lede={t("lede")} />
      <WorkLoader load={load}>
        {(kits) => (
          <ul className={styles.kits}>
            {kits.map((kit) => {
              const id = str(kit.id);
              const on = picked.includes(id);
              return (
                <li key={id}>
                  <button type="button" className={cx(styles.kit, on && styles.kitOn)} aria-pressed={on} onClick={() => setPicked((p) => pickKit(p, id))} data-kit={id}>
                    <span className={styles.kitName}>
                      {on && <AppIcon name="check" size={16} />}
                      {str(kit.name)}
                    </span>
                    <span className={styles.muted}>{str(kit.description)}</span>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </WorkLoader>
      <p className={styles.muted} aria-live="polite">
        {t("picked", { count: picked.length })}
      </p>
      {failure && <Notice tone="danger">{failure}</Notice>}
      <div className={styles.actions}>
        <WorkButton kind="primary" disabled={picked.length === 0} busy={busy.busy === "start"} onClick={() => void start()}>
          {picked.length > 1 ? t("startBoth") : t("startShadow")}
        </WorkButton>
        <WorkButton kind="ghost" onClick={onDone}>
          {t("skip")}
        </WorkButton>
      </div>
    </section>
  );
}

// ---- invitations --------------------------------------------------------------------------------

function InviteStep() {
  const t = useTranslations("app.work.onboarding.invite");
  const app = useApp();
  const router = useRouter();
  const orgName = useCurrentOrg().cur?.org.name ?? "";
  const busy = useBusy();
  const ids = useId();
  const [typed, setTyped] = useState("");
  const [roles, setRoles] = useState<Readonly<Record<string, InviteRole>>>({});
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState<SentInvite[]>([]);
  const [done, setDone] = useState(false);
  // Addresses an earlier send already answered for: a retry leaves them out.
  const [handled, setHandled] = useState<ReadonlySet<string>>(() => new Set());

  const parsed = checkEmails(typed);
  const emails = parsed.ok ? parsed.emails : [];
  const roleOf = (email: string): InviteRole => roles[email] ?? "member";

  const send = () => {
    const check = checkEmails(typed);
    if (!check.ok) return setError(check.error === "noEmail" ? t("noEmail") : t("badEmail", { email: check.email }));
    setError(null);
    void busy.run(
      "send",
      async () => {
        let done = handled;
        for (const batch of inviteBatches(check.emails, roleOf, done)) {
          const answer = rec(await app.client.work.invite({ emails: batch.emails, role: batch.role }));
          const invited = recs(answer.invited).map((i) => ({ email: str(i.email), emailed: i.emailed === true, link: str(i.url) || undefined }));
          setSent((s) => [...s, ...invited]);
          done = new Set([...done, ...batch.emails]);
          setHandled(done);
        }
        setDone(true);
      },
      setError,
    );
  };

  if (done) {
    return (
      <section className={styles.card} data-onboarding="invite" data-done="">
        <StepHead title={t("done")} lede={t("doneSent", { count: sent.length })} />
        <InviteResult sent={sent} />
        <div className={styles.actions}>
          <WorkButton kind="primary" onClick={() => router.push("/app/work")}>
            {t("open", { org: orgName })}
          </WorkButton>
        </div>
      </section>
    );
  }
  return (
    <section className={styles.card} data-onboarding="invite">
      <StepHead title={t("title")} lede={t("lede")} />
      <WorkField label={t("emails")} help={t("emailsHelp")} htmlFor={`${ids}-emails`} error={error}>
        <TextArea id={`${ids}-emails`} rows={3} value={typed} placeholder={t("emailsPlaceholder")} onChange={(e) => {
            setTyped(e.target.value);
            setError(null);
          }}
          spellCheck={false}
          data-field="emails" />
      </WorkField>
      {emails.length > 0 && (
        <fieldset className={styles.roles}>
          <legend className={styles.subTitle}>{t("roles")}</legend>
          {emails.map((email) => (
            <div key={email} className={styles.roleRow} data-invitee={email}>
              <span className={styles.email}>{email}</span>
              <select
                className={styles.select}
                aria-label={t("roleFor", { email })}
                value={roleOf(email)}
                onChange={(e) => {
                  const role = e.target.value;
                  if (isInviteRole(role)) setRoles((r) => ({ ...r, [email]: role }));
                }}
              >
                {INVITE_ROLES.map((role) => (
                  <option key={role} value={role}>
                    {roleLabel(role)}
                  </option>
                ))}
              </select>
              {handled.has(email) && <WorkBadge tone="success">{t("invited")}</WorkBadge>}
            </div>
          ))}
        </fieldset>
      )}
      <div className={styles.actions}>
        <WorkButton kind="primary" busy={busy.busy === "send"} onClick={send}>
          {t("send")}
        </WorkButton>
        <WorkButton kind="ghost" onClick={() => router.push("/app/work")}>
          {t("skip")}
        </WorkButton>
      </div>
    </section>
  );
}
