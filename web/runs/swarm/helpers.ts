// What the chat shows of its helpers, derived from the swarm state: the helpers of the teams at
// work, what each needs from the user, and the helpers' questions with what came of them.

import { isTerminal, type Member, type Run, type SwarmMessage, type SwarmState } from "../../core/schemas/swarm";
import { memberTitle } from "./labels";

export interface HelperEntry {
  runId: string;
  memberId: string;
  name: string;
  member: Member;
  /** Open questions and approvals of this helper. */
  needs: number;
  /** The step it is on, while it works. */
  step: string | null;
}

const byCreation = (a: Run, b: Run) => (a.createdAt ?? 0) - (b.createdAt ?? 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
const byOrder = (a: Member, b: Member) => a.order - b.order || (a.startedAt ?? 0) - (b.startedAt ?? 0) || (a.id < b.id ? -1 : 1);

export const isOpenQuestion = (m: SwarmMessage): boolean => m.kind === "question" && m.to_id === "user" && m.read_at === null;

/** What a helper asks of the user now: its open questions and approvals. */
export function needsOf(run: Run, memberId: string): number {
  return run.messages.filter((m) => isOpenQuestion(m) && m.from_id === memberId).length + run.approvals.filter((a) => a.member_id === memberId).length;
}

export const helperName = (m: Pick<Member, "goal" | "id">): string => memberTitle(m.goal, m.id) || m.id;

/** The helpers of the runs still at work, in run and task order (the root agent is the chat itself). */
export function workingHelpers(state: SwarmState): HelperEntry[] {
  return Object.values(state.runs)
    .filter((r) => !isTerminal(r.status))
    .sort(byCreation)
    .flatMap((run) =>
      Object.values(run.members)
        .filter((m) => m.kind !== "root")
        .sort(byOrder)
        .map((member) => {
          const last = member.steps[member.steps.length - 1];
          const step = !isTerminal(member.status) && last ? (last.preview ?? last.name) : null;
          return { runId: run.id, memberId: member.id, name: helperName(member), member, needs: needsOf(run, member.id), step };
        }),
    );
}

/** A question that asks how big a team to use: the allowance it would draw on. */
export interface TeamAsk {
  nearLimit: boolean;
  cap: number | null;
  used: number | null;
}

export const TEAM_MODES = ["smart", "full"] as const;

const isDoc = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const count = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** The team-mode choice a question carries, or null for an ordinary question. */
export function teamAskOf(m: SwarmMessage): TeamAsk | null {
  const c = m.meta.choice;
  if (!isDoc(c)) return null;
  return { nearLimit: c.nearLimit === true || c.near_limit === true, cap: count(c.cap), used: count(c.used) };
}

export interface QuestionEntry {
  runId: string;
  message: SwarmMessage;
  /** The asking helper's name; empty when the chat's own agent asks. */
  asker: string;
  /** It asks for the team's size. */
  team: TeamAsk | null;
  /** The answer, once given: its text and, when the answer timer gave it, after how many seconds. */
  answer: { text: string; afterS: number | null } | null;
}

/** The helpers' questions to the user, oldest first, each with its answer when there is one. */
export function helperQuestions(state: SwarmState): QuestionEntry[] {
  return Object.values(state.runs)
    .sort(byCreation)
    .flatMap((run) =>
      run.messages
        .filter((m) => m.kind === "question" && m.to_id === "user")
        .map((message) => {
          const reply = run.messages.find((m) => m.kind === "answer" && m.reply_to === message.id);
          const via = reply?.meta.via ?? message.meta.via;
          const afterS = via === "timer" ? Number(reply?.meta.after_s ?? message.meta.after_s ?? 0) : null;
          const member = run.members[message.from_id];
          const team = teamAskOf(message);
          // Settled without a reply on record: the run's team mode (or the choice named) says how.
          const settled = team ? (run.choice?.mode ?? null) : typeof message.meta.choice === "string" ? message.meta.choice : null;
          return {
            runId: run.id,
            message,
            // The chat's own agent asks as itself: the card names it.
            asker: member?.kind === "root" ? "" : member ? helperName(member) : message.from_id,
            team,
            answer: reply ? { text: reply.body, afterS } : message.read_at !== null && settled ? { text: settled, afterS } : null,
          };
        }),
    );
}
