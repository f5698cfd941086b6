// An agent's tasks on its page: an add line that gives the task to the agent for today, what it
// has open (what needs the user first), and what it finished lately.

import { useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import type { Agent } from "../agents";
import type { Todo } from "../types";
import { AddLine } from "./AddLine";
import { addDays, doneDay } from "./days";
import { DoneSection, TaskSectionView } from "./parts";
import { bySortKey, isActiveAgentTodo, newestDoneFirst } from "./sections";
import { useTaskScope } from "./scope";
import styles from "./tasks.module.css";

export const RECENT_DAYS = 7;
export const RECENT_MAX = 5;

const STATUS_ORDER = ["needs_input", "failed", "running"];

function rank(t: Todo): number {
  const at = STATUS_ORDER.indexOf(String(t.runStatus));
  if (at >= 0) return at;
  return isActiveAgentTodo(t) ? STATUS_ORDER.length : STATUS_ORDER.length + 1;
}

/** The agent's open top-level to-dos, those needing the user first, and at most five finished in the last week. */
export function agentTasks(todos: readonly Todo[], agentId: string, today: string): { open: Todo[]; recent: Todo[] } {
  const own = todos.filter((t) => t.agentId === agentId && !t.parentId);
  const open = own.filter((t) => !t.doneAt).sort((a, b) => rank(a) - rank(b) || bySortKey(a, b));
  const since = addDays(today, -RECENT_DAYS);
  const recent = own
    .filter((t) => t.doneAt && (doneDay(t) ?? "") > since)
    .sort(newestDoneFirst)
    .slice(0, RECENT_MAX);
  return { open, recent };
}

export function AgentTaskPanel({ agent }: { agent: Agent }) {
  const { todos, today } = useTaskScope();
  const t = useTranslations("app.tasks");
  const name = agent.name ?? "";
  const { open, recent } = agentTasks(todos, agent.id, today);
  const [recentKey] = useState(() => (open.length === 0 ? "open" : "closed"));
  return (
    <div className={styles.agentPanel} data-agent-tasks={agent.id}>
      <AddLine placeholder={t("agent.add", { name })} defaults={{ agentId: agent.id, plannedFor: today }} />
      {open.length > 0 && <TaskSectionView id="agent-open" title={t("agent.open")} todos={open} showDay />}
      <DoneSection key={recentKey} id="agent-recent" title={t("agent.recent")} todos={recent} initiallyOpen={recentKey === "open"} />
      {open.length === 0 && recent.length === 0 && <p className={styles.emptyBody}>{t("agent.empty", { name })}</p>}
    </div>
  );
}
