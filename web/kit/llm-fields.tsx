// The model provider's fields and the choice of who may join a self-hosted server: the server's
// first setup and its settings both use them.

import { useId } from "react";
import { useTranslations } from "../core/i18n/provider";
import { TextInput } from "./controls";
import { AppIcon } from "./icons/app";
import { API_KEY_MAX, isUrlProvider, JOIN_MODES, MODEL_MAX, type JoinMode, type LlmDraft, type LlmError } from "./llm";
import styles from "./llm-fields.module.css";

// Password managers would offer to save a provider's key as a sign-in; these keep them away.
const NO_PASSWORD_MANAGER = { "data-1p-ignore": true, "data-lpignore": "true", "data-bwignore": true, "data-form-type": "other" } as const;
const PLAIN = { dir: "ltr", autoCapitalize: "off", autoCorrect: "off", spellCheck: false } as const;

export function LlmFields({ draft, onChange, error }: { draft: LlmDraft; onChange: (draft: LlmDraft) => void; error?: LlmError | null }) {
  const t = useTranslations("app.selfHosted");
  const secretId = useId();
  const modelId = useId();
  const errorId = useId();
  const url = isUrlProvider(draft.provider);
  return (
    <div className={styles.fields} data-llm-fields={draft.provider}>
      <div className={styles.field}>
        <label htmlFor={secretId} className={styles.label}>
          {url ? t("llm.ollamaAddress") : t("llm.apiKey")}
        </label>
        {/* A new provider gets a new field, so nothing typed for one shows under another. */}
        <TextInput
          key={url ? "url" : `key:${draft.provider}`}
          id={secretId}
          type={url ? "url" : "password"}
          inputMode={url ? "url" : undefined}
          autoComplete="off"
          maxLength={url ? undefined : API_KEY_MAX}
          placeholder={url ? t("llm.ollamaPlaceholder") : undefined}
          value={draft.secret}
          onChange={(e) => onChange({ ...draft, secret: e.target.value })}
          aria-invalid={error ? true : undefined}
          aria-describedby={error ? errorId : undefined}
          data-llm-secret
          {...PLAIN}
          {...NO_PASSWORD_MANAGER}
        />
        {error && (
          <p id={errorId} className={styles.error} role="alert" data-llm-error={error}>
            {t(`setup.errors.${error}`)}
          </p>
        )}
      </div>
      <div className={styles.field}>
        <label htmlFor={modelId} className={styles.label}>
          {t("llm.model")}
        </label>
        <TextInput id={modelId} maxLength={MODEL_MAX} autoComplete="off" value={draft.model} onChange={(e) => onChange({ ...draft, model: e.target.value })} data-llm-model {...PLAIN} />
      </div>
    </div>
  );
}

const MODE_ICONS = { "single-user": "lock", "invite-only": "people", open: "globe" } as const;

export function JoinModeChoice({ value, onChange, disabled }: { value: string; onChange: (mode: JoinMode) => void; disabled?: boolean }) {
  const t = useTranslations("app.selfHosted.joinChoice");
  const name = useId();
  return (
    <fieldset className={styles.choice} disabled={disabled} data-join-choice>
      <legend className={styles.legend}>{t("title")}</legend>
      {JOIN_MODES.map((mode) => (
        <label key={mode} className={styles.option} data-join-mode={mode}>
          <input type="radio" name={name} value={mode} checked={value === mode} onChange={() => onChange(mode)} className={styles.radio} />
          <AppIcon name={MODE_ICONS[mode]} className={styles.icon} />
          <span className={styles.text}>
            <span className={styles.optionTitle}>{t(`${mode}.label`)}</span>
            <span className={styles.hint}>{t(`${mode}.hint`)}</span>
          </span>
        </label>
      ))}
    </fieldset>
  );
}
