// Pieces the agents' pages share: the status badge, the next check-in, the runs meter, the
// template list and the agent form of the create page and the settings tab.

import { useId, type ReactNode } from "react";
import { relativeTime } from "../../core/format";
import { useLocale, useTranslations } from "../../core/i18n/provider";
import { Link } from "../../core/router/router";
import { AGENT_MODES } from "../../core/schemas/constants";
import { TextArea, TextInput } from "../../kit/controls";
import { cx } from "../../kit/cx";
import { AppIcon } from "../../kit/icons";
import type { Agent } from "../agents";
import { ComputerPicker } from "../automations";
import { CHECKINS, DELIVERY, EMOJIS, TEMPLATE_KEYS, TEMPLATES, checkinKey, meterOf, nextCheckin, type AgentForm, type Problem, type TemplateKey } from "./model";
import { dayAndTime } from "../tasks/days";
import styles from "./agents.module.css";

export function AgentStatus({ agent }: { agent: Agent }) {
  const t = useTranslations("app.agents");
  const status = ["working", "needs_you", "idle", "paused"].includes(String(agent.status)) ? String(agent.status) : agent.state === "paused" ? "paused" : "idle";
  return (
    <span className={cx(styles.badge, styles[`status-${status}`])} data-status={status}>
      {t(`status.${status}`)}
    </span>
  );
}

/** "Paused", "Now", "Tomorrow", "Off" or the time to go, with the full date in the tooltip. */
export function NextCheckin({ agent, now }: { agent: Agent; now: number }) {
  const t = useTranslations("app.agents");
  const locale = useLocale();
  const next = nextCheckin(agent, now);
  if (next.kind !== "at") return <span data-next={next.kind}>{t(`next.${next.kind}`)}</span>;
  return (
    <span data-next="at" title={dayAndTime(next.at, locale)}>
      {relativeTime(next.at, now)}
    </span>
  );
}

/** A time that has passed, as "2 min ago": one a little ahead of the page's clock reads as now. */
export function pastTime(at: unknown, now: number): string {
  const ms = typeof at === "string" ? Date.parse(at) : Number.NaN;
  return relativeTime(Number.isFinite(ms) ? Math.min(ms, now) : at, now);
}

export function RunsMeter({ agent }: { agent: Agent }) {
  const t = useTranslations("app.agents");
  const m = meterOf(agent);
  return (
    <span data-runs-meter={m.capped ? "full" : "open"}>
      {t("runsOf", { used: m.used, limit: m.limit })}
      <span className={cx(styles.meter, m.capped && styles.meterFull)} role="meter" aria-valuemin={0} aria-valuemax={m.limit} aria-valuenow={m.used} aria-label={t("runsOfLong", { used: m.used, limit: m.limit })}>
        <span className={styles.meterFill} style={{ transform: `scaleX(${m.share})` }} />
      </span>
    </span>
  );
}

export function TemplateRows({ current }: { current?: TemplateKey | null }) {
  const t = useTranslations("app.agents");
  return (
    <ul className={styles.templates}>
      {TEMPLATE_KEYS.map((key) => (
        <li key={key}>
          <Link href={`/app/agents/new?template=${key}`} replace={current !== undefined} className={styles.templateRow} data-template={key} aria-current={current === key ? "true" : undefined}>
            <span className={styles.emoji} aria-hidden="true">
              {TEMPLATES[key].emoji}
            </span>
            <span className={styles.nameBox}>
              <span className={styles.name}>{t(`tpl.${key}.name`)}</span>
              <span className={styles.role}>{t(`tpl.${key}.sub`)}</span>
            </span>
            <AppIcon name="chevron-right" size={16} />
          </Link>
        </li>
      ))}
    </ul>
  );
}

export function TemplateChips() {
  const t = useTranslations("app.agents");
  return (
    <div className={styles.chips}>
      {TEMPLATE_KEYS.map((key) => (
        <Link key={key} href={`/app/agents/new?template=${key}`} className={styles.templateChip} data-template={key}>
          <span aria-hidden="true">{TEMPLATES[key].emoji}</span>
          {t(`tpl.${key}.name`)}
        </Link>
      ))}
    </div>
  );
}

export const fieldId = (name: keyof AgentForm) => `agent-${name}`;

function Field({ name, label, hint, problem, children }: { name: keyof AgentForm; label: string; hint?: ReactNode; problem?: string | null; children: ReactNode }) {
  return (
    <div className={styles.field}>
      <label className={styles.label} htmlFor={fieldId(name)}>
        {label}
      </label>
      {children}
      {problem ? (
        <p className={styles.problem} id={`${fieldId(name)}-problem`} data-problem={name}>
          {problem}
        </p>
      ) : (
        hint && <p className={styles.hint}>{hint}</p>
      )}
    </div>
  );
}

const FIELD_OF: Record<Problem, keyof AgentForm> = { name: "name", emoji: "emoji", dailyRuns: "dailyRuns", budget: "budget" };

/** The agent's fields; the spend limit is in dollars here. */
export function AgentFields({ form, onChange, problem }: { form: AgentForm; onChange: (form: AgentForm) => void; problem: Problem | null }) {
  const t = useTranslations("app.agents");
  const set = <K extends keyof AgentForm>(key: K, value: AgentForm[K]) => onChange({ ...form, [key]: value });
  const said = (name: keyof AgentForm) => (problem && FIELD_OF[problem] === name ? t(`problem.${problem}`) : null);
  const modeName = useId();
  const invalid = (name: keyof AgentForm) => (said(name) ? { "aria-invalid": true, "aria-describedby": `${fieldId(name)}-problem` } : {});
  return (
    <div className={styles.form}>
      <section className={styles.section}>
        <h2 className={styles.sectionTitle}>{t("section.who")}</h2>
        <Field name="name" label={t("field.name")} problem={said("name")}>
          <TextInput id={fieldId("name")} value={form.name} maxLength={40} placeholder={t("field.namePlaceholder")} onChange={(e) => set("name", e.target.value)} {...invalid("name")} />
        </Field>
        <Field name="emoji" label={t("field.emoji")} problem={said("emoji")}>
          <div className={styles.emojiRow}>
            {EMOJIS.map((e) => (
              <button key={e} type="button" className={styles.emojiChoice} aria-pressed={form.emoji === e} aria-label={t("field.emojiPick", { emoji: e })} onClick={() => set("emoji", e)}>
                {e}
              </button>
            ))}
            <TextInput id={fieldId("emoji")} className={styles.emojiOwn} value={form.emoji} aria-label={t("field.emojiOwn")} onChange={(e) => set("emoji", e.target.value)} {...invalid("emoji")} />
          </div>
        </Field>
        <Field name="role" label={t("field.role")} hint={t("field.roleHint")}>
          <TextInput id={fieldId("role")} value={form.role} maxLength={200} placeholder={t("field.rolePlaceholder")} onChange={(e) => set("role", e.target.value)} />
        </Field>
      </section>
      <section className={styles.section}>
        <h2 className={styles.sectionTitle}>{t("section.what")}</h2>
        <Field name="instructions" label={t("field.instructions")} hint={t("field.instructionsHint")}>
          <TextArea id={fieldId("instructions")} rows={5} value={form.instructions} maxLength={8000} placeholder={t("field.instructionsPlaceholder")} onChange={(e) => set("instructions", e.target.value)} />
        </Field>
      </section>
      <section className={styles.section}>
        <h2 className={styles.sectionTitle}>{t("section.when")}</h2>
        <Field name="checkinMin" label={t("field.checkin")} hint={t("field.checkinHint")}>
          <select id={fieldId("checkinMin")} className={styles.select} value={form.checkinMin === null ? "" : String(form.checkinMin)} onChange={(e) => set("checkinMin", e.target.value ? Number(e.target.value) : null)}>
            {CHECKINS.map((m) => (
              <option key={String(m)} value={m === null ? "" : String(m)}>
                {t(`checkin.${checkinKey(m)}`)}
              </option>
            ))}
            {form.checkinMin !== null && !CHECKINS.includes(form.checkinMin) && <option value={String(form.checkinMin)}>{t("checkin.custom")}</option>}
          </select>
        </Field>
        <div className={styles.row}>
          <Field name="dailyRuns" label={t("field.dailyRuns")} hint={t("field.dailyRunsHint")} problem={said("dailyRuns")}>
            <TextInput id={fieldId("dailyRuns")} inputMode="numeric" value={form.dailyRuns} onChange={(e) => set("dailyRuns", e.target.value)} {...invalid("dailyRuns")} />
          </Field>
          <Field name="budget" label={t("field.budget")} hint={t("field.budgetHint", { currency: "USD" })} problem={said("budget")}>
            <TextInput id={fieldId("budget")} type="number" min={0.1} max={1000} step={0.5} inputMode="decimal" placeholder={t("field.noLimit")} value={form.budget} onChange={(e) => set("budget", e.target.value)} {...invalid("budget")} />
          </Field>
        </div>
      </section>
      <section className={styles.section}>
        <h2 className={styles.sectionTitle}>{t("section.mode")}</h2>
        <div className={styles.modes} role="radiogroup" aria-label={t("section.mode")}>
          {AGENT_MODES.map((m) => (
            <label key={m} className={styles.mode}>
              <input type="radio" name={modeName} value={m} checked={form.mode === m} onChange={() => set("mode", m)} />
              <span className={styles.modeText}>
                <span className={styles.label}>
                  {t(`mode.${m}.label`)}
                  {m === "smart" && ` · ${t("mode.recommended")}`}
                </span>
                <span className={styles.hint}>{t(`mode.${m}.hint`)}</span>
              </span>
            </label>
          ))}
        </div>
        <p className={styles.hint}>{t("mode.payments")}</p>
      </section>
      <section className={styles.section}>
        <h2 className={styles.sectionTitle}>{t("section.where")}</h2>
        <div className={styles.row}>
          <Field name="deliver" label={t("field.deliver")} hint={t("field.deliverHint")}>
            <select id={fieldId("deliver")} className={styles.select} value={form.deliver} onChange={(e) => set("deliver", e.target.value as AgentForm["deliver"])}>
              {DELIVERY.map((d) => (
                <option key={d} value={d}>
                  {t(`deliver.${d}`)}
                </option>
              ))}
            </select>
          </Field>
          <Field name="node" label={t("computer")}>
            <ComputerPicker id={fieldId("node")} value={form.node} onChange={(node) => set("node", node)} />
          </Field>
        </div>
      </section>
    </div>
  );
}
