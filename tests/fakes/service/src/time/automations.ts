// The service's side of automations: when each one runs next, what a trigger would have fired on,
// and the runs themselves. A run of an agent automation is a chat: the agent answers the
// instructions in a new session the user can open, and the run ends with it. One timer per
// service wakes for the earliest run due; a control action fires one at once.

import { describeTrigger, isValidCron, isValidRrule } from "../../../../../web/core/schemas/schedule";
import { nextOccurrences } from "../../../../../web/time/automations/next";
import { agentFor, type Run } from "../agent";
import { HttpError } from "../http";
import { id, token, type State } from "../state";
import { occurrenceStarts } from "./recur";

export type Doc = Record<string, unknown>;

const isDoc = (v: unknown): v is Doc => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): v is string => typeof v === "string";
/** The timer never sleeps longer than this, so a clock moved by a test is seen soon. */
const MAX_SLEEP_MS = 30_000;

const TRIGGER_TYPES = ["at", "every", "cron", "rrule", "calendar_relative", "calendar_change", "email", "todo", "web_change", "webhook", "connection_event", "location", "device", "smart"];

const isWebAddress = (v: unknown) => {
  try {
    return text(v) && ["http:", "https:"].includes(new URL(v).protocol);
  } catch {
    return false;
  }
};

const wholeIn = (v: unknown, min: number, max: number) => typeof v === "number" && Number.isInteger(v) && v >= min && v <= max;

/** The first problem of a trigger, by its field's path; null when it can be saved. */
function triggerProblem(t: unknown): string | null {
  if (!isDoc(t) || !TRIGGER_TYPES.includes(String(t.type))) return "trigger.type";
  switch (t.type) {
    case "at":
      return text(t.at) && Number.isFinite(Date.parse(t.at)) ? null : "trigger.at";
    case "every":
      return wholeIn(t.minutes, 1, 44_640) ? null : "trigger.minutes";
    case "cron":
      return isValidCron(t.cron) ? null : "trigger.cron";
    case "rrule":
      return isValidRrule(t.rrule) ? null : "trigger.rrule";
    case "calendar_relative":
      return wholeIn(t.offsetMin, -10_080, 10_080) ? null : "trigger.offsetMin";
    case "web_change":
      return isWebAddress(t.url) ? null : "trigger.url";
    case "connection_event":
      return text(t.connection) && t.connection && text(t.event) && t.event ? null : "trigger.event";
    case "smart":
      return text(t.condition) && [...t.condition].length >= 3 ? null : "trigger.condition";
    default:
      return null;
  }
}

/** A trigger the service cannot run is refused with a 400 naming the field. */
export function checkTrigger(trigger: unknown): void {
  const path = triggerProblem(trigger);
  if (path) throw new HttpError(400, "invalid", `Check ${path}.`, { fields: [{ path }] });
}

/** The next `count` run times of a schedule trigger after `now`, in its own time zone. */
export function nextRuns(trigger: Doc, now: number, count: number, createdAt: number): number[] {
  const zone = text(trigger.tz) && trigger.tz ? trigger.tz : undefined;
  if (trigger.type === "rrule" && text(trigger.rrule)) {
    const first = text(trigger.dtstart) ? Date.parse(trigger.dtstart) : createdAt;
    const rule = trigger.rrule.toUpperCase().startsWith("RRULE:") ? trigger.rrule : `RRULE:${trigger.rrule}`;
    return occurrenceStarts(first, 0, [rule], now + 1, now + 400 * 86_400_000).slice(0, count);
  }
  // Without a start of its own, a period counts from when the automation was made.
  const anchored = trigger.type === "every" && !text(trigger.startAt) ? { ...trigger, startAt: new Date(createdAt).toISOString() } : trigger;
  try {
    return nextOccurrences(anchored, now, count, zone).map((d) => d.getTime());
  } catch {
    // An unknown zone: the service's own clock.
    return nextOccurrences(anchored, now, count).map((d) => d.getTime());
  }
}

export const triggerText = (trigger: unknown) => (isDoc(trigger) ? describeTrigger(trigger) : "");

/** What the service keeps of a run beside its record: the agent run, while it goes on. */
interface LiveRun {
  userId: string;
  automationId: string;
  run: Run | null;
}

export interface RunHost {
  state: State;
  /** Records a run's change and tells the owner. */
  changed(userId: string, automationId: string, run: Doc): void;
  /** Active automations whose next run is due at or before `now`. */
  due(now: number): { userId: string; automation: Doc }[];
  /** The earliest next run of any active automation. */
  earliest(): number | null;
  /** Starts a run as the schedule would. */
  fire(userId: string, automation: Doc, plannedAt: number | null): Doc;
}

/** The agent runs of automations going on, by run id; and the schedule's timer. */
export class AutomationRuns {
  private readonly live = new Map<string, LiveRun>();
  private timer: NodeJS.Timeout | null = null;
  private running = false;

  constructor(private readonly host: RunHost) {}

  /** Starts the agent on the instructions in a new chat; the record follows the run. */
  startAgent(userId: string, automationId: string, record: Doc, message: string): void {
    const hub = agentFor(this.host.state).hub;
    const session = hub.session(id("ses_"), userId);
    session.title = text(record.name) ? record.name : null;
    record.sessionId = session.id;
    const entry: LiveRun = { userId, automationId, run: null };
    this.live.set(String(record.id), entry);
    entry.run = agentFor(this.host.state).start({
      session,
      userId,
      message,
      onEnd: (run) => {
        this.live.delete(String(record.id));
        Object.assign(record, {
          status: run.state === "completed" ? "ok" : run.state === "cancelled" ? "cancelled" : "failed",
          endedAt: new Date(this.host.state.now()).toISOString(),
          costCents: run.state === "completed" ? 2 : 1,
        });
        this.host.changed(userId, automationId, record);
      },
    });
  }

  /** Stops a run going on; false when it had already ended. */
  stop(runId: string): boolean {
    const entry = this.live.get(runId);
    if (!entry?.run) return false;
    entry.run.stop();
    return true;
  }

  // ---- the schedule -------------------------------------------------------------------------

  start(): void {
    this.running = true;
    this.reschedule();
  }

  stopTimer(): void {
    this.running = false;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Sleeps until the earliest run due (or a while, to see a moved clock). */
  reschedule(): void {
    if (!this.running) return;
    if (this.timer) clearTimeout(this.timer);
    const next = this.host.earliest();
    const wait = next === null ? MAX_SLEEP_MS : Math.min(MAX_SLEEP_MS, Math.max(0, next - this.host.state.now()));
    this.timer = setTimeout(() => this.tick(), wait);
    this.timer.unref();
  }

  private tick(): void {
    this.timer = null;
    for (const { userId, automation } of this.host.due(this.host.state.now())) {
      const planned = Date.parse(String(automation.nextRunAt));
      this.host.fire(userId, automation, Number.isFinite(planned) ? planned : null);
    }
    this.reschedule();
  }
}

/** A webhook's secret part of its address. */
export const webhookToken = () => "whk_" + token(18);

/** Whether a trigger's type is one the schedule runs. */
export const scheduled = (trigger: unknown) => isDoc(trigger) && ["at", "every", "cron", "rrule"].includes(String(trigger.type));
