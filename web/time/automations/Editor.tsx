// The automation editor, on the create page and in the edit dialog: name and icon, what it does,
// when it runs (every trigger type's own fields, cron through presets), delivery, limits, and a
// preview of when it would run.

import { useEffect, useId, useMemo, useState, type ReactNode } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { isScheduleTrigger, SCHEDULE_TRIGGER_TYPES, TRIGGER_TYPES, type TriggerType } from "../../core/schemas/automations";
import { useApp } from "../../core/session/context";
import { Segmented, TextArea, TextInput, Toggle } from "../../kit/controls";
import { cx } from "../../kit/cx";
import { AppIcon } from "../../kit/icons";
import { nextOccurrences } from "./next";
import {
  defaultTrigger,
  DELIVER_TO,
  hasLimits,
  ICONS,
  offersCatchUp,
  readCron,
  switchKind,
  triggerValid,
  writeCron,
  type AutomationForm,
  type CronChoice,
  type Json,
  type Preset,
  type Problem,
  type Trigger,
} from "./model";
import { ComputerPicker, whenText } from "./parts";
import styles from "./automations.module.css";

const PREVIEW_DELAY_MS = 500;
const EVENT_TYPES = TRIGGER_TYPES.filter((type) => !isScheduleTrigger(type));
const CONNECTIONS = ["github", "linear", "notion", "slack", "stripe", "shopify"];
/** Monday first, as the week is shown. */
const WEEK = [1, 2, 3, 4, 5, 6, 0];

/** The element a problem's path is shown at. */
export const fieldId = (path: string) => `auto-${path.replace(/[^a-zA-Z0-9]+/g, "-")}`;

const obj = (v: unknown): Json => (v && typeof v === "object" && !Array.isArray(v) ? (v as Json) : {});
const str = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? String(v) : "");
const pad = (n: number) => String(n).padStart(2, "0");

/** An ISO time as a local date-time field shows it. */
function localInput(iso: unknown): string {
  const ms = typeof iso === "string" ? Date.parse(iso) : Number.NaN;
  if (!Number.isFinite(ms)) return "";
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

const fromLocalInput = (value: string): string | null => {
  const ms = value ? new Date(value).getTime() : Number.NaN;
  return Number.isFinite(ms) ? new Date(ms).toISOString() : null;
};

/** A number field's value, or the field left out when it is empty. */
const numberOrNone = (value: string): number | undefined => (value.trim() === "" ? undefined : Number(value));

function zones(current: string | null): string[] {
  const listed = typeof Intl.supportedValuesOf === "function" ? Intl.supportedValuesOf("timeZone") : [];
  const all = new Set(["UTC", ...listed]);
  if (current) all.add(current);
  return [...all].sort();
}

function Field({ label, hint, htmlFor, children, wide }: { label: ReactNode; hint?: ReactNode; htmlFor?: string; children: ReactNode; wide?: boolean }) {
  return (
    <div className={cx(styles.field, wide && styles.wideField)}>
      {htmlFor ? (
        <label htmlFor={htmlFor} className={styles.label}>
          {label}
        </label>
      ) : (
        <span className={styles.label}>{label}</span>
      )}
      {children}
      {hint && <span className={styles.hint}>{hint}</span>}
    </div>
  );
}

function SwitchRow({ label, hint, checked, onChange, name }: { label: string; hint?: string; checked: boolean; onChange: (v: boolean) => void; name: string }) {
  return (
    <div className={styles.switchRow} data-switch={name}>
      <div className={styles.switchText}>
        <span className={styles.label}>{label}</span>
        {hint && <span className={styles.hint}>{hint}</span>}
      </div>
      <Toggle checked={checked} onChange={onChange} label={label} />
    </div>
  );
}

export interface EditorProps {
  form: AutomationForm;
  onChange: (form: AutomationForm) => void;
  /** The id `testAutomation` is asked with: "draft" while creating, "saved" when editing. */
  previewAs: "draft" | "saved";
  /** The kind can be switched only while creating. */
  kindLocked: boolean;
  problem: Problem | null;
}

export function Editor({ form, onChange, previewAs, kindLocked, problem }: EditorProps) {
  const t = useTranslations("app.time.automations");
  const [more, setMore] = useState(() => hasLimits(form));
  const set = (patch: Partial<AutomationForm>) => onChange({ ...form, ...patch });
  const invalid = (path: string) => (problem?.path === path ? { "aria-invalid": true as const, "aria-describedby": "auto-problem" } : {});
  const problemText = problem ? (problem.key ? t(problem.key) : t("invalid", { path: problem.path })) : null;
  const runSpec = obj(form.runSpec);
  const helpers = Array.isArray(runSpec.members) ? runSpec.members.length : 0;

  return (
    <div className={styles.editor} data-editor>
      {problemText && (
        <p id="auto-problem" className={styles.problem} role="alert" data-problem={problem?.path}>
          {problemText}
        </p>
      )}
      <section className={styles.block} aria-labelledby="auto-basics">
        <h2 id="auto-basics" className={styles.blockTitle}>
          {t("basics")}
        </h2>
        <Field label={t("name")} htmlFor={fieldId("name")}>
          <TextInput id={fieldId("name")} value={form.name} maxLength={120} placeholder={t("namePlaceholder")} onChange={(e) => set({ name: e.target.value })} {...invalid("name")} />
        </Field>
        <Field label={t("icon")}>
          <div className={styles.icons} role="radiogroup" aria-label={t("icon")}>
            {ICONS.map((icon) => (
              <button key={icon} type="button" role="radio" aria-checked={form.icon === icon} aria-label={t(`icons.${icon}`)} className={cx(styles.iconChoice, form.icon === icon && styles.iconChosen)} onClick={() => set({ icon })}>
                <AppIcon name={icon} size={18} />
              </button>
            ))}
          </div>
        </Field>
        {!kindLocked && form.kind !== "run_spec" && (
          <Field label={t("kind")}>
            <Segmented<"agent" | "reminder">
              label={t("kind")}
              value={form.kind}
              onChange={(kind) => onChange(switchKind(form, kind))}
              options={[
                { value: "agent", label: t("kindAgent") },
                { value: "reminder", label: t("kindReminder") },
              ]}
            />
          </Field>
        )}
      </section>

      <section className={styles.block} aria-labelledby="auto-when">
        <h2 id="auto-when" className={styles.blockTitle}>
          {t("when")}
        </h2>
        <TriggerFields trigger={form.trigger} onChange={(trigger) => set({ trigger })} invalid={invalid} />
        <Preview trigger={form.trigger} previewAs={previewAs} />
      </section>

      <section className={styles.block} aria-labelledby="auto-what">
        <h2 id="auto-what" className={styles.blockTitle}>
          {t("what")}
        </h2>
        {form.kind === "reminder" && (
          <Field label={t("reminderText")} htmlFor={fieldId("action.text")}>
            <TextArea id={fieldId("action.text")} rows={3} maxLength={1000} value={form.text} placeholder={t("reminderPlaceholder")} onChange={(e) => set({ text: e.target.value })} {...invalid("action.text")} />
          </Field>
        )}
        {form.kind === "agent" && (
          <Field label={t("instructions")} hint={t("instructionsHint")} htmlFor={fieldId("action.prompt")}>
            <TextArea id={fieldId("action.prompt")} rows={5} maxLength={20000} value={form.prompt} placeholder={t("instructionsPlaceholder")} onChange={(e) => set({ prompt: e.target.value })} {...invalid("action.prompt")} />
          </Field>
        )}
        {form.kind === "run_spec" && (
          <Field label={t("goal")} hint={t("runSpecHint", { count: helpers })}>
            <p className={styles.readOnly}>{str(runSpec.goal)}</p>
          </Field>
        )}
        <Field label={t("deliver")} htmlFor="auto-deliver">
          <select id="auto-deliver" className={styles.select} value={form.deliver} onChange={(e) => set({ deliver: e.target.value as AutomationForm["deliver"] })}>
            {DELIVER_TO.map((d) => (
              <option key={d} value={d}>
                {t(`deliverTo.${d}`)}
              </option>
            ))}
          </select>
        </Field>
        {form.kind !== "reminder" && (
          <Field label={t("computer")} hint={t("computerHint")} htmlFor="auto-computer">
            <ComputerPicker id="auto-computer" value={form.node} onChange={(node) => set({ node })} />
          </Field>
        )}
        <SwitchRow name="silentOk" label={t("silentOk")} hint={t("silentOkHint")} checked={form.silentOk} onChange={(silentOk) => set({ silentOk })} />
        <SwitchRow name="createTodo" label={t("createTodo")} hint={t("createTodoHint")} checked={form.createTodo} onChange={(createTodo) => set({ createTodo })} />
        <SwitchRow name="showOnCalendar" label={t("showOnCalendar")} hint={t("showOnCalendarHint")} checked={form.showOnCalendar} onChange={(showOnCalendar) => set({ showOnCalendar })} />
      </section>

      <section className={styles.block}>
        <button type="button" className={styles.moreToggle} aria-expanded={more} aria-controls="auto-limits" onClick={() => setMore((v) => !v)}>
          <AppIcon name={more ? "chevron-down" : "chevron-right"} size={16} />
          {t("moreOptions")}
        </button>
        <div id="auto-limits" hidden={!more} className={styles.limits}>
          <p className={styles.hint}>{t("limitsHint")}</p>
          {offersCatchUp(form.trigger.type) && <SwitchRow name="catchUp" label={t("catchUp")} hint={t("catchUpHint")} checked={form.catchUp} onChange={(catchUp) => set({ catchUp })} />}
          <div className={styles.grid}>
            <Field label={t("endsAt")} htmlFor={fieldId("endsAt")}>
              <TextInput id={fieldId("endsAt")} type="datetime-local" value={localInput(form.endsAt)} onChange={(e) => set({ endsAt: fromLocalInput(e.target.value) })} {...invalid("endsAt")} />
            </Field>
            <Field label={t("maxRuns")} hint={t("maxRunsHint")} htmlFor={fieldId("maxRuns")}>
              <TextInput id={fieldId("maxRuns")} type="number" min={1} step={1} placeholder={t("noLimit")} value={form.maxRuns} onChange={(e) => set({ maxRuns: e.target.value })} {...invalid("maxRuns")} />
            </Field>
            <Field label={t("cooldown")} hint={t("cooldownHint")} htmlFor={fieldId("cooldownMin")}>
              <TextInput id={fieldId("cooldownMin")} type="number" min={0} step={1} placeholder={t("noLimit")} value={form.cooldownMin} onChange={(e) => set({ cooldownMin: e.target.value })} {...invalid("cooldownMin")} />
            </Field>
            <Field label={t("dailyCap")} htmlFor={fieldId("dailyCap")}>
              <TextInput id={fieldId("dailyCap")} type="number" min={1} step={1} placeholder={t("noLimit")} value={form.dailyCap} onChange={(e) => set({ dailyCap: e.target.value })} {...invalid("dailyCap")} />
            </Field>
          </div>
        </div>
      </section>
    </div>
  );
}

type Invalid = (path: string) => object;

function TriggerFields({ trigger, onChange, invalid }: { trigger: Trigger; onChange: (t: Trigger) => void; invalid: Invalid }) {
  const t = useTranslations("app.time.automations");
  const set = (patch: Json) => onChange({ ...trigger, ...patch } as Trigger);
  const id = (name: string) => fieldId(`trigger.${name}`);
  const type = trigger.type;
  const filter = obj(trigger.filter);
  const setFilter = (patch: Json) => set({ filter: { ...filter, ...patch } });
  const activeHours = trigger.activeHours ? obj(trigger.activeHours) : null;

  const calendarFilter = (
    <fieldset className={styles.fieldset}>
      <legend className={styles.label}>{t("trigger.filter")}</legend>
      <div className={styles.grid}>
        <Field label={t("trigger.titleContains")} htmlFor={id("filter.titleContains")}>
          <TextInput id={id("filter.titleContains")} value={str(filter.titleContains)} placeholder={t("trigger.titlePlaceholder")} onChange={(e) => setFilter({ titleContains: e.target.value || undefined })} />
        </Field>
        <Field label={t("trigger.minAttendees")} htmlFor={id("filter.minAttendees")}>
          <TextInput id={id("filter.minAttendees")} type="number" min={0} max={500} value={num(filter.minAttendees)} onChange={(e) => setFilter({ minAttendees: numberOrNone(e.target.value) })} {...invalid("trigger.filter.minAttendees")} />
        </Field>
      </div>
      <SwitchRow name="externalAttendees" label={t("trigger.externalAttendees")} checked={filter.externalAttendees === true} onChange={(v) => setFilter({ externalAttendees: v || undefined })} />
      <SwitchRow name="hasVideo" label={t("trigger.hasVideo")} checked={filter.hasVideo === true} onChange={(v) => setFilter({ hasVideo: v || undefined })} />
    </fieldset>
  );

  let fields: ReactNode = null;
  switch (type) {
    case "at":
      fields = (
        <Field label={t("trigger.at")} htmlFor={id("at")}>
          <TextInput id={id("at")} type="datetime-local" value={localInput(trigger.at)} onChange={(e) => set({ at: fromLocalInput(e.target.value) ?? "" })} {...invalid("trigger.at")} />
        </Field>
      );
      break;
    case "every":
      fields = (
        <div className={styles.grid}>
          <Field label={t("trigger.everyMinutes")} htmlFor={id("minutes")}>
            <TextInput id={id("minutes")} type="number" min={1} step={1} value={num(trigger.minutes)} onChange={(e) => set({ minutes: numberOrNone(e.target.value) })} {...invalid("trigger.minutes")} />
          </Field>
          <Field label={t("trigger.startAt")} hint={t("trigger.startAtHint")} htmlFor={id("startAt")}>
            <TextInput id={id("startAt")} type="datetime-local" value={localInput(trigger.startAt)} onChange={(e) => set({ startAt: fromLocalInput(e.target.value) ?? undefined })} {...invalid("trigger.startAt")} />
          </Field>
        </div>
      );
      break;
    case "cron":
      fields = <CronFields trigger={trigger} onChange={onChange} invalid={invalid} />;
      break;
    case "rrule":
      fields = (
        <div className={styles.grid}>
          <Field label={t("trigger.rrule")} hint={t("trigger.rruleHint")} htmlFor={id("rrule")} wide>
            <TextInput id={id("rrule")} value={str(trigger.rrule)} spellCheck={false} onChange={(e) => set({ rrule: e.target.value })} {...invalid("trigger.rrule")} />
          </Field>
          <Field label={t("trigger.dtstart")} htmlFor={id("dtstart")}>
            <TextInput id={id("dtstart")} type="datetime-local" value={localInput(trigger.dtstart)} onChange={(e) => set({ dtstart: fromLocalInput(e.target.value) ?? undefined })} />
          </Field>
        </div>
      );
      break;
    case "calendar_relative": {
      const offset = typeof trigger.offsetMin === "number" ? trigger.offsetMin : 0;
      fields = (
        <>
          <div className={styles.grid}>
            <Field label={t("trigger.offset")} htmlFor={id("offsetMin")}>
              <TextInput id={id("offsetMin")} type="number" min={0} max={10080} value={String(Math.abs(offset))} onChange={(e) => set({ offsetMin: (offset < 0 ? -1 : 1) * Math.min(10080, Math.abs(Number(e.target.value) || 0)) })} {...invalid("trigger.offsetMin")} />
            </Field>
            <Field label={t("trigger.when")} htmlFor={id("when")}>
              <select id={id("when")} className={styles.select} value={offset < 0 ? "before" : "after"} onChange={(e) => set({ offsetMin: (e.target.value === "before" ? -1 : 1) * Math.abs(offset) })}>
                <option value="before">{t("trigger.before")}</option>
                <option value="after">{t("trigger.after")}</option>
              </select>
            </Field>
            <Field label={t("trigger.anchor")} htmlFor={id("anchor")}>
              <select id={id("anchor")} className={styles.select} value={trigger.anchor === "end" ? "end" : "start"} onChange={(e) => set({ anchor: e.target.value })}>
                <option value="start">{t("trigger.starts")}</option>
                <option value="end">{t("trigger.ends")}</option>
              </select>
            </Field>
          </div>
          {calendarFilter}
        </>
      );
      break;
    }
    case "calendar_change": {
      const on = Array.isArray(trigger.on) ? (trigger.on as string[]) : [];
      fields = (
        <>
          <Field label={t("trigger.onEvents")}>
            <div className={styles.chips} {...invalid("trigger.on")}>
              {(["created", "updated", "cancelled", "invited"] as const).map((kind) => (
                <button key={kind} type="button" aria-pressed={on.includes(kind)} className={cx(styles.dayChip, on.includes(kind) && styles.dayOn)} onClick={() => set({ on: on.includes(kind) ? on.filter((k) => k !== kind) : [...on, kind] })}>
                  {t(`trigger.calOn.${kind}`)}
                </button>
              ))}
            </div>
          </Field>
          {calendarFilter}
        </>
      );
      break;
    }
    case "email":
      fields = (
        <div className={styles.grid}>
          <Field label={t("trigger.provider")} htmlFor={id("provider")}>
            <select id={id("provider")} className={styles.select} value={trigger.provider === "microsoft" ? "microsoft" : "google"} onChange={(e) => set({ provider: e.target.value })}>
              <option value="google">Google</option>
              <option value="microsoft">Microsoft</option>
            </select>
          </Field>
          <Field label={t("trigger.from")} htmlFor={id("from")}>
            <TextInput id={id("from")} value={str(trigger.from)} onChange={(e) => set({ from: e.target.value || undefined })} />
          </Field>
          <Field label={t("trigger.subjectContains")} htmlFor={id("subjectContains")}>
            <TextInput id={id("subjectContains")} value={str(trigger.subjectContains)} placeholder={t("trigger.subjectPlaceholder")} onChange={(e) => set({ subjectContains: e.target.value || undefined })} />
          </Field>
          <Field label={t("trigger.query")} hint={t("trigger.queryHint")} htmlFor={id("query")}>
            <TextInput id={id("query")} value={str(trigger.query)} onChange={(e) => set({ query: e.target.value || undefined })} />
          </Field>
          <SwitchRow name="hasAttachment" label={t("trigger.hasAttachment")} checked={trigger.hasAttachment === true} onChange={(v) => set({ hasAttachment: v || undefined })} />
        </div>
      );
      break;
    case "todo":
      fields = (
        <Field label={t("trigger.todoOn")} htmlFor={id("on")}>
          <select id={id("on")} className={styles.select} value={str(trigger.on) || "overdue"} onChange={(e) => set({ on: e.target.value })}>
            {(["due", "overdue", "completed", "added"] as const).map((on) => (
              <option key={on} value={on}>
                {t(`trigger.todo.${on}`)}
              </option>
            ))}
          </select>
        </Field>
      );
      break;
    case "web_change":
      fields = (
        <div className={styles.grid}>
          <Field label={t("trigger.url")} htmlFor={id("url")} wide>
            <TextInput id={id("url")} type="url" value={str(trigger.url)} spellCheck={false} onChange={(e) => set({ url: e.target.value })} {...invalid("trigger.url")} />
          </Field>
          <Field label={t("trigger.contains")} htmlFor={id("contains")}>
            <TextInput id={id("contains")} value={str(trigger.contains)} placeholder={t("trigger.containsPlaceholder")} onChange={(e) => set({ contains: e.target.value || undefined })} />
          </Field>
          <Field label={t("trigger.priceBelow")} htmlFor={id("priceBelow")}>
            <TextInput id={id("priceBelow")} type="number" min={0} step={0.01} value={num(trigger.priceBelow)} onChange={(e) => set({ priceBelow: numberOrNone(e.target.value) })} {...invalid("trigger.priceBelow")} />
          </Field>
          <Field label={t("trigger.selector")} hint={t("trigger.selectorHint")} htmlFor={id("selector")}>
            <TextInput id={id("selector")} value={str(trigger.selector)} spellCheck={false} onChange={(e) => set({ selector: e.target.value || undefined })} />
          </Field>
          <Field label={t("trigger.checkEvery")} htmlFor={id("everyMin")}>
            <TextInput id={id("everyMin")} type="number" min={5} max={10080} value={num(trigger.everyMin)} onChange={(e) => set({ everyMin: numberOrNone(e.target.value) })} {...invalid("trigger.everyMin")} />
          </Field>
        </div>
      );
      break;
    case "webhook":
      fields = <p className={styles.hint}>{t("trigger.webhookAfterSave")}</p>;
      break;
    case "connection_event":
      fields = (
        <div className={styles.grid}>
          <Field label={t("trigger.connection")} htmlFor={id("connection")}>
            <select id={id("connection")} className={styles.select} value={str(trigger.connection) || "github"} onChange={(e) => set({ connection: e.target.value })}>
              {CONNECTIONS.map((c) => (
                <option key={c} value={c}>
                  {c}
                </option>
              ))}
            </select>
          </Field>
          <Field label={t("trigger.event")} hint={t("trigger.eventHint")} htmlFor={id("event")}>
            <TextInput id={id("event")} value={str(trigger.event)} spellCheck={false} onChange={(e) => set({ event: e.target.value })} {...invalid("trigger.event")} />
          </Field>
        </div>
      );
      break;
    case "location": {
      const place = obj(trigger.place);
      const setPlace = (patch: Json) => set({ place: { ...place, ...patch } });
      fields = (
        <>
          <Field label={t("trigger.locationOn")} htmlFor={id("on")}>
            <select id={id("on")} className={styles.select} value={trigger.on === "leave" ? "leave" : "arrive"} onChange={(e) => set({ on: e.target.value })}>
              <option value="arrive">{t("trigger.arrive")}</option>
              <option value="leave">{t("trigger.leave")}</option>
            </select>
          </Field>
          <div className={styles.grid}>
            <Field label={t("trigger.place")} htmlFor={id("place.name")} wide>
              <TextInput id={id("place.name")} value={str(place.name)} onChange={(e) => setPlace({ name: e.target.value })} {...invalid("trigger.place.name")} />
            </Field>
            <Field label={t("trigger.lat")} htmlFor={id("place.lat")}>
              <TextInput id={id("place.lat")} type="number" min={-90} max={90} step="any" value={num(place.lat)} onChange={(e) => setPlace({ lat: Number(e.target.value) })} {...invalid("trigger.place.lat")} />
            </Field>
            <Field label={t("trigger.lng")} htmlFor={id("place.lng")}>
              <TextInput id={id("place.lng")} type="number" min={-180} max={180} step="any" value={num(place.lng)} onChange={(e) => setPlace({ lng: Number(e.target.value) })} {...invalid("trigger.place.lng")} />
            </Field>
            <Field label={t("trigger.radius")} htmlFor={id("place.radiusM")}>
              <TextInput id={id("place.radiusM")} type="number" min={50} max={5000} value={num(place.radiusM)} onChange={(e) => setPlace({ radiusM: Number(e.target.value) })} {...invalid("trigger.place.radiusM")} />
            </Field>
          </div>
          <p className={styles.hint}>{t("trigger.locationHint")}</p>
        </>
      );
      break;
    }
    case "device":
      fields = (
        <Field label={t("trigger.deviceOn")} htmlFor={id("on")}>
          <select id={id("on")} className={styles.select} value={str(trigger.on) || "online"} onChange={(e) => set({ on: e.target.value })}>
            {(["online", "offline", "idle"] as const).map((on) => (
              <option key={on} value={on}>
                {t(`trigger.device.${on}`)}
              </option>
            ))}
          </select>
        </Field>
      );
      break;
    case "smart": {
      const source = obj(trigger.source);
      const kind = source.kind === "url" || source.kind === "connection" ? source.kind : "search";
      const setSource = (patch: Json) => set({ source: { ...source, ...patch } });
      fields = (
        <>
          <Field label={t("trigger.condition")} hint={t("trigger.conditionHint")} htmlFor={id("condition")}>
            <TextArea id={id("condition")} rows={2} value={str(trigger.condition)} placeholder={t("trigger.conditionPlaceholder")} onChange={(e) => set({ condition: e.target.value })} {...invalid("trigger.condition")} />
          </Field>
          <div className={styles.grid}>
            <Field label={t("trigger.source")} htmlFor={id("source.kind")}>
              <select id={id("source.kind")} className={styles.select} value={kind} onChange={(e) => set({ source: { kind: e.target.value } })}>
                {(["search", "url", "connection"] as const).map((k) => (
                  <option key={k} value={k}>
                    {t(`trigger.sourceKind.${k}`)}
                  </option>
                ))}
              </select>
            </Field>
            {kind === "search" && (
              <Field label={t("trigger.searchQuery")} htmlFor={id("source.query")}>
                <TextInput id={id("source.query")} value={str(source.query)} onChange={(e) => setSource({ query: e.target.value || undefined })} />
              </Field>
            )}
            {kind === "url" && (
              <Field label={t("trigger.url")} htmlFor={id("source.url")}>
                <TextInput id={id("source.url")} type="url" value={str(source.url)} onChange={(e) => setSource({ url: e.target.value || undefined })} {...invalid("trigger.source.url")} />
              </Field>
            )}
            {kind === "connection" && (
              <>
                <Field label={t("trigger.connection")} htmlFor={id("source.connection")}>
                  <select id={id("source.connection")} className={styles.select} value={str(source.connection) || "github"} onChange={(e) => setSource({ connection: e.target.value })}>
                    {CONNECTIONS.map((c) => (
                      <option key={c} value={c}>
                        {c}
                      </option>
                    ))}
                  </select>
                </Field>
                <Field label={t("trigger.path")} htmlFor={id("source.path")}>
                  <TextInput id={id("source.path")} value={str(source.path)} onChange={(e) => setSource({ path: e.target.value || undefined })} />
                </Field>
              </>
            )}
            <Field label={t("trigger.checkEvery")} htmlFor={id("everyMin")}>
              <TextInput id={id("everyMin")} type="number" min={5} max={10080} value={num(trigger.everyMin)} onChange={(e) => set({ everyMin: numberOrNone(e.target.value) })} {...invalid("trigger.everyMin")} />
            </Field>
          </div>
        </>
      );
      break;
    }
  }

  return (
    <div className={styles.trigger} data-trigger-type={type}>
      <Field label={t("trigger.type")} htmlFor={id("type")}>
        <select id={id("type")} className={styles.select} value={type} onChange={(e) => onChange(defaultTrigger(e.target.value as TriggerType))} data-trigger-picker>
          <optgroup label={t("trigger.groupTime")}>
            {SCHEDULE_TRIGGER_TYPES.map((k) => (
              <option key={k} value={k}>
                {t(`trigger.types.${k}`)}
              </option>
            ))}
          </optgroup>
          <optgroup label={t("trigger.groupEvent")}>
            {EVENT_TYPES.map((k) => (
              <option key={k} value={k}>
                {t(`trigger.types.${k}`)}
              </option>
            ))}
          </optgroup>
        </select>
      </Field>
      {fields}
      {type !== "at" && (
        <>
          <SwitchRow name="activeHours" label={t("trigger.activeHours")} hint={t("trigger.activeHoursHint")} checked={activeHours !== null} onChange={(on) => set({ activeHours: on ? { start: "09:00", end: "18:00" } : undefined })} />
          {activeHours && (
            <div className={styles.grid}>
              <Field label={t("trigger.starts")} htmlFor={id("activeHours.start")}>
                <TextInput id={id("activeHours.start")} type="time" value={str(activeHours.start)} onChange={(e) => set({ activeHours: { ...activeHours, start: e.target.value } })} {...invalid("trigger.activeHours.start")} />
              </Field>
              <Field label={t("trigger.ends")} htmlFor={id("activeHours.end")}>
                <TextInput id={id("activeHours.end")} type="time" value={str(activeHours.end)} onChange={(e) => set({ activeHours: { ...activeHours, end: e.target.value } })} {...invalid("trigger.activeHours.end")} />
              </Field>
            </div>
          )}
        </>
      )}
    </div>
  );
}

function CronFields({ trigger, onChange, invalid }: { trigger: Trigger; onChange: (t: Trigger) => void; invalid: Invalid }) {
  const t = useTranslations("app.time.automations");
  const text = str(trigger.cron);
  // The choice lives here so that "custom" stays chosen while its text still reads as a preset.
  const [choice, setChoice] = useState<CronChoice>(() => readCron(text));
  if (writeCron(choice) !== text && choice.preset !== "custom") setChoice(readCron(text));
  const update = (next: CronChoice) => {
    setChoice(next);
    onChange({ ...trigger, cron: writeCron(next) });
  };
  const id = (name: string) => fieldId(`trigger.${name}`);
  const timeValue = `${pad(choice.hour)}:${pad(choice.minute)}`;
  const dayNames = useMemo(() => {
    const format = new Intl.DateTimeFormat(undefined, { weekday: "short" });
    return WEEK.map((d) => ({ d, name: format.format(new Date(2026, 0, 4 + d)) }));
  }, []);
  const zone = str(trigger.tz) || null;
  const zoneList = useMemo(() => zones(zone), [zone]);
  const zoneId = useId();
  const presets: Preset[] = ["daily", "weekdays", "weekly", "monthly", "hourly", "custom"];

  return (
    <div className={styles.grid}>
      <Field label={t("trigger.repeat")} htmlFor={choice.preset === "custom" ? id("preset") : id("cron")}>
        <select id={choice.preset === "custom" ? id("preset") : id("cron")} className={styles.select} value={choice.preset} onChange={(e) => update({ ...choice, preset: e.target.value as Preset, text })} {...(choice.preset === "custom" ? {} : invalid("trigger.cron"))} data-cron-preset>
          {presets.map((p) => (
            <option key={p} value={p}>
              {t(`trigger.presets.${p}`)}
            </option>
          ))}
        </select>
      </Field>
      {choice.preset === "hourly" && (
        <Field label={t("trigger.minuteOfHour")} htmlFor={id("minute")}>
          <TextInput id={id("minute")} type="number" min={0} max={59} value={String(choice.minute)} onChange={(e) => update({ ...choice, minute: Math.min(59, Math.max(0, Math.floor(Number(e.target.value) || 0))) })} />
        </Field>
      )}
      {["daily", "weekdays", "weekly", "monthly"].includes(choice.preset) && (
        <Field label={t("trigger.time")} htmlFor={id("time")}>
          <TextInput
            id={id("time")}
            type="time"
            value={timeValue}
            onChange={(e) => {
              const [h, m] = e.target.value.split(":").map(Number);
              if (Number.isInteger(h) && Number.isInteger(m)) update({ ...choice, hour: h as number, minute: m as number });
            }}
          />
        </Field>
      )}
      {choice.preset === "monthly" && (
        <Field label={t("trigger.dayOfMonth")} htmlFor={id("dayOfMonth")}>
          <TextInput id={id("dayOfMonth")} type="number" min={1} max={31} value={String(choice.dayOfMonth)} onChange={(e) => update({ ...choice, dayOfMonth: Math.min(31, Math.max(1, Math.floor(Number(e.target.value) || 1))) })} />
        </Field>
      )}
      {choice.preset === "weekly" && (
        <Field label={t("trigger.onDays")} wide>
          <div className={styles.chips}>
            {dayNames.map(({ d, name }) => {
              const on = choice.days.includes(d);
              return (
                <button
                  key={d}
                  type="button"
                  aria-pressed={on}
                  className={cx(styles.dayChip, on && styles.dayOn)}
                  // The last day chosen stays chosen.
                  onClick={() => update({ ...choice, days: on ? (choice.days.length > 1 ? choice.days.filter((x) => x !== d) : choice.days) : [...choice.days, d].sort((a, b) => a - b) })}
                >
                  {name}
                </button>
              );
            })}
          </div>
        </Field>
      )}
      {choice.preset === "custom" && (
        <Field label={t("trigger.cron")} hint={t("trigger.cronHint")} htmlFor={id("cron")}>
          <TextInput id={id("cron")} value={text} spellCheck={false} placeholder="0 9 * * 1-5" onChange={(e) => update({ ...choice, text: e.target.value })} {...invalid("trigger.cron")} />
        </Field>
      )}
      <Field label={t("trigger.tz")} htmlFor={zoneId}>
        <select id={zoneId} className={styles.select} value={zone ?? ""} onChange={(e) => onChange({ ...trigger, tz: e.target.value || undefined })}>
          <option value="">—</option>
          {zoneList.map((z) => (
            <option key={z} value={z}>
              {z}
            </option>
          ))}
        </select>
      </Field>
    </div>
  );
}

type PreviewState = { kind: "idle" } | { kind: "invalid" } | { kind: "times"; times: number[] } | { kind: "matches"; items: Json[] } | { kind: "none" } | { kind: "error"; text: string };

/** When the trigger would run: asked of the service half a second after the last change. */
function Preview({ trigger, previewAs }: { trigger: Trigger; previewAs: "draft" | "saved" }) {
  const t = useTranslations("app.time.automations");
  const { client } = useApp();
  const [answered, setAnswered] = useState<{ key: string; state: PreviewState } | null>(null);
  const key = JSON.stringify(trigger);
  const valid = useMemo(() => triggerValid(JSON.parse(key) as Trigger), [key]);
  useEffect(() => {
    if (!valid) return;
    const current = JSON.parse(key) as Trigger;
    let live = true;
    const show = (state: PreviewState) => live && setAnswered({ key, state });
    const timer = setTimeout(() => {
      client.time.testAutomation(previewAs, current).then(
        (answer) => {
          const a = obj(answer);
          const nextRuns = Array.isArray(a.nextRuns) ? a.nextRuns.map((x) => Date.parse(String(x))).filter(Number.isFinite) : [];
          if (nextRuns.length) return show({ kind: "times", times: nextRuns });
          if (isScheduleTrigger(current.type)) {
            const local = nextOccurrences(current, Date.now(), 5).map((d) => d.getTime());
            return show(local.length ? { kind: "times", times: local } : { kind: "none" });
          }
          const matches = Array.isArray(a.matches) ? a.matches.map(obj) : [];
          if (matches.length) return show({ kind: "matches", items: matches });
          if (typeof a.error === "string" && a.error) return show({ kind: "error", text: a.error });
          show({ kind: "none" });
        },
        (err: unknown) => show({ kind: "error", text: errorMessage(err) }),
      );
    }, PREVIEW_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [key, valid, client, previewAs]);
  // An answer about an earlier trigger is not shown.
  const state: PreviewState = !valid ? { kind: "invalid" } : answered?.key === key ? answered.state : { kind: "idle" };

  const zone = str(trigger.tz) || null;
  let body: ReactNode = null;
  if (state.kind === "invalid") body = <p className={styles.hint}>{t("previewInvalid")}</p>;
  else if (state.kind === "none") body = <p className={styles.hint}>{t("previewNone")}</p>;
  else if (state.kind === "error") body = <p className={styles.problem}>{state.text}</p>;
  else if (state.kind === "times")
    body = (
      <>
        <span className={styles.label}>{t("nextRuns")}</span>
        <ol className={styles.previewList}>
          {state.times.map((ms) => (
            <li key={ms}>{whenText(ms, zone)}</li>
          ))}
        </ol>
      </>
    );
  else if (state.kind === "matches")
    body = (
      <>
        <span className={styles.label}>{t("wouldMatch")}</span>
        <ul className={styles.previewList}>
          {state.items.map((m, i) => {
            const at = Date.parse(str(m.at));
            return (
              <li key={i}>
                {str(m.title) || str(m.subject) || str(m.name)}
                {Number.isFinite(at) ? ` · ${whenText(at, null)}` : ""}
              </li>
            );
          })}
        </ul>
      </>
    );
  return (
    <div className={styles.preview} data-preview={state.kind} aria-live="polite">
      {body}
    </div>
  );
}
