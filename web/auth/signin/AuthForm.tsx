// The sign-in and sign-up form: password, an e-mailed code, a password reset, single sign-on,
// the outside providers and, in a browser, passkeys, with the draft kept across reloads and the
// service's errors shown at their fields.

import { useCallback, useEffect, useRef, useState, type FormEvent, type KeyboardEvent, type ReactNode } from "react";
import { Button, Notice, QuarnLogo, SecretInput, Segmented, TextInput, cx, useDocumentTitle } from "../../kit";
import { focusIsFree, focusNextFrame } from "../../kit/focus";
import { getAmbrel, type ServiceConfig } from "../../core/client/ambrel";
import type { AmbrelClient, SignInAnswer } from "../../core/client/client";
import { isSelfHosted } from "../../core/client/edition";
import { errorMessage } from "../../core/client/errors";
import { getHost } from "../../core/host/current";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { localisedPath } from "../../core/i18n/paths";
import { Link, useRouter, useSearchParams } from "../../core/router/router";
import { ServerBadge } from "../server/ServerDialog";
import { beginAttempt, dropAttempt, isAttempt } from "./attempt";
import { destination, finishSignIn, learningRole } from "./finish";
import {
  DRAFT_KEY,
  NAME_MAX,
  NEW_PASSWORD_MAX,
  NEXT_KEY,
  PASSWORD_MIN,
  RESEND_WAIT_MS,
  ROLE_KEY,
  codeDigits,
  draftText,
  formatWait,
  isValidEmail,
  mapSubmitError,
  parseDraft,
  restoreDraft,
  type Field,
  type Method,
  type Mode,
} from "./logic";
import { PasskeySignIn, browserPasskeyDeps, passkeyAutofillSupported, passkeyFailure, passkeysSupported } from "./passkey";
import { readSession, writeSession } from "./storage";
import styles from "./signin.module.css";

interface Shown {
  text: ReactNode;
  field?: Field;
  offerReset?: boolean;
  signInInstead?: boolean;
  updateRequired?: boolean;
}

interface Wait {
  kind: "password" | "code";
  email: string;
  until: number;
}

type Phase = { at: "loading" } | { at: "ready"; client: AmbrelClient; config: ServiceConfig } | { at: "unreachable" } | { at: "failed"; text: string };

/** The clock the countdowns read: set when a wait starts, then moved once a second while `on`. */
function useClock(active: (now: number) => boolean): [number, () => void] {
  const [now, setNow] = useState(() => Date.now());
  const on = active(now);
  useEffect(() => {
    if (!on) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [on]);
  return [now, () => setNow(Date.now())];
}

const finePointer = () => typeof matchMedia === "function" && matchMedia("(pointer: fine)").matches;

export function AuthForm({ mode }: { mode: Mode }) {
  const t = useTranslations("auth.form");
  const payments = useTranslations("app.lib.payments");
  const layout = useTranslations("auth");
  const join = useTranslations("app.selfHosted.join");
  const locale = useLocale();
  const router = useRouter();
  const query = useSearchParams();
  const host = getHost();
  const next = query.get("next");
  const forParam = query.get("for");
  const role = learningRole(forParam);
  const chosen = role ? { mode, role } : null;

  const [phase, setPhase] = useState<Phase>({ at: "loading" });
  const [restored, setRestored] = useState(false);
  const [method, setMethodState] = useState<Method>("password");
  const [email, setEmail] = useState("");
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [newPassword, setNewPassword] = useState("");
  const [sent, setSent] = useState<{ to: string; at: number } | null>(null);
  const [resent, setResent] = useState(false);
  const [devCode, setDevCode] = useState<string | null>(null);
  const [error, setError] = useState<Shown | null>(null);
  const [wait, setWait] = useState<Wait | null>(null);
  const [busy, setBusy] = useState(false);
  const [capsLock, setCapsLock] = useState(false);
  const [passkeyBusy, setPasskeyBusy] = useState(false);
  const [autofill, setAutofill] = useState(false);

  const emailRef = useRef<HTMLInputElement>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  const codeRef = useRef<HTMLInputElement>(null);
  const newPasswordRef = useRef<HTMLInputElement>(null);
  const fieldRefs = { email: emailRef, name: nameRef, password: passwordRef, code: codeRef, newPassword: newPasswordRef };
  // After the render that shows the field, and only if the user has not moved the focus meanwhile.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the refs are stable
  const focusField = useCallback((field: Field, select = false) => focusNextFrame(() => fieldRefs[field].current, select), []);

  const config = phase.at === "ready" ? phase.config : null;
  const codesOffered = config?.features?.magicLinkEmail !== false;
  const codeShown = sent !== null && (method === "code" || method === "reset");
  const lowerEmail = email.trim().toLowerCase();

  // ---- waits -----------------------------------------------------------------------------
  const resendUntil = sent ? sent.at + RESEND_WAIT_MS : 0;
  const [now, touchClock] = useClock((at) => (wait !== null && wait.until > at) || resendUntil > at);
  const attemptKind: Wait["kind"] = method === "password" ? "password" : "code";
  const waitLeft = (kind: Wait["kind"]) => (wait && wait.kind === kind && wait.email === lowerEmail && wait.until > now ? wait.until - now : 0);
  const submitWait = method === "sso" ? 0 : waitLeft(attemptKind);
  const resendLeft = Math.max(resendUntil - now, waitLeft("code"));

  // ---- opening ---------------------------------------------------------------------------
  useEffect(() => {
    if (forParam === "school") {
      router.replace(localisedPath("/for/schools", locale));
      return;
    }
    let live = true;
    getAmbrel().then(
      ({ client, config }) => {
        if (!live) return;
        if (client.signedIn) return finishSignIn(client, router, next);
        if (!config) return setPhase({ at: "unreachable" });
        const back = restoreDraft(parseDraft(readSession(DRAFT_KEY)), mode, Date.now(), config.features?.magicLinkEmail !== false);
        if (back) {
          setEmail(back.email);
          if (mode === "signup") setName(back.name);
          setMethodState(back.method);
          setSent(back.sent);
        }
        setRestored(true);
        touchClock();
        setPhase({ at: "ready", client, config });
      },
      (err: unknown) => live && setPhase({ at: "failed", text: errorMessage(err) }),
    );
    return () => {
      live = false;
    };
    // Once per page: the query and the router are read as the page opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The first empty field gets the focus, when nothing else has it and a mouse is in use. Decided
  // and done at once, from the fields as they stand: a field clicked into first keeps the focus.
  useEffect(() => {
    if (phase.at !== "ready" || !finePointer()) return;
    const order: Field[] = codeShown ? ["code"] : mode === "signup" && method !== "sso" ? ["name", "email", "password"] : ["email", "password"];
    const empty = order.find((f) => fieldRefs[f].current?.value === "" && (f !== "password" || method === "password"));
    if (empty && focusIsFree()) fieldRefs[empty].current?.focus();
    // Only when the form first shows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [phase.at]);

  useEffect(() => {
    if (!restored) return;
    writeSession(DRAFT_KEY, draftText({ mode, method, email, name, sentTo: sent?.to ?? null, sentAt: sent?.at ?? null }));
  }, [restored, mode, method, email, name, sent]);

  // ---- method changes --------------------------------------------------------------------
  const setMethod = (to: Method) => {
    if (to === method) return;
    if (to === "reset" || method === "reset") {
      setSent(null);
      setCode("");
      setNewPassword("");
      setDevCode(null);
    }
    setResent(false);
    setError(null);
    setMethodState(to);
  };

  const showError = (shown: Shown) => {
    setError(shown);
    if (shown.field) focusField(shown.field, shown.field === "password" || shown.field === "code");
  };

  // ---- requests --------------------------------------------------------------------------
  const completed = (client: AmbrelClient, answer: SignInAnswer) => finishSignIn(client, router, next, answer, chosen);

  const sendCode = async (client: AmbrelClient, again: boolean) => {
    const answer = (await client.magicStart(email.trim())) as { devCode?: unknown } | undefined;
    setSent({ to: lowerEmail, at: Date.now() });
    touchClock();
    setDevCode(typeof answer?.devCode === "string" ? answer.devCode : null);
    setResent(again);
    setCode("");
    focusField("code");
  };

  /**
   * Outside sign-in: the system browser and its "auth" link in the application, the page's own
   * navigation in a browser. The form stays usable while the browser is open; starting again
   * fails the wait of the earlier attempt, which then ends without a message.
   */
  const goOutside = async (open: (app: boolean, attempt: string | undefined) => Promise<string>) => {
    const app = typeof host.authSession === "function";
    const attempt = app ? beginAttempt() : undefined;
    let url: string;
    try {
      url = await open(app, attempt);
    } catch (err) {
      if (attempt) dropAttempt(attempt);
      throw err;
    }
    writeSession(NEXT_KEY, destination(next));
    writeSession(ROLE_KEY, mode === "signup" && role ? `${mode}:${role}` : null);
    writeSession(DRAFT_KEY, null);
    if (!app || !attempt) {
      window.location.assign(url);
      return;
    }
    host.authSession!(url).then(
      (link) => {
        const q = link.indexOf("?");
        router.replace("/auth/callback" + (q < 0 ? "" : link.slice(q)));
      },
      (err: unknown) => {
        if (!isAttempt(attempt)) return;
        dropAttempt(attempt);
        setError({ text: errorMessage(err) });
      },
    );
  };

  const run = async (work: (client: AmbrelClient) => Promise<void>) => {
    if (phase.at !== "ready" || busy) return;
    setBusy(true);
    setError(null);
    try {
      await work(phase.client);
    } catch (err) {
      const mapped = mapSubmitError(err, { mode, method, codeShown });
      if (mapped.kind === "sso") {
        setMethod("sso");
        setError({ text: t("sso.required") });
      } else if (mapped.kind === "wait") {
        setWait({ kind: attemptKind, email: lowerEmail, until: Date.now() + mapped.ms });
        touchClock();
      } else {
        showError({
          text: mapped.key ? t(`errors.${mapped.key}`) : mapped.text,
          field: mapped.field,
          offerReset: mapped.offerReset,
          signInInstead: mapped.signInInstead,
          updateRequired: mapped.updateRequired,
        });
      }
    } finally {
      setBusy(false);
    }
  };

  const provider = (which: "google" | "apple") =>
    void run((client) => goOutside((app, attempt) => client.oauthStart(which, { app, attempt }).then((a) => a.url)));

  const submit = (e?: FormEvent, typedCode?: string) => {
    e?.preventDefault();
    if (busy || submitWait > 0) return;
    setError(null);
    const theCode = typedCode ?? code;
    if (!codeShown && !isValidEmail(email)) return showError({ text: t("errors.emailInvalid"), field: "email" });
    if (method === "password") {
      if (mode === "signup" && password.length < PASSWORD_MIN) return showError({ text: t("errors.passwordShort"), field: "password" });
      if (password === "") return showError({ text: t("errors.passwordMissing"), field: "password" });
    }
    if (codeShown && !/^\d{6}$/.test(theCode)) return showError({ text: t("errors.codeFormat"), field: "code" });
    if (method === "reset" && codeShown && newPassword.length < PASSWORD_MIN) return showError({ text: t("errors.passwordShort"), field: "newPassword" });

    void run(async (client) => {
      const address = email.trim();
      if (method === "sso") {
        const found = await client.ssoDiscover(address.toLowerCase());
        if (!found?.sso || !found.slug) {
          showError({ text: t("sso.none", { domain: address.slice(address.indexOf("@") + 1) }), field: "email" });
          return;
        }
        await goOutside((app, attempt) => client.ssoStartUrl(found.slug!, address.toLowerCase(), found.startUrl, { app, attempt }));
      } else if (method === "password") {
        completed(client, mode === "signup" ? await client.signup(address, password, name.trim()) : await client.login(address, password));
      } else if (method === "reset" && codeShown) {
        completed(client, await client.resetPassword(address, theCode, newPassword));
      } else if (codeShown) {
        completed(client, await client.magicVerify(address, theCode, mode === "signup" ? name.trim() : undefined));
      } else {
        await sendCode(client, false);
      }
    });
  };

  const typeCode = (typed: string) => {
    const digits = codeDigits(typed);
    setCode(digits);
    if (digits.length === 6 && code.length < 6) {
      if (method === "code") submit(undefined, digits);
      else if (method === "reset") focusField("newPassword");
    }
  };

  const resend = () => void run((client) => sendCode(client, true));

  // ---- passkeys (in a browser only) ------------------------------------------------------
  const passkeysOffered = phase.at === "ready" && mode === "signin" && host.platform === "web" && phase.config.features?.passkeys === true && passkeysSupported();
  const passkeyClient = phase.at === "ready" ? phase.client : null;
  const passkey = useRef<PasskeySignIn | null>(null);
  // The latest handlers, for the ceremony that outlives a render.
  const passkeyEvents = useRef({ signedIn: (_answer: SignInAnswer) => {}, failed: (_err: unknown) => {} });
  useEffect(() => {
    passkeyEvents.current = {
      signedIn: (answer) => {
        setPasskeyBusy(false);
        if (passkeyClient) void finishSignIn(passkeyClient, router, next, answer, chosen);
      },
      failed: (err) => {
        setPasskeyBusy(false);
        const failure = passkeyFailure(err);
        if (failure.show === "text") setError({ text: failure.text });
        else if (failure.show === "key") setError({ text: failure.key === "failed" ? t("passkeyFailed") : payments(failure.key === "domain" ? "passkeyDomain" : "passkeyUnsupported") });
      },
    };
  });

  useEffect(() => {
    if (!passkeysOffered || !passkeyClient) return;
    let live = true;
    const signIn = new PasskeySignIn(browserPasskeyDeps(passkeyClient), {
      signedIn: (answer) => passkeyEvents.current.signedIn(answer),
      failed: (err) => passkeyEvents.current.failed(err),
    });
    passkey.current = signIn;
    void passkeyAutofillSupported().then((yes) => live && setAutofill(yes));
    return () => {
      live = false;
      signIn.stop();
      passkey.current = null;
    };
  }, [passkeysOffered, passkeyClient]);

  // Autofill waits on the e-mail field while it is the password or code form without a code.
  const autofillNow = autofill && passkeysOffered && (method === "password" || method === "code") && !codeShown;
  useEffect(() => {
    const signIn = passkey.current;
    if (!signIn || !autofillNow) return;
    signIn.startAutofill();
    return () => signIn.stop();
  }, [autofillNow]);

  const passkeyButton = () => {
    const signIn = passkey.current;
    if (!signIn || signIn.buttonRunning || busy) return;
    setError(null);
    setPasskeyBusy(true);
    void signIn.runButton();
  };

  const heading = t(method === "reset" ? "title.reset" : `title.${mode}`);
  useDocumentTitle(heading);

  // ---- rendering -------------------------------------------------------------------------
  if (phase.at === "loading") return <div className={styles.page} data-page={mode} aria-busy="true" />;
  if (phase.at === "unreachable" || phase.at === "failed") {
    return (
      <div className={styles.page} data-page={mode}>
        <div className={styles.column}>
          <QuarnLogo size={28} className={styles.logo} />
          <Notice tone="danger" action={<Button size="sm" onClick={() => window.location.reload()}>{t("retry")}</Button>}>
            {phase.at === "unreachable" ? t("unreachable") : phase.text}
          </Notice>
        </div>
      </div>
    );
  }

  const features = phase.config.features ?? {};
  const onPasswordish = method === "password" || method === "code";
  const showSwitch = codesOffered && onPasswordish;
  const showProviders = method !== "sso" && method !== "reset" && !codeShown && (features.google || features.apple || passkeysOffered);
  const showSso = mode === "signin" && !isSelfHosted() && method !== "sso";
  const showName = mode === "signup" && method !== "sso" && !codeShown;
  const selfHosted = isSelfHosted();
  const registration = selfHosted ? phase.config.registrationMode : undefined;
  const reason = query.get("reason");
  const invite = destination(next).startsWith("/app/work/join");
  const carried = new URLSearchParams();
  if (next) carried.set("next", next);
  if (forParam) carried.set("for", forParam);
  const otherForm = (mode === "signin" ? "/signup" : "/signin") + (carried.size ? `?${carried}` : "");

  const submitLabel =
    method === "sso" ? t("submit.sso") : method === "reset" ? (codeShown ? t("submit.reset") : t("submit.code")) : method === "code" && !codeShown ? t("submit.code") : t(`submit.${mode}`);
  const invalid = (field: Field) => (error?.field === field ? true : undefined);
  const errorId = "auth-error";
  const describe = (field: Field) => (error?.field === field ? errorId : undefined);

  const capsWatch = {
    onKeyUp: (e: KeyboardEvent) => setCapsLock(e.getModifierState("CapsLock")),
    onKeyDown: (e: KeyboardEvent) => setCapsLock(e.getModifierState("CapsLock")),
    onBlur: () => setCapsLock(false),
  };
  const revealLabels = { show: t("showPassword"), hide: t("hidePassword") };

  return (
    <div className={styles.page} data-page={mode} data-method={method}>
      <div className={styles.column}>
        <QuarnLogo size={28} className={styles.logo} />
        <h1 className={styles.title}>{heading}</h1>

        {reason === "signed_out" && <Notice tone="info">{t("signedOut")}</Notice>}
        {query.get("deleted") === "1" && <Notice tone="info">{t("accountDeleted")}</Notice>}
        {invite && <Notice tone="accent">{t("invite")}</Notice>}
        {mode === "signup" && registration === "single-user" && <Notice tone="info">{join("closedNote")}</Notice>}
        {mode === "signup" && registration === "invite-only" && !invite && <Notice tone="info">{join("inviteNote")}</Notice>}

        {showProviders && (
          <div className={styles.providers}>
            {features.google && (
              <Button className={styles.wide} disabled={busy} onClick={() => provider("google")} data-provider="google">
                {t("withGoogle")}
              </Button>
            )}
            {features.apple && (
              <Button className={styles.wide} disabled={busy} onClick={() => provider("apple")} data-provider="apple">
                {t("withApple")}
              </Button>
            )}
            {passkeysOffered && (
              <Button className={styles.wide} disabled={busy || passkeyBusy} aria-busy={passkeyBusy || undefined} onClick={passkeyButton} data-provider="passkey">
                {t("withPasskey")}
              </Button>
            )}
            <div className={styles.divider} role="separator">
              <span>{t("or")}</span>
            </div>
          </div>
        )}

        <form className={styles.form} onSubmit={submit} noValidate>
          {showSwitch && !codeShown && (
            <Segmented<"password" | "code">
              label={t("methods.label")}
              value={method === "code" ? "code" : "password"}
              options={[
                { value: "password", label: t("methods.password") },
                { value: "code", label: t("methods.code") },
              ]}
              onChange={(v) => setMethod(v)}
            />
          )}

          {showName && (
            <Labelled label={t("fields.name")} htmlFor="auth-name">
              <TextInput id="auth-name" ref={nameRef} value={name} maxLength={NAME_MAX} autoComplete="name" onChange={(e) => setName(e.target.value)} aria-invalid={invalid("name")} aria-describedby={describe("name")} />
            </Labelled>
          )}

          {!codeShown && (
            <Labelled label={t("fields.email")} htmlFor="auth-email">
              <TextInput
                id="auth-email"
                ref={emailRef}
                type="email"
                inputMode="email"
                autoComplete={autofillNow ? "username webauthn" : "email"}
                value={email}
                onChange={(e) => setEmail(e.target.value)}
                aria-invalid={invalid("email")}
                aria-describedby={describe("email")}
              />
            </Labelled>
          )}

          {method === "password" && (
            <Labelled
              label={t("fields.password")}
              htmlFor="auth-password"
              aside={
                mode === "signin" && codesOffered ? (
                  <button type="button" className={styles.textButton} onClick={() => setMethod("reset")}>
                    {t("forgot")}
                  </button>
                ) : undefined
              }
            >
              <SecretInput
                id="auth-password"
                ref={passwordRef}
                value={password}
                autoComplete={mode === "signup" ? "new-password" : "current-password"}
                onChange={(e) => setPassword(e.target.value)}
                revealLabels={revealLabels}
                aria-invalid={invalid("password")}
                aria-describedby={describe("password")}
                {...capsWatch}
              />
            </Labelled>
          )}

          {codeShown && sent && (
            <div className={styles.codeStep}>
              <p className={styles.lead}>{t.rich(resent ? "codeResent" : "codeSent", { email: sent.to, strong: (c: ReactNode[]) => <strong>{c}</strong> })}</p>
              {devCode && <p className={styles.devCode}>{t.rich("devCode", { value: devCode, mono: (c: ReactNode[]) => <code>{c}</code> })}</p>}
              <Labelled label={t("fields.code")} htmlFor="auth-code">
                <TextInput
                  id="auth-code"
                  ref={codeRef}
                  className={styles.code}
                  inputMode="numeric"
                  autoComplete="one-time-code"
                  value={code}
                  onChange={(e) => typeCode(e.target.value)}
                  aria-invalid={invalid("code")}
                  aria-describedby={describe("code")}
                />
              </Labelled>
              {method === "reset" && (
                <Labelled label={t("fields.newPassword")} htmlFor="auth-new-password">
                  <SecretInput
                    id="auth-new-password"
                    ref={newPasswordRef}
                    value={newPassword}
                    maxLength={NEW_PASSWORD_MAX}
                    autoComplete="new-password"
                    onChange={(e) => setNewPassword(e.target.value)}
                    revealLabels={revealLabels}
                    aria-invalid={invalid("newPassword")}
                    aria-describedby={describe("newPassword")}
                    {...capsWatch}
                  />
                </Labelled>
              )}
              <div className={styles.codeActions}>
                <button type="button" className={styles.textButton} disabled={busy || resendLeft > 0} onClick={resend} data-action="resend">
                  {resendLeft > 0 ? t("resendIn", { time: formatWait(resendLeft) }) : t("resend")}
                </button>
                <button
                  type="button"
                  className={styles.textButton}
                  onClick={() => {
                    setSent(null);
                    setCode("");
                    setDevCode(null);
                    setError(null);
                    focusField("email");
                  }}
                >
                  {t("differentEmail")}
                </button>
              </div>
            </div>
          )}

          {capsLock && <p className={styles.caps}>{t("capsLock")}</p>}

          {error && (
            <div className={styles.error} id={errorId} role="alert">
              <span>{error.text}</span>
              {error.offerReset && codesOffered && (
                <button type="button" className={styles.textButton} onClick={() => setMethod("reset")}>
                  {t("resetPassword")}
                </button>
              )}
              {error.signInInstead && (
                <Link className={styles.link} href={"/signin" + (carried.size ? `?${carried}` : "")}>
                  {t("signInInstead")}
                </Link>
              )}
              {error.updateRequired && (
                <button type="button" className={styles.textButton} onClick={() => window.location.reload()}>
                  {t("tryAgain")}
                </button>
              )}
            </div>
          )}

          <Button type="submit" variant="primary" className={cx(styles.wide, styles.submit)} disabled={busy || submitWait > 0} aria-busy={busy || undefined}>
            {submitWait > 0 ? formatWait(submitWait) : submitLabel}
          </Button>
        </form>

        <div className={styles.alternatives}>
          {showSso && (
            <button type="button" className={styles.textButton} onClick={() => setMethod("sso")}>
              {t("withSso")}
            </button>
          )}
          {(method === "reset" || method === "sso") && (
            <button type="button" className={styles.textButton} onClick={() => setMethod("password")}>
              {t(method === "reset" ? "backToSignIn" : "otherWays")}
            </button>
          )}
        </div>

        {!(mode === "signin" && registration === "single-user") && (
          <p className={styles.switchForm}>
            {t.rich(mode === "signin" ? "toSignup" : "toSignin", {
              link: (c: ReactNode[]) => (
                <Link className={styles.link} href={otherForm}>
                  {c}
                </Link>
              ),
            })}
          </p>
        )}

        {mode === "signup" && !selfHosted && (
          <p className={styles.terms}>
            {layout.rich("signup.agree", {
              terms: (c: ReactNode[]) => <a href={`${host.origin()}/terms`}>{c}</a>,
              privacy: (c: ReactNode[]) => <a href={`${host.origin()}/privacy`}>{c}</a>,
            })}
          </p>
        )}

        {host.server && (
          <div className={styles.serverFoot}>
            <ServerBadge server={host.server} />
          </div>
        )}
      </div>
    </div>
  );
}

function Labelled({ label, htmlFor, aside, children }: { label: ReactNode; htmlFor: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <div className={styles.field}>
      <div className={styles.labelRow}>
        <label htmlFor={htmlFor} className={styles.label}>
          {label}
        </label>
        {aside}
      </div>
      {children}
    </div>
  );
}
