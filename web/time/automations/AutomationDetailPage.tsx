// /app/automations/:id: one automation with its actions and run history, its edit dialog, and
// (for the id "new") the page that creates one, from an example or from scratch.

import { useEffect, useRef, useState, type FormEvent } from "react";
import { errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { Link, useParams, useRouter, useSearchParams } from "../../core/router/router";
import { isAgentRunActive } from "../../core/schemas/constants";
import { describeTrigger } from "../../core/schemas/schedule";
import { useApp } from "../../core/session/context";
import { Button, IconButton } from "../../kit/Button";
import { copyText } from "../../kit/clipboard";
import { confirmDialog } from "../../kit/confirm";
import { Toggle } from "../../kit/controls";
import { AppIcon } from "../../kit/icons";
import { PopupMenu, MenuItem } from "../../kit/menu";
import { Modal } from "../../kit/Modal";
import { BackLink, Page, PageHead, PageScroll } from "../../kit/page";
import { ErrorNotice, LoadingSpinner } from "../../kit/states";
import { useAgents, useTime } from "../hooks";
import type { Automation } from "../types";
import { Editor, fieldId } from "./Editor";
import { duplicateInput, editPatch, firstProblem, formOf, inputOf, isFinished, isTemplateKey, newForm, type AutomationForm, type Problem } from "./model";
import { AutomationIcon, NextRun, whenText } from "./parts";
import { RunEntry } from "./RunEntry";
import { costText, timeOf, tookText, useRunList } from "./runs";
import styles from "./automations.module.css";

/** Webhook addresses as the service gave them at a create or a rotation: shown once, kept in memory only. */
const freshWebhooks = new Map<string, string>();

const recordOf = (answer: unknown, key: string): Automation | null => {
  const inner = isPlainObject(answer) && isPlainObject(answer[key]) ? answer[key] : answer;
  return isPlainObject(inner) && typeof inner.id === "string" ? (inner as Automation) : null;
};
/** Keeps a fresh webhook address for the page to show once; the record goes to the store without it. */
function remembered(made: Automation): Automation {
  if (typeof made.webhookUrl === "string") freshWebhooks.set(made.id, made.webhookUrl);
  const kept = { ...made };
  delete kept.webhookUrl;
  return kept;
}

const nameOf = (a: Automation, untitled: string) => (typeof a.name === "string" && a.name ? a.name : untitled);

export function AutomationDetailPage() {
  const id = String(useParams().id ?? "");
  return id === "new" ? <CreatePage /> : <DetailPage key={id} id={id} />;
}

/** Shows the first problem and puts the focus on its field. */
function useProblemFocus(problem: Problem | null) {
  useEffect(() => {
    if (!problem) return;
    const el = document.getElementById(fieldId(problem.path)) ?? document.getElementById("auto-problem");
    el?.focus();
    el?.scrollIntoView?.({ block: "center" });
  }, [problem]);
}

function CreatePage() {
  const t = useTranslations("app.time.automations");
  const query = useSearchParams();
  const router = useRouter();
  const { client, toast } = useApp();
  const { store } = useTime();
  const agents = useAgents();
  const template = query.get("template");
  const agentId = query.get("agent");
  const [form, setForm] = useState<AutomationForm>(() => (isTemplateKey(template) ? newForm(template, t(`tpl.${template}.name`)) : newForm(null)));
  const [problem, setProblem] = useState<Problem | null>(null);
  const [busy, setBusy] = useState(false);
  useProblemFocus(problem);
  const back = agentId ? `/app/agents/${encodeURIComponent(agentId)}?tab=routines` : "/app/automations";

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const input = inputOf(form, t("untitled"));
    const found = firstProblem(input);
    setProblem(found);
    if (found) return;
    setBusy(true);
    try {
      const answer = await client.time.createAutomation(agentId ? { ...input, agentId } : input);
      const made = recordOf(answer, "automation");
      if (!made) throw new Error(t("loadError"));
      store.dispatch({ type: "automationUpserted", automation: remembered(made) });
      setTimeout(() => void agents.store.load(true), 150);
      toast(t("created", { name: nameOf(made, t("untitled")) }), "success");
      router.replace(`/app/automations/${encodeURIComponent(made.id)}`);
    } catch (err) {
      toast(errorMessage(err), "error");
      setBusy(false);
    }
  };

  return (
    <Page>
      <PageScroll>
        <form data-page="automation-new" onSubmit={submit} noValidate>
          <PageHead back={<BackLink href={back} />} title={t("newTitle")} lead={t("newDescription")} />
          <Editor form={form} onChange={setForm} previewAs="draft" kindLocked={false} problem={problem} />
          <div className={styles.footer}>
            <Button variant="plain" onClick={() => router.push(back)}>
              {t("cancel")}
            </Button>
            <Button variant="primary" type="submit" disabled={busy} data-create>
              {t("create")}
            </Button>
          </div>
        </form>
      </PageScroll>
    </Page>
  );
}

function DetailPage({ id }: { id: string }) {
  const t = useTranslations("app.time.automations");
  const router = useRouter();
  const { client, toast } = useApp();
  const { store, state } = useTime();
  const agents = useAgents();
  const held = state.automations[id];
  const [loaded, setLoaded] = useState<Automation | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  const [menu, setMenu] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  const [webhook, setWebhook] = useState<string | null>(() => freshWebhooks.get(id) ?? null);
  const automation = held ?? loaded;

  const load = () => {
    client.time.automation(id).then(
      (answer) => {
        const record = recordOf(answer, "automation");
        if (!record) return setLoadError(t("notFound"));
        setLoadError(null);
        setLoaded(record);
        store.dispatch({ type: "automationUpserted", automation: record });
      },
      (err: unknown) => setLoadError(errorMessage(err)),
    );
  };
  useEffect(() => {
    if (!held) load();
    // Only when the store does not have it on arrival.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  if (!automation) {
    return (
      <Page>
        <PageScroll>
          <section data-page="automation" data-state={loadError ? "error" : "loading"}>
            <PageHead back={<BackLink href="/app/automations" />} title={t("title")} />
            {loadError ? <ErrorNotice text={loadError} onRetry={load} /> : <LoadingSpinner />}
          </section>
        </PageScroll>
      </Page>
    );
  }

  const name = nameOf(automation, t("untitled"));
  const trigger = isPlainObject(automation.trigger) ? automation.trigger : {};
  const action = isPlainObject(automation.action) ? automation.action : {};
  const agent = typeof automation.agentId === "string" ? agents.byId(automation.agentId) : undefined;
  const words = automation.kind === "reminder" ? action.text : automation.kind === "run_spec" ? (isPlainObject(action.runSpec) ? action.runSpec.goal : "") : action.prompt;

  const runNow = async () => {
    try {
      await client.time.runAutomation(id);
      toast(t("runStarted", { name }), "success");
    } catch (err) {
      toast(errorMessage(err), "error");
    }
  };

  const duplicate = async () => {
    try {
      const made = recordOf(await client.time.createAutomation(duplicateInput(automation, t("copyName", { name }))), "automation");
      if (!made) return;
      store.dispatch({ type: "automationUpserted", automation: remembered(made) });
      toast(t("created", { name: nameOf(made, t("untitled")) }), "success");
      router.push(`/app/automations/${encodeURIComponent(made.id)}`);
    } catch (err) {
      toast(errorMessage(err), "error");
    }
  };

  const remove = async () => {
    let runs = typeof automation.runCount === "number" ? automation.runCount : 0;
    try {
      runs = (await client.time.automationRuns(id, 200)).length;
    } catch {
      // The count the record carries will do.
    }
    const ok = await confirmDialog({ title: t("deleteTitle", { name }), body: runs > 0 ? t("deleteBodyRuns", { count: runs }) : t("deleteBody"), confirmLabel: t("delete"), danger: true });
    if (!ok) return;
    try {
      await client.time.deleteAutomation(id);
      store.dispatch({ type: "automationRemoved", id });
      toast(t("deletedOne", { name }), "success");
      router.push("/app/automations");
    } catch (err) {
      toast(errorMessage(err), "error");
    }
  };

  const rotate = async () => {
    const ok = await confirmDialog({ title: t("rotateTitle"), body: t("rotateBody"), confirmLabel: t("rotate") });
    if (!ok) return;
    try {
      const made = recordOf(await client.time.rotateAutomationWebhook(id), "automation");
      if (made && typeof made.webhookUrl === "string") {
        freshWebhooks.set(id, made.webhookUrl);
        setWebhook(made.webhookUrl);
      }
      toast(t("rotated"), "success");
    } catch (err) {
      toast(errorMessage(err), "error");
    }
  };

  return (
    <Page>
      <PageScroll>
        <section data-page="automation" data-state="ready" data-automation-id={id}>
          <PageHead
            back={<BackLink href="/app/automations" />}
            title={
              <span className={styles.titleRow}>
                <AutomationIcon name={automation.icon} size={20} />
                {name}
              </span>
            }
            lead={
              <>
                {typeof automation.triggerText === "string" && automation.triggerText ? automation.triggerText : describeTrigger(trigger)} · <NextRun automation={automation} />
              </>
            }
            actions={
              <>
                <Button variant="primary" onClick={() => void runNow()} data-run-now>
                  {t("runNow")}
                </Button>
                <Button variant="plain" onClick={() => setEditing(true)} data-edit>
                  {t("edit")}
                </Button>
                <IconButton label={t("more")} ref={menuButton} onClick={() => setMenu(true)} aria-haspopup="menu" data-more>
                  <AppIcon name="more" size={18} />
                </IconButton>
                <PopupMenu open={menu} onClose={() => setMenu(false)} anchor={menuButton} label={t("more")}>
                  <MenuItem onSelect={() => void duplicate()}>{t("duplicate")}</MenuItem>
                  <MenuItem tone="danger" onSelect={() => void remove()}>
                    {t("delete")}
                  </MenuItem>
                </PopupMenu>
              </>
            }
          />
          {typeof automation.error === "string" && automation.error && <ErrorNotice text={automation.error} />}
          <div className={styles.card}>
            {!isFinished(automation) && (
              <div className={styles.switchRow}>
                <span className={styles.label}>{t("stateOn")}</span>
                <Toggle checked={automation.state !== "paused"} onChange={(on) => void store.patchAutomation(automation, { state: on ? "active" : "paused" }).catch(() => {})} label={t(automation.state === "paused" ? "resume" : "pause", { name })} />
              </div>
            )}
            {agent && (
              <div className={styles.switchRow}>
                <span className={styles.label}>{t("runsAs")}</span>
                <Link href={`/app/agents/${encodeURIComponent(agent.id)}`} className={styles.agentChip}>
                  <span aria-hidden="true">{String(agent.emoji ?? "🤖")}</span>
                  {agent.name}
                </Link>
              </div>
            )}
            <div className={styles.field}>
              <span className={styles.label}>{automation.kind === "reminder" ? t("reminderText") : automation.kind === "run_spec" ? t("goal") : t("instructions")}</span>
              <p className={styles.words} data-words>
                {typeof words === "string" ? words : ""}
              </p>
            </div>
            {trigger.type === "webhook" && (
              <div className={styles.field} data-webhook>
                <span className={styles.label}>{t("trigger.webhookUrl")}</span>
                {webhook ? (
                  <>
                    <p className={styles.hint}>{t("trigger.webhookHint")}</p>
                    <div className={styles.webhookRow}>
                      <code className={styles.code} data-webhook-url>
                        {webhook}
                      </code>
                      <Button size="sm" variant="plain" onClick={() => void copyText(webhook).then(() => toast(t("trigger.webhookCopied"), "success"))}>
                        {t("trigger.webhookCopy")}
                      </Button>
                    </div>
                  </>
                ) : (
                  <p className={styles.hint}>{t("trigger.webhookHidden")}</p>
                )}
                <div>
                  <Button size="sm" variant="plain" onClick={() => void rotate()} data-rotate>
                    {t("trigger.webhookRotate")}
                  </Button>
                </div>
              </div>
            )}
          </div>
          <RunHistory automation={automation} name={name} />
          {editing && <EditDialog automation={automation} onClose={() => setEditing(false)} />}
        </section>
      </PageScroll>
    </Page>
  );
}

function EditDialog({ automation, onClose }: { automation: Automation; onClose: () => void }) {
  const t = useTranslations("app.time.automations");
  const { toast } = useApp();
  const { store } = useTime();
  const [start] = useState(() => formOf(automation));
  const [form, setForm] = useState(start);
  const [problem, setProblem] = useState<Problem | null>(null);
  const [busy, setBusy] = useState(false);
  const [open, setOpen] = useState(true);
  useProblemFocus(problem);
  const changed = JSON.stringify(form) !== JSON.stringify(start);

  const close = async () => {
    if (changed && !(await confirmDialog({ title: t("discardTitle"), confirmLabel: t("discard"), danger: true }))) return;
    setOpen(false);
    onClose();
  };

  const save = async (e: FormEvent) => {
    e.preventDefault();
    const input = inputOf(form, t("untitled"));
    const found = firstProblem(input);
    setProblem(found);
    if (found) return;
    const patch = editPatch(start, form, input, t("untitled"), automation.action);
    if (!Object.keys(patch).length) {
      setOpen(false);
      onClose();
      return;
    }
    setBusy(true);
    try {
      await store.patchAutomation(automation, patch);
      toast(t("saved"), "success");
      setOpen(false);
      onClose();
    } catch {
      // The store told the user why and put the old record back.
      setBusy(false);
    }
  };

  return (
    <Modal open={open} onClose={() => void close()} title={t("editTitle")} size="lg">
      <form onSubmit={save} noValidate data-edit-dialog>
        <Editor form={form} onChange={setForm} previewAs="saved" kindLocked problem={problem} />
        <div className={styles.footer}>
          <Button variant="plain" onClick={() => void close()}>
            {t("cancel")}
          </Button>
          <Button variant="primary" type="submit" disabled={busy} data-save>
            {t("save")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

interface RunRecord {
  id: string;
  status?: string;
  plannedAt?: string | null;
  firedAt?: string | null;
  startedAt?: string | null;
  endedAt?: string | null;
  costCents?: number;
  sessionId?: string | null;
  [key: string]: unknown;
}


/** The automation's runs: reloaded on every run event of it, the first new live run opened by itself. */
function RunHistory({ automation, name }: { automation: Automation; name: string }) {
  const t = useTranslations("app.time.automations");
  const { client, toast, onEvent } = useApp();
  const id = automation.id;
  const { runs, error, load, isOpen: opened, toggle } = useRunList<RunRecord>(() => client.time.automationRuns(id), id);
  useEffect(
    () =>
      onEvent("automation.run", (body) => {
        if (isPlainObject(body) && body.id === id) load();
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [onEvent, id],
  );

  const stop = async (run: RunRecord) => {
    try {
      const answer = await client.time.cancelAutomationRun(id, run.id);
      const done = isPlainObject(answer) && answer.cancelled === false;
      toast(done ? t("runAlreadyDone") : t("runStopped", { name }), done ? "info" : "success");
    } catch (err) {
      toast(errorMessage(err), "error");
    }
  };

  return (
    <section className={styles.history} aria-labelledby="auto-history" data-history>
      <h2 id="auto-history" className={styles.blockTitle}>
        {t("history")}
        {runs && runs.length > 0 && <span className={styles.count}>{t("historyCount", { count: runs.length })}</span>}
      </h2>
      {error ? (
        <ErrorNotice text={error} onRetry={load} />
      ) : runs === null ? (
        <LoadingSpinner />
      ) : runs.length === 0 ? (
        <p className={styles.hint} data-no-runs>
          {t("noRuns")}
        </p>
      ) : (
        <ul className={styles.runs}>
          {runs.map((run) => {
            const at = timeOf(run.firedAt ?? run.plannedAt ?? run.startedAt);
            const isOpen = opened(run.id);
            const live = isAgentRunActive(run.status);
            const cost = costText(run);
            const took = live ? null : tookText(run.startedAt, run.endedAt);
            const planned = timeOf(run.plannedAt);
            const started = timeOf(run.startedAt);
            return (
              <RunEntry
                key={run.id}
                run={run}
                className={styles.run}
                open={isOpen}
                onToggle={() => toggle(run.id)}
                head={<span className={styles.runWhen}>{Number.isFinite(at) ? whenText(at, null) : ""}</span>}
                details={[
                  Number.isFinite(planned) ? [t("runDetails.planned"), whenText(planned, null)] : null,
                  Number.isFinite(started) ? [t("runDetails.started"), whenText(started, null)] : null,
                  took ? [t("runDetails.took"), took] : null,
                  cost ? [t("runDetails.cost"), cost] : null,
                ]}
                stop={{ label: t("stopRun"), onStop: () => void stop(run) }}
                chat={typeof run.sessionId === "string" && run.sessionId ? { sessionId: run.sessionId, label: t("runDetails.openChat") } : null}
              />
            );
          })}
        </ul>
      )}
    </section>
  );
}
