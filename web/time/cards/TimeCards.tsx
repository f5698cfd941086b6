// The live cards of one assistant turn's calendar, to-do, automation and agent steps, and the
// expanded view of one such step.

import { useMemo, type ComponentType, type ReactNode } from "react";
import { AgentCard, AgentsCard } from "./agents";
import { AutomationCard, AutomationsCard, testAnswerOf } from "./automations";
import { EventCard, EventsCard, FindTimeCard, PlanCard } from "./calendar";
import { baseToolName, chooseCard, listIn, resultValue, turnCards, type CardKind, type ChosenCard, type TimeCall } from "./read";
import { SuggestionsCard, TodoCard } from "./todos";
import { useCardText, useWhen } from "./shared";
import styles from "./cards.module.css";

const VIEWS: Readonly<Record<CardKind, ComponentType<{ card: ChosenCard }>>> = {
  event: EventCard,
  events: EventsCard,
  findTime: FindTimeCard,
  todo: TodoCard,
  todos: TodoCard,
  suggestions: SuggestionsCard,
  plan: PlanCard,
  automation: AutomationCard,
  automations: AutomationsCard,
  agent: AgentCard,
  agents: AgentsCard,
};

function CardView({ card }: { card: ChosenCard }) {
  const View = VIEWS[card.kind];
  return <View card={card} />;
}

/** The cards of a turn's finished time steps: the last per record, at most six. */
export function TimeCards({ calls }: { calls: readonly TimeCall[] }) {
  const cards = useMemo(() => turnCards(calls), [calls]);
  if (!cards.length) return null;
  return (
    <div className={styles.cards} data-testid="time-cards">
      {cards.map((card) => (
        <CardView key={card.key} card={card} />
      ))}
    </div>
  );
}

const COLOUR = /^#[0-9a-f]{3,8}$/i;

function TestAnswer({ call }: { call: TimeCall }) {
  const t = useCardText();
  const when = useWhen();
  const answer = testAnswerOf(resultValue(call));
  if (answer.error) return <div className={styles.error}>{answer.error}</div>;
  if (answer.runs.length) {
    return (
      <div className={styles.body}>
        <div className={styles.label}>{t("nextRuns")}</div>
        <ul className={styles.rows}>
          {answer.runs.map((r, i) => (
            <li key={i} className={styles.row}>
              {when.day(r)} {when.time(r)}
            </li>
          ))}
        </ul>
      </div>
    );
  }
  if (answer.matches.length) {
    return (
      <div className={styles.body}>
        <div className={styles.label}>{t("wouldMatch")}</div>
        <ul className={styles.rows}>
          {answer.matches.map((m, i) => (
            <li key={i} className={styles.row}>
              <span className={styles.rowTitle}>{m.title || t("untitled")}</span>
              {m.at && <span className={styles.time}>{when.day(m.at)}</span>}
            </li>
          ))}
        </ul>
      </div>
    );
  }
  return <div className={styles.muted}>{t("noMatches")}</div>;
}

function CalendarList({ call }: { call: TimeCall }) {
  const calendars = listIn(resultValue(call), "calendars").filter((c): c is Record<string, unknown> => !!c && typeof c === "object");
  return (
    <ul className={styles.rows}>
      {calendars.map((c, i) => {
        const colour = typeof c.color === "string" && COLOUR.test(c.color) ? c.color : null;
        return (
          <li key={typeof c.id === "string" ? c.id : i} className={styles.row}>
            {/* Only a plain colour from the result reaches the style. */}
            <span className={styles.swatch} style={colour ? { background: colour } : undefined} aria-hidden="true" />
            <span className={styles.rowTitle}>{String(c.name ?? c.summary ?? c.id ?? "")}</span>
          </li>
        );
      })}
    </ul>
  );
}

/** An opened time step: its test answer, its calendars, or its card; else the plain view. */
export function TimeToolDetail({ call, fallback }: { call: TimeCall; fallback: ReactNode }) {
  const base = baseToolName(call.name);
  if (call.status === "done" && base === "automation_test") return <TestAnswer call={call} />;
  if (call.status === "done" && base === "calendar_list_calendars") return <CalendarList call={call} />;
  const card = chooseCard(call);
  return card ? <CardView card={card} /> : <>{fallback}</>;
}
