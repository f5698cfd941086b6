// What the overview keeps for a project besides its agents and folders: its memory (what its
// agents should know), its approval rules (commands an agent may run without asking) and the
// scripts of its own file.

import { useEffect, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { isPlainObject } from "../core/guards";
import { useApp } from "../core/session/context";
import { Button } from "../kit/Button";
import { TextArea, TextInput } from "../kit/controls";
import { ErrorNotice } from "../kit/states";
import { agentName, CODING_AGENTS, OWN_AGENT_ID } from "./agents";
import { isAgentAllowed } from "./agentsModel";
import { bridgeErrorText } from "./errors";
import { useFactory } from "./FactoryProvider";
import type { Project } from "./model";
import { FAILURE_TOAST_MS } from "./useRunner";
import styles from "./code.module.css";

export const MAX_PATTERN = 300;

interface Rule {
  id: string;
  agent: string;
  pattern: string;
}

const rulesOf = (a: unknown): Rule[] =>
  (isPlainObject(a) && Array.isArray(a.rules) ? a.rules : []).flatMap((r): Rule[] =>
    isPlainObject(r) && typeof r.id === "string" && typeof r.agent === "string" && typeof r.pattern === "string" ? [{ id: r.id, agent: r.agent, pattern: r.pattern }] : [],
  );

/** Loads with `read` when the project changes; `tries` reads again. */
function useLoaded<T>(read: () => Promise<T>, deps: readonly unknown[]) {
  const [state, setState] = useState<{ data: T | null; err: unknown }>({ data: null, err: null });
  const [tries, setTries] = useState(0);
  useEffect(() => {
    let live = true;
    read().then(
      (data) => live && setState({ data, err: null }),
      (err: unknown) => live && setState({ data: null, err }),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, tries]);
  return { ...state, set: (data: T) => setState({ data, err: null }), retry: () => setTries((n) => n + 1) };
}

export function ProjectMemory({ project }: { project: Project }) {
  const t = useTranslations("app.code.project");
  const { fx } = useFactory();
  const { toast } = useApp();
  const memory = useLoaded(async () => {
    const a = await fx.projects.memory(project.id);
    return { text: isPlainObject(a) && typeof a.text === "string" ? a.text : "", version: isPlainObject(a) && typeof a.version === "number" ? a.version : null };
  }, [fx, project.id]);
  // The text being edited stays the user's until saved: a failed save keeps it.
  const [draft, setDraft] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const save = async () => {
    if (draft === null || !memory.data) return;
    setSaving(true);
    try {
      const a = await fx.projects.putMemory(project.id, draft, memory.data.version);
      memory.set({ text: draft, version: isPlainObject(a) && typeof a.version === "number" ? a.version : memory.data.version });
      setDraft(null);
      toast(t("memorySaved"), "success");
    } catch (err) {
      toast(bridgeErrorText(err, t("memoryFailed")), "error", { ms: FAILURE_TOAST_MS });
    } finally {
      setSaving(false);
    }
  };
  return (
    <section className={styles.card} aria-labelledby="memory-title" data-project-memory>
      <h2 id="memory-title" className={styles.cardTitle}>
        {t("memory")}
      </h2>
      {memory.err !== null ? (
        <ErrorNotice text={t("memoryLoadFailed")} onRetry={memory.retry} />
      ) : (
        <>
          <TextArea
            rows={4}
            value={draft ?? memory.data?.text ?? ""}
            disabled={!memory.data}
            onChange={(e) => setDraft(e.target.value)}
            placeholder={t("memoryPlaceholder")}
            aria-label={t("memory")}
            data-memory-text
          />
          <div className={styles.syncRow}>
            <span className={styles.spacer} />
            <Button size="sm" variant="primary" disabled={draft === null || saving} onClick={() => void save()} data-memory-save>
              {t("save")}
            </Button>
          </div>
        </>
      )}
    </section>
  );
}

export function ProjectApprovals({ project }: { project: Project }) {
  const t = useTranslations("app.code.project");
  const { fx } = useFactory();
  const { toast } = useApp();
  const rules = useLoaded(async () => rulesOf(await fx.projects.approvals(project.id)), [fx, project.id]);
  const agents = CODING_AGENTS.filter((a) => a !== OWN_AGENT_ID && isAgentAllowed(project.agentPolicy.allow, a));
  const [agent, setAgent] = useState(agents[0] ?? "");
  const [pattern, setPattern] = useState("");
  const failed = (err: unknown) => toast(bridgeErrorText(err, t("ruleFailed")), "error", { ms: FAILURE_TOAST_MS });
  const add = async () => {
    const text = pattern.trim();
    if (!text || !agent) return;
    try {
      await fx.projects.addApproval(project.id, { agent, kind: "command", pattern: text, pathScope: null });
      setPattern("");
      rules.retry();
    } catch (err) {
      failed(err);
    }
  };
  const remove = async (rule: Rule) => {
    try {
      await fx.projects.removeApproval(project.id, rule.id);
      rules.retry();
    } catch (err) {
      failed(err);
    }
  };
  return (
    <section className={styles.card} aria-labelledby="approvals-title" data-project-approvals>
      <h2 id="approvals-title" className={styles.cardTitle}>
        {t("approvals")}
      </h2>
      {rules.err !== null && <ErrorNotice text={t("rulesLoadFailed")} onRetry={rules.retry} />}
      {rules.data && rules.data.length === 0 && <p className={styles.muted}>{t("noRules")}</p>}
      <ul className={styles.recent}>
        {(rules.data ?? []).map((r) => (
          <li key={r.id} className={styles.meterHead} data-rule={r.pattern}>
            <span>{agentName(r.agent)}</span>
            <code className={styles.filePath}>{r.pattern}</code>
            <Button size="sm" variant="quiet" onClick={() => void remove(r)} data-rule-remove>
              {t("removeRule")}
            </Button>
          </li>
        ))}
      </ul>
      {agents.length > 0 && (
        <form
          className={styles.syncRow}
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <select className={styles.select} value={agent} onChange={(e) => setAgent(e.target.value)} aria-label={t("ruleAgent")}>
            {agents.map((a) => (
              <option key={a} value={a}>
                {agentName(a)}
              </option>
            ))}
          </select>
          <TextInput value={pattern} maxLength={MAX_PATTERN} onChange={(e) => setPattern(e.target.value)} placeholder={t("rulePattern")} aria-label={t("rulePattern")} data-rule-pattern />
          <Button size="sm" type="submit" disabled={!pattern.trim()} data-rule-add>
            {t("addRule")}
          </Button>
        </form>
      )}
    </section>
  );
}

export function ProjectScripts({ project, repoId }: { project: Project; repoId: string | null }) {
  const t = useTranslations("app.code.project");
  const { fx, computer } = useFactory();
  const repo = project.repos.find((r) => r.id === repoId) ?? project.repos[0] ?? null;
  const cloud = project.computerId === "cloud";
  const scripts = useLoaded(async () => {
    if (!repo || (!cloud && !computer)) return [];
    const a = await fx.opOn(cloud, "projects.quarn_json", { path: repo.path });
    return isPlainObject(a) && isPlainObject(a.scripts) ? Object.keys(a.scripts) : [];
  }, [fx, repo?.path, cloud, computer]);
  if (!scripts.data?.length && scripts.err === null) return null;
  return (
    <section className={styles.card} aria-labelledby="scripts-title" data-project-scripts>
      <h2 id="scripts-title" className={styles.cardTitle}>
        {t("scripts")}
      </h2>
      {scripts.err !== null ? (
        <ErrorNotice text={t("scriptsFailed")} onRetry={scripts.retry} />
      ) : (
        <ul className={styles.recent}>
          {scripts.data!.map((name) => (
            <li key={name} data-script={name}>
              <code>{name}</code>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
