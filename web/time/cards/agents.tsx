// The personal agents' cards: one agent (its status and open question) and the list of them.

import { AppIcon } from "../../kit/icons";
import { Button } from "../../kit/Button";
import { useAgents } from "../hooks";
import type { Agent } from "../agents";
import { listIn, moreOf, recordIn, type ChosenCard } from "./read";
import { CardFrame, useCardText, useGo, type T } from "./shared";
import styles from "./cards.module.css";

const ROWS_MAX = 6;
const STATUSES = new Set(["working", "needs_you", "idle", "paused"]);
const agentIcon = <AppIcon name="agent" size={16} />;

/** An agent as a card shows it, from the store's record or the brief a result gave. */
function briefOf(raw: unknown): { id: string; name: string; emoji: string; role: string; status: string; question: string | null } | null {
  const o = raw && typeof raw === "object" && !Array.isArray(raw) ? (raw as Record<string, unknown>) : null;
  if (!o || typeof o.id !== "string" || !o.id) return null;
  const status = typeof o.status === "string" && STATUSES.has(o.status) ? o.status : o.paused === true || o.state === "paused" ? "paused" : "idle";
  const needs = o.needsYou && typeof o.needsYou === "object" ? (o.needsYou as { question?: unknown }).question : o.question;
  return {
    id: o.id,
    name: typeof o.name === "string" ? o.name : "",
    emoji: typeof o.emoji === "string" && o.emoji ? o.emoji : "🤖",
    role: typeof o.role === "string" ? o.role : "",
    status,
    question: typeof needs === "string" && needs ? needs : null,
  };
}

function AgentLine({ a, t }: { a: NonNullable<ReturnType<typeof briefOf>>; t: T }) {
  return (
    <>
      <span className={styles.emoji} aria-hidden="true">
        {a.emoji}
      </span>
      <span className={styles.rowTitle}>{a.name || t("untitled")}</span>
      <span className={styles.tag}>{t(`agentStatus.${a.status}`)}</span>
    </>
  );
}

export function AgentCard({ card }: { card: ChosenCard }) {
  const t = useCardText();
  const go = useGo();
  const agents = useAgents();
  const id = card.ids[0]!;
  const held = agents.byId(id);
  const a = briefOf(held) ?? briefOf(recordIn(card.value, "agent"));
  // A deleted agent, or one the store does not know, shows without actions.
  const live = !!held && !card.hint.deleted;
  if (!a) return null;
  return (
    <CardFrame
      card={card}
      icon={agentIcon}
      head={<AgentLine a={a} t={t} />}
      actions={
        live && (
          <Button size="sm" onClick={() => go(`/app/agents/${encodeURIComponent(a.id)}`)}>
            {t("open")}
          </Button>
        )
      }
    >
      {(a.role || a.question) && (
        <div className={styles.body}>
          {a.role && <div className={styles.muted}>{a.role}</div>}
          {a.question && <div className={styles.question}>{a.question}</div>}
        </div>
      )}
    </CardFrame>
  );
}

export function AgentsCard({ card }: { card: ChosenCard }) {
  const t = useCardText();
  const go = useGo();
  const agents = useAgents();
  const source: readonly (Agent | unknown)[] = agents.loaded ? agents.agents : listIn(card.value, "agents");
  const list = source.map(briefOf).filter((a): a is NonNullable<typeof a> => a !== null);
  const total = agents.loaded ? list.length : list.length + moreOf(card.value);
  return (
    <CardFrame
      card={card}
      icon={agentIcon}
      head={t("agents")}
      actions={
        <Button size="sm" variant="quiet" onClick={() => go("/app/agents")}>
          {total > ROWS_MAX ? t("seeAll", { count: total }) : t("openAgents")}
        </Button>
      }
    >
      <ul className={styles.rows}>
        {list.slice(0, ROWS_MAX).map((a) => (
          <li key={a.id}>
            <button type="button" className={styles.linkRow} onClick={() => go(`/app/agents/${encodeURIComponent(a.id)}`)}>
              <AgentLine a={a} t={t} />
            </button>
          </li>
        ))}
      </ul>
    </CardFrame>
  );
}
