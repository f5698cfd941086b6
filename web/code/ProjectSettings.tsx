// The project's own settings on its overview: which coding agents it lets work and its default
// agent and model, its folders, and removing it.

import { useEffect, useState } from "react";
import { useTranslations } from "../core/i18n/provider";
import { isPlainObject } from "../core/guards";
import { useRouter } from "../core/router/router";
import { useApp } from "../core/session/context";
import { Button } from "../kit/Button";
import { TextInput, Toggle } from "../kit/controls";
import { agentName, CODING_AGENTS, OWN_AGENT_ID } from "./agents";
import { isAgentAllowed, setAgentAllowed } from "./agentsModel";
import { bridgeErrorText } from "./errors";
import { useFactory } from "./FactoryProvider";
import { LossDialog, type LossRequest } from "./LossDialog";
import type { Project } from "./model";
import { useInstalledAgents } from "./useAgentsApi";
import { FAILURE_TOAST_MS } from "./useRunner";
import styles from "./code.module.css";

interface Model {
  id: string;
  name: string;
  agent: string | null;
}

const modelsOf = (answer: unknown): Model[] =>
  (isPlainObject(answer) && Array.isArray(answer.models) ? answer.models : []).flatMap((m): Model[] =>
    isPlainObject(m) && typeof m.id === "string" ? [{ id: m.id, name: typeof m.name === "string" ? m.name : m.id, agent: typeof m.agent === "string" ? m.agent : null }] : [],
  );

export function ProjectSettings({ project }: { project: Project }) {
  const t = useTranslations("app.code.project");
  const { fx, patchProject, addRepoPath, removeRepo, refresh } = useFactory();
  const { toast } = useApp();
  const router = useRouter();
  const [models, setModels] = useState<Model[]>([]);
  const [path, setPath] = useState("");
  const [loss, setLoss] = useState<LossRequest | null>(null);
  const installed = useInstalledAgents() ?? [];
  const policy = project.agentPolicy;
  const defaultAgent = policy.defaultAgent ?? OWN_AGENT_ID;

  useEffect(() => {
    let live = true;
    fx.coding.models().then(
      (a) => live && setModels(modelsOf(a)),
      () => live && setModels([]),
    );
    return () => {
      live = false;
    };
  }, [fx]);

  const attempt = async (failed: string, work: () => Promise<unknown>) => {
    try {
      await work();
    } catch (err) {
      toast(bridgeErrorText(err, failed), "error", { ms: FAILURE_TOAST_MS });
    }
  };
  const savePolicy = (next: Project["agentPolicy"]) => attempt(t("saveFailed"), () => patchProject(project.id, { agentPolicy: next }));
  const agents = [OWN_AGENT_ID, ...CODING_AGENTS.filter((a) => a !== OWN_AGENT_ID && installed.includes(a))];
  const agentModels = models.filter((m) => m.agent === null || m.agent === defaultAgent);

  return (
    <section className={styles.card} aria-labelledby="project-title" data-project-settings>
      <h2 id="project-title" className={styles.cardTitle}>
        {t("title")}
      </h2>
      <ul className={styles.recent}>
        {agents
          .filter((a) => a !== OWN_AGENT_ID)
          .map((a) => (
            <li key={a} className={styles.meterHead} data-allow={a}>
              <span>{agentName(a)}</span>
              <span className={styles.spacer} />
              <Toggle checked={isAgentAllowed(policy.allow, a)} onChange={(on) => void savePolicy(setAgentAllowed(policy, a, on))} label={t("allowHere", { agent: agentName(a) })} />
            </li>
          ))}
      </ul>
      <div className={styles.runActions}>
        <label className={styles.field}>
          <span>{t("defaultAgent")}</span>
          <select className={styles.select} value={defaultAgent} onChange={(e) => void savePolicy({ ...policy, defaultAgent: e.target.value })} data-default-agent>
            {agents
              .filter((a) => isAgentAllowed(policy.allow, a) || a === OWN_AGENT_ID)
              .map((a) => (
                <option key={a} value={a}>
                  {agentName(a)}
                </option>
              ))}
          </select>
        </label>
        {agentModels.length > 0 && (
          <label className={styles.field}>
            <span>{t("model")}</span>
            <select className={styles.select} value={policy.defaultModel ?? ""} onChange={(e) => void savePolicy({ ...policy, defaultModel: e.target.value || null })} data-default-model>
              <option value="">{t("agentsDefault")}</option>
              {agentModels.map((m) => (
                <option key={m.id} value={m.id}>
                  {m.name}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      <h3 className={styles.subTitle}>{t("folders")}</h3>
      <ul className={styles.recent}>
        {project.repos.map((r) => (
          <li key={r.id} className={styles.meterHead} data-folder={r.path}>
            <span className={styles.filePath}>{r.path}</span>
            <span className={styles.spacer} />
            <Button
              size="sm"
              variant="quiet"
              onClick={() =>
                setLoss({ title: t("removeFolderTitle"), items: [r.path], confirmLabel: t("removeFolder"), run: () => attempt(t("removeFailed"), () => removeRepo(project.id, r.id)) })
              }
            >
              {t("removeFolder")}
            </Button>
          </li>
        ))}
      </ul>
      <form
        className={styles.addRow}
        onSubmit={(e) => {
          e.preventDefault();
          void attempt(t("addFailed"), async () => {
            await addRepoPath(project.id, path.trim());
            setPath("");
          });
        }}
      >
        <TextInput value={path} onChange={(e) => setPath(e.target.value)} placeholder={t("folderPath")} aria-label={t("folderPath")} />
        <Button type="submit" disabled={!path.trim()}>
          {t("addFolder")}
        </Button>
      </form>
      <div>
        <Button
          variant="danger"
          size="sm"
          onClick={() =>
            setLoss({
              title: t("removeProjectTitle"),
              items: [t("projectItem", { name: project.name })],
              confirmLabel: t("removeProject"),
              run: () =>
                attempt(t("removeFailed"), async () => {
                  await fx.projects.remove(project.id);
                  await refresh();
                  router.push("/app");
                }),
            })
          }
          data-remove-project
        >
          {t("removeProject")}
        </Button>
      </div>
      <LossDialog request={loss} onClose={() => setLoss(null)} />
    </section>
  );
}
