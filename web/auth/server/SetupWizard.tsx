// The first run of a new self-hosted server: the setup code, the owner account, who may join and
// an AI model, ending in the server's setup call.

import { useEffect, useState, type FormEvent, type ReactNode } from "react";
import { Button, Notice, QuarnLogo, SecretInput, TextInput, LoadingSpinner } from "../../kit";
import { JoinModeChoice, LlmFields } from "../../kit/llm-fields";
import { LLM_PROVIDERS, llmConfigOf, type JoinMode, type LlmDraft, type LlmError } from "../../kit/llm";
import { getAmbrel, type ServiceConfig } from "../../core/client/ambrel";
import type { AmbrelClient } from "../../core/client/client";
import { errorMessage } from "../../core/client/errors";
import { getHost } from "../../core/host/current";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter } from "../../core/router/router";
import { isValidEmail, NAME_MAX, NEW_PASSWORD_MAX, PASSWORD_MIN } from "../signin/logic";
import styles from "../signin/signin.module.css";
import own from "./server.module.css";
import { ServerBadge } from "./ServerDialog";
import { forgetSetupToken, markSetUp, SETUP_LINK_EVENT, setupCodeOf, setupFailure, setupToken, type SetupField } from "./setup";

const STEPS = ["token", "account", "join", "model"] as const;
type Step = (typeof STEPS)[number];
const CODE_MAX = 1000;
const EMAIL_MAX = 254;

export function SetupWizard({ client, config, onDone }: { client: AmbrelClient; config: ServiceConfig; onDone: () => void }) {
  const t = useTranslations("app.selfHosted.setup");
  const errors = useTranslations("auth.form.errors");
  const router = useRouter();
  const host = getHost();
  const captured = setupToken();
  const [step, setStep] = useState<Step>(captured ? "account" : "token");
  const [code, setCode] = useState("");
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [mode, setMode] = useState<JoinMode>("single-user");
  const [model, setModel] = useState<LlmDraft>({ provider: "openai", secret: "", model: "" });
  const [modelError, setModelError] = useState<LlmError | null>(null);
  const [fieldError, setFieldError] = useState<{ field: SetupField | "code"; text: string } | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [complete, setComplete] = useState(false);
  const [busy, setBusy] = useState(false);

  const steps = STEPS.filter((s) => s !== "token" || !captured);
  const index = steps.indexOf(step);

  const checkEmail = () => {
    const ok = isValidEmail(email.trim()) && email.trim().length <= EMAIL_MAX;
    setFieldError(ok ? null : { field: "email", text: errors("emailInvalid") });
    return ok;
  };

  const next = () => {
    setProblem(null);
    if (step === "token") {
      if (!setupCodeOf(code)) return;
      setStep("account");
    } else if (step === "account") {
      if (!checkEmail()) return;
      if (password.length < PASSWORD_MIN) return setFieldError({ field: "password", text: errors("passwordShort") });
      setFieldError(null);
      setStep("join");
    } else if (step === "join") setStep("model");
  };

  const back = () => {
    setProblem(null);
    setFieldError(null);
    const prev = steps[index - 1];
    if (prev) setStep(prev);
  };

  const finish = async (withModel: boolean) => {
    const llm = withModel ? llmConfigOf(model) : null;
    if (typeof llm === "string") return setModelError(llm);
    setModelError(null);
    setBusy(true);
    setProblem(null);
    setFieldError(null);
    try {
      await client.setupInit({
        setupToken: setupToken() ?? setupCodeOf(code),
        email: email.trim(),
        password,
        ...(name.trim() ? { name: name.trim() } : {}),
        registrationMode: mode,
        ...(llm ? { llm: { ...llm } } : {}),
      });
      forgetSetupToken();
      markSetUp(config, mode);
      router.replace("/app");
    } catch (err) {
      const failure = setupFailure(err);
      if (failure.kind === "complete") setComplete(true);
      else if (failure.kind === "badToken") {
        forgetSetupToken();
        setCode("");
        setStep("token");
        setProblem(t("badToken"));
      } else if (failure.kind === "field") {
        setStep("account");
        setFieldError({ field: failure.field, text: errors(failure.key) });
      } else setProblem(errorMessage(err));
    } finally {
      setBusy(false);
    }
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    if (step === "model") void finish(true);
    else next();
  };

  if (complete) {
    return (
      <div className={styles.page} data-page="setup">
        <div className={styles.column}>
          <QuarnLogo size={28} className={styles.logo} />
          <p className={styles.lead}>{t("alreadySetUp")}</p>
          <Button variant="primary" onClick={onDone}>
            {t("signIn")}
          </Button>
        </div>
      </div>
    );
  }

  const errorFor = (field: string) => (fieldError?.field === field ? <p className={own.fieldError} role="alert">{fieldError.text}</p> : null);
  const field = (id: string, label: string, input: ReactNode, f: string) => (
    <div className={styles.field}>
      <label htmlFor={id} className={styles.label}>
        {label}
      </label>
      {input}
      {errorFor(f)}
    </div>
  );

  return (
    <div className={styles.page} data-page="setup" data-step={step}>
      <div className={styles.column}>
        <QuarnLogo size={28} className={styles.logo} />
        <div>
          <p className={own.eyebrow}>{t("step", { n: index + 1, total: steps.length })}</p>
          <h1 className={styles.title}>{t(`${step}.title`)}</h1>
        </div>
        {problem && <Notice tone="danger">{problem}</Notice>}
        <form className={styles.form} onSubmit={submit} noValidate>
          {step === "token" &&
            field(
              "setup-code",
              t("token.code"),
              <SecretInput id="setup-code" value={code} maxLength={CODE_MAX} autoComplete="off" data-1p-ignore data-lpignore="true" data-bwignore onChange={(e) => setCode(e.target.value)} />,
              "code",
            )}
          {step === "account" && (
            <>
              {field("setup-name", t("account.name"), <TextInput id="setup-name" value={name} maxLength={NAME_MAX} autoComplete="name" onChange={(e) => setName(e.target.value)} />, "name")}
              {field(
                "setup-email",
                t("account.email"),
                <TextInput id="setup-email" type="email" value={email} maxLength={EMAIL_MAX} autoComplete="email" onBlur={() => email && checkEmail()} onChange={(e) => setEmail(e.target.value)} aria-invalid={fieldError?.field === "email" || undefined} />,
                "email",
              )}
              {field(
                "setup-password",
                t("account.password"),
                <SecretInput id="setup-password" value={password} maxLength={NEW_PASSWORD_MAX} autoComplete="new-password" onChange={(e) => setPassword(e.target.value)} aria-invalid={fieldError?.field === "password" || undefined} />,
                "password",
              )}
            </>
          )}
          {step === "join" && <JoinModeChoice value={mode} onChange={setMode} disabled={busy} />}
          {step === "model" && (
            <>
              {field(
                "setup-provider",
                t("model.provider"),
                <select
                  id="setup-provider"
                  className={own.select}
                  value={model.provider}
                  disabled={busy}
                  onChange={(e) => {
                    // A key typed for one provider is never sent to another.
                    setModel({ provider: e.target.value, secret: "", model: model.model });
                    setModelError(null);
                  }}
                  data-setup-provider
                >
                  {LLM_PROVIDERS.map((p) => (
                    <option key={p.id} value={p.id}>{p.name}</option>
                  ))}
                </select>,
                "provider",
              )}
              <LlmFields
                draft={model}
                onChange={(d) => {
                  setModel(d);
                  setModelError(null);
                }}
                error={modelError}
              />
            </>
          )}
          <div className={own.wizardActions}>
            {index > 0 && (
              <Button onClick={back} disabled={busy}>
                {t("back")}
              </Button>
            )}
            {step === "model" && (
              <Button onClick={() => void finish(false)} disabled={busy}>
                {t("model.skip")}
              </Button>
            )}
            <Button variant="primary" type="submit" disabled={busy || (step === "token" && !code.trim())}>
              {step === "model" ? t("model.finish") : t("continue")}
            </Button>
          </div>
        </form>
        {index < 2 && host.server && (
          <div className={styles.serverFoot}>
            <ServerBadge server={host.server} />
          </div>
        )}
      </div>
    </div>
  );
}

type Gate = { at: "loading" } | { at: "setup"; client: AmbrelClient; config: ServiceConfig } | { at: "page" };

/** Shows the setup wizard in place of the sign-in pages while a self-hosted server needs setting up. */
export function SetupGate({ children }: { children: ReactNode }) {
  const [gate, setGate] = useState<Gate>({ at: "loading" });
  const [, setLinked] = useState(0);

  useEffect(() => {
    let live = true;
    getAmbrel().then(
      ({ client, config }) => {
        if (!live) return;
        if (config?.edition === "self-hosted" && config.needsSetup === true && !client.signedIn) setGate({ at: "setup", client, config });
        else {
          if (config && config.needsSetup !== true) forgetSetupToken();
          setGate({ at: "page" });
        }
      },
      () => live && setGate({ at: "page" }),
    );
    const onLink = () => setLinked((n) => n + 1);
    window.addEventListener(SETUP_LINK_EVENT, onLink);
    return () => {
      live = false;
      window.removeEventListener(SETUP_LINK_EVENT, onLink);
    };
  }, []);

  if (gate.at === "loading") return setupToken() ? <LoadingSpinner className={own.gateSpinner} /> : null;
  if (gate.at === "setup") return <SetupWizard key={setupToken() ?? ""} client={gate.client} config={gate.config} onDone={() => setGate({ at: "page" })} />;
  return <>{children}</>;
}
