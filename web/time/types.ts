// The records the time pages show, as the front end holds them, and the store's state.

import { CALENDAR_SETTINGS_DEFAULTS } from "../core/schemas/automations";

export type SyncState = "pending" | "error" | "synced";

export interface Attendee {
  email?: string;
  name?: string | null;
  self?: boolean;
  response?: string | null;
  optional?: boolean;
  [key: string]: unknown;
}

export interface TimeEvent {
  id: string;
  title?: string;
  /** ISO times. */
  start?: string;
  end?: string;
  allDay?: boolean;
  /** YYYY-MM-DD, for all-day events. */
  startDate?: string;
  endDate?: string;
  tz?: string | null;
  calendarId?: string;
  provider?: string;
  providerEventId?: string;
  htmlLink?: string | null;
  notes?: string | null;
  location?: string | null;
  /** The join link. */
  conferenceUrl?: string | null;
  attendees?: Attendee[];
  organizer?: unknown;
  myResponse?: "accepted" | "declined" | "tentative" | null;
  status?: "confirmed" | "tentative" | "cancelled";
  recurrence?: string[];
  recurringEventId?: string | null;
  originalStart?: string | null;
  reminders?: number[];
  color?: string | null;
  source?: string;
  editable?: boolean;
  updatedAt?: string;
  syncState?: SyncState;
  syncError?: string | null;
  /** Set on the grid's stand-ins for an automation's runs: the automation's id. */
  occurrenceOf?: string;
  [key: string]: unknown;
}

export interface Todo {
  id: string;
  listId?: string;
  title?: string;
  notes?: string | null;
  dueDate?: string | null;
  dueAt?: string | null;
  plannedFor?: string | null;
  scheduledEventId?: string | null;
  priority?: number;
  doneAt?: string | null;
  sortKey?: string;
  parentId?: string | null;
  recurrence?: string | null;
  assignee?: "me" | "quarn";
  agentId?: string | null;
  sessionId?: string | null;
  automationId?: string | null;
  runStatus?: "queued" | "running" | "needs_input" | "done" | "failed" | null;
  runSummary?: string | null;
  createdBy?: "user" | "agent";
  carriedOver?: boolean;
  provider?: string;
  updatedAt?: string;
  syncState?: SyncState;
  [key: string]: unknown;
}

export interface TodoList {
  id: string;
  name?: string;
  color?: string | null;
  isDefault?: boolean;
  visible?: boolean;
  provider?: string;
  [key: string]: unknown;
}

export interface Calendar {
  id: string;
  isDefault?: boolean;
  [key: string]: unknown;
}

export interface Occurrence {
  automationId: string;
  at: string | number;
  [key: string]: unknown;
}

export interface Automation {
  id: string;
  [key: string]: unknown;
}

export interface Suggestion {
  id: string;
  kind?: "add" | "update" | "complete" | "delete";
  todoId?: string | null;
  fields?: Record<string, unknown>;
  reason?: string;
  createdAt?: string;
  [key: string]: unknown;
}

export interface CalendarSettings {
  weekStart: number;
  workStart: string;
  workEnd: string;
  workDays: number[];
  defaultDurationMin: number;
  secondaryTz: string | null;
  showDeclined: boolean;
  showAiLayer: boolean;
  mirrorAiToProvider: boolean;
  todoRollover: string;
  morningBriefAt: string | null;
  eventReminderPush: boolean;
  quietHours: { start: string; end: string } | null;
  [key: string]: unknown;
}

/** The defaults with what the service sent laid over them. */
export function settingsWithDefaults(given: unknown): CalendarSettings {
  const own = given && typeof given === "object" && !Array.isArray(given) ? (given as Record<string, unknown>) : {};
  return { ...CALENDAR_SETTINGS_DEFAULTS, workDays: [...CALENDAR_SETTINGS_DEFAULTS.workDays], ...own } as CalendarSettings;
}

export type ChangeKind = "create" | "update" | "delete";

/**
 * One write of a record not settled yet: the fields it sent (null: the whole record went away)
 * and, once the service refused or could not take it, why.
 */
export interface PendingWrite {
  write: string;
  fields: readonly string[] | null;
  error: string | null;
}

/**
 * A change not confirmed yet: what it was, the record as the service last had it, why it last
 * failed, and the writes still open (each settles only its own fields).
 */
export interface Pending<T> {
  kind: ChangeKind;
  before: T | null;
  error: string | null;
  writes: readonly PendingWrite[];
}

/** [from, to) in milliseconds. */
export type Interval = readonly [number, number];

export interface TimeState {
  events: Readonly<Record<string, TimeEvent>>;
  /** Fetched ranges, merged and sorted. */
  loaded: readonly Interval[];
  occurrences: readonly Occurrence[];
  accounts: readonly unknown[];
  calendars: readonly Calendar[];
  settings: CalendarSettings;
  statusLoaded: boolean;
  todos: Readonly<Record<string, Todo>>;
  todosLoaded: boolean;
  lists: readonly TodoList[];
  automations: Readonly<Record<string, Automation>>;
  automationsLoaded: boolean;
  pendingEvents: Readonly<Record<string, Pending<TimeEvent>>>;
  pendingTodos: Readonly<Record<string, Pending<Todo>>>;
  ghosts: readonly TimeEvent[];
  suggestions: readonly Suggestion[];
  suggestionsLoaded: boolean;
}

export function emptyTimeState(): TimeState {
  return {
    events: {},
    loaded: [],
    occurrences: [],
    accounts: [],
    calendars: [],
    settings: settingsWithDefaults(null),
    statusLoaded: false,
    todos: {},
    todosLoaded: false,
    lists: [],
    automations: {},
    automationsLoaded: false,
    pendingEvents: {},
    pendingTodos: {},
    ghosts: [],
    suggestions: [],
    suggestionsLoaded: false,
  };
}
