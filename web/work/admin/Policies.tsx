// Tool policies per scope: the organisation, four roles and each teammate, with who changed them
// and when. A scope's form keeps its edits while another scope is looked at; saving sends the
// rules with unset fields left out, and a teammate's browser lists through its own update.

import { useId, useMemo, useState } from "react";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { TextInput } from "../../kit/controls";
import { cx } from "../../kit/cx";
import { AppIcon } from "../../kit/icons/app";
import { useAsync, useBusy } from "../async";
import { useWork } from "../context";
import { workRelativeTime } from "../format";
import { WorkAvatar, WorkBadge, WorkButton, WorkField, WorkLoader, WorkSection } from "../kit";
import { DEFAULT_ORG_MODE, EMPTY_POLICY, MODES, TTL_HOURS, addPattern, isMode, modeAllowed, policyForm, policyRules, sameList, type Mode, type PatternKind, type PolicyForm } from "./governance";
import styles from "./admin.module.css";

type Rec = Record<string, unknown>;
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);
const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

interface Scope {
  key: string;
  scope: "org" | "role" | "agent";
  scopeId: string | null;
  name: string;
}
interface Saved {
  rules: Rec;
  updatedAt: string;
  updatedBy: string;
}
interface Draft extends PolicyForm {
  allow: readonly string[];
  block: readonly string[];
}
interface Loaded {
  policies: Map<string, Saved>;
  agents: Rec[];
}

const ROLES = ["admin", "member", "guest", "viewer"] as const;
const keyOf = (scope: string, scopeId: string | null) => `${scope}:${scopeId ?? ""}`;

export default function Policies() {
  const { client } = useWork();
  const load = useAsync<Loaded>(
    () =>
      Promise.all([client.work.policies(), client.work.agents()]).then(([p, a]) => ({
        policies: new Map(list(p).map((x) => [keyOf(str(x.scope), str(x.scopeId) || null), { rules: isPlainObject(x.rules) ? x.rules : {}, updatedAt: str(x.updatedAt), updatedBy: str(x.updatedBy) }])),
        agents: list(a).filter((x) => x.stage !== "retired" && str(x.id)),
      })),
    [client],
  );
  return <WorkLoader load={load}>{(data) => <PolicyEditor data={data} onSaved={(key, saved, agent) => load.setData((old) => ({ policies: new Map(old!.policies).set(key, saved), agents: agent ? old!.agents.map((a) => (a.id === agent.id ? agent : a)) : old!.agents }))} />}</WorkLoader>;
}

function PolicyEditor({ data, onSaved }: { data: Loaded; onSaved: (key: string, saved: Saved, agent?: Rec) => void }) {
  const t = useTranslations("app.work.admin.policies");
  const { client, toast } = useWork();
  const scopes = useMemo<Scope[]>(
    () => [
      { key: keyOf("org", null), scope: "org", scopeId: null, name: t("scopes.org") },
      ...ROLES.map((r): Scope => ({ key: keyOf("role", r), scope: "role", scopeId: r, name: t(`scopes.roles.${r}`) })),
      ...data.agents.map((a): Scope => ({ key: keyOf("agent", str(a.id)), scope: "agent", scopeId: str(a.id), name: str(a.name) })),
    ],
    [data.agents, t],
  );
  const [current, setCurrent] = useState(scopes[0]!.key);
  // Edits by scope: looking at another scope keeps them.
  const [drafts, setDrafts] = useState<Record<string, Draft>>({});
  const busy = useBusy();
  const scope = scopes.find((s) => s.key === current) ?? scopes[0]!;
  const agent = scope.scope === "agent" ? data.agents.find((a) => a.id === scope.scopeId) : undefined;
  const domains = (which: "allow" | "deny") => strings(isPlainObject(agent?.browserDomains) ? agent.browserDomains[which] : []);
  const savedForm = (key: string): Draft => ({ ...(data.policies.has(key) ? policyForm(data.policies.get(key)!.rules) : EMPTY_POLICY), allow: key === scope.key ? domains("allow") : [], block: key === scope.key ? domains("deny") : [] });
  const draft = drafts[scope.key] ?? savedForm(scope.key);
  const edit = (change: Partial<Draft>) => setDrafts((d) => ({ ...d, [scope.key]: { ...draft, ...change } }));
  const orgRules = data.policies.get(keyOf("org", null))?.rules;
  const orgMode: Mode = (scope.scope === "org" ? null : isMode(orgRules?.mode) ? orgRules.mode : null) ?? DEFAULT_ORG_MODE;
  const saved = data.policies.get(scope.key);

  const save = () =>
    void busy.run(
      "save",
      async () => {
        const answer = await client.work.savePolicy({ scope: scope.scope, scopeId: scope.scopeId, rules: policyRules(draft, scope.scope === "agent") });
        const a = isPlainObject(answer) ? answer : {};
        const next: Saved = { rules: isPlainObject(a.rules) ? a.rules : policyRules(draft, scope.scope === "agent"), updatedAt: str(a.updatedAt) || new Date().toISOString(), updatedBy: str(a.updatedBy) };
        let updated: Rec | undefined;
        if (agent && (!sameList(draft.allow, domains("allow")) || !sameList(draft.block, domains("deny")))) {
          const answered = await client.work.updateAgent(str(agent.id), { browserDomains: { allow: [...draft.allow], deny: [...draft.block] } });
          updated = isPlainObject(answered) ? answered : { ...agent, browserDomains: { allow: [...draft.allow], deny: [...draft.block] } };
        }
        onSaved(scope.key, next, updated);
        // The saved form is what the service now holds.
        setDrafts((d) => {
          const rest = { ...d };
          delete rest[scope.key];
          return rest;
        });
        toast(t("saved", { scope: scope.name }), "success");
      },
      (message) => void toast(message, "error"),
    );

  return (
    <div className={styles.policyLayout}>
      <nav aria-label={t("scopesLabel")} className={styles.scopeNav}>
        <ul className={styles.scopeList}>
          {scopes.map((s) => {
            const own = data.policies.get(s.key);
            return (
              <li key={s.key}>
                <button type="button" className={cx(styles.scopeButton, s.key === scope.key && styles.current)} aria-current={s.key === scope.key ? "true" : undefined} onClick={() => setCurrent(s.key)} data-scope={s.key}>
                  {s.scope === "agent" ? <WorkAvatar name={s.name} agent size="sm" /> : <AppIcon name={s.scope === "org" ? "shield" : "people"} size={16} />}
                  <span className={styles.stack}>
                    <span>{s.name}</span>
                    <span className={styles.muted}>{s.scope === "org" ? t("scopes.orgSub") : own ? t("changed", { when: workRelativeTime(own.updatedAt) }) : t("inherits")}</span>
                  </span>
                  {drafts[s.key] && <span className={styles.dot} aria-hidden="true" />}
                </button>
              </li>
            );
          })}
        </ul>
      </nav>
      <WorkSection
        title={t("policyFor", { scope: scope.name })}
        sub={saved ? t("changedBy", { who: saved.updatedBy || "?", when: workRelativeTime(saved.updatedAt) }) : scope.scope === "org" ? t("defaults") : t("inheritsOrg")}
        actions={
          <WorkButton kind="primary" busy={busy.busy === "save"} onClick={save}>
            {t("save")}
          </WorkButton>
        }
      >
        <div className={styles.form} data-policy={scope.key}>
          <fieldset className={styles.fieldset}>
            <legend className={styles.fieldTitle}>{t("mode.title")}</legend>
            <p className={styles.muted}>{scope.scope === "org" ? t("mode.subOrg") : t("mode.subScope", { mode: t(`mode.options.${orgMode}.label`) })}</p>
            <div className={styles.modeGrid}>
              {MODES.map((m) => {
                const shownMode = draft.mode ?? (scope.scope === "org" ? DEFAULT_ORG_MODE : null);
                const tooLoose = scope.scope !== "org" && !modeAllowed(orgMode, m);
                return (
                  <label key={m} className={cx(styles.modeCard, shownMode === m && styles.modeChosen, tooLoose && styles.modeOff)} data-mode={m}>
                    <input type="radio" name={`mode-${scope.key}`} value={m} checked={shownMode === m} disabled={tooLoose} onChange={() => edit({ mode: m })} />
                    <span className={styles.stack}>
                      <span className={styles.fieldTitle}>{t(`mode.options.${m}.label`)}</span>
                      <span className={styles.muted}>{tooLoose ? t("mode.tooLoose") : t(`mode.options.${m}.desc`)}</span>
                    </span>
                  </label>
                );
              })}
            </div>
            {scope.scope !== "org" && draft.mode && (
              <div>
                <WorkButton size="sm" kind="ghost" onClick={() => edit({ mode: null })}>
                  {t("mode.useOrg")}
                </WorkButton>
              </div>
            )}
          </fieldset>
          <PatternList kind="tool" title={t("deny.title")} sub={t("deny.sub")} items={draft.deny} onChange={(deny) => edit({ deny })} name="deny" />
          <PatternList kind="tool" title={t("approve.title")} sub={t("approve.sub")} items={draft.approve} onChange={(approve) => edit({ approve })} name="approve" />
          {scope.scope === "agent" && <PatternList kind="toolAllow" title={t("tools.title")} sub={t("tools.sub")} items={draft.tools} onChange={(tools) => edit({ tools })} name="tools" />}
          <ChoiceField
            label={t("maxRisk.title")}
            help={t("maxRisk.sub")}
            value={draft.maxScore === null ? "" : String(draft.maxScore)}
            options={[["", t("maxRisk.none")], ["0", t("maxRisk.readOnly")], ["1", t("maxRisk.low")], ["2", t("maxRisk.medium")], ["3", t("maxRisk.high")]]}
            onChange={(v) => edit({ maxScore: v === "" ? null : Number(v) })}
            name="maxScore"
          />
          <ChoiceField
            label={t("ttl.title")}
            help={t("ttl.sub")}
            value={draft.approvalTtlHours === null ? "" : String(draft.approvalTtlHours)}
            options={[["", scope.scope === "org" ? t("ttl.default") : t("ttl.inherit")], ...TTL_HOURS.map((h): [string, string] => [String(h), t(h === 4 ? "ttl.h4" : h === 24 ? "ttl.h24" : h === 72 ? "ttl.d3" : "ttl.w1")])]}
            onChange={(v) => edit({ approvalTtlHours: v === "" ? null : Number(v) })}
            name="ttl"
          />
          {scope.scope === "agent" && (
            <>
              <PatternList kind="domain" title={t("browser.allowTitle")} sub={t("browser.allowSub")} items={draft.allow} onChange={(allow) => edit({ allow })} name="allow" />
              <PatternList kind="domain" title={t("browser.denyTitle")} items={draft.block} onChange={(block) => edit({ block })} name="block" />
            </>
          )}
        </div>
      </WorkSection>
    </div>
  );
}

function ChoiceField({ label, help, value, options, onChange, name }: { label: string; help: string; value: string; options: [string, string][]; onChange: (v: string) => void; name: string }) {
  const id = useId();
  return (
    <WorkField label={label} help={help} htmlFor={id}>
      <select id={id} className={styles.select} value={value} onChange={(e) => onChange(e.target.value)} data-choice={name}>
        {options.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
    </WorkField>
  );
}

const ERROR_KEYS: Record<PatternKind, string> = { tool: "validate.tool", toolAllow: "validate.toolAllow", domain: "validate.domain" };

function PatternList({ kind, title, sub, items, onChange, name }: { kind: PatternKind; title: string; sub?: string; items: readonly string[]; onChange: (items: readonly string[]) => void; name: string }) {
  const t = useTranslations("app.work.admin.policies");
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);
  const id = useId();
  const add = () => {
    const next = addPattern(kind, items, typed);
    if (!next) return;
    if ("error" in next) {
      setError(t(ERROR_KEYS[next.error], { value: typed.trim() }));
      return;
    }
    setError(null);
    setTyped("");
    if (next.list !== items) onChange(next.list);
  };
  return (
    <div className={styles.stack} data-patterns={name}>
      <WorkField label={title} help={sub} error={error} htmlFor={id}>
        <div className={styles.addRow}>
          <TextInput
            id={id}
            value={typed}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => {
              setTyped(e.target.value);
              setError(null);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                add();
              }
            }}
          />
          <WorkButton onClick={add}>{t("add")}</WorkButton>
        </div>
      </WorkField>
      {items.length > 0 && (
        <ul className={styles.tags}>
          {items.map((p) => (
            <li key={p} data-pattern={p}>
              <WorkBadge>
                <span className={styles.code}>{p}</span>
                <button type="button" className={styles.tagRemove} aria-label={t("removeItem", { item: p })} onClick={() => onChange(items.filter((x) => x !== p))}>
                  <AppIcon name="x" size={12} />
                </button>
              </WorkBadge>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
