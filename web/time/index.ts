// Calendar, to-dos, automations and personal agents: the stores the time pages share, and the
// tray's next meeting.
export { keyBetween, temporaryId, KEY_DIGITS } from "./keys";
export { TimeStore, patchedEvent, patchedTodo, type TimeNotice, type UndoEntry } from "./store";
export { timeReducer, eventIn, eventSpan, type TimeAction, type Entity } from "./reducer";
export { AgentsStore, type Agent, type AgentsState } from "./agents";
export { useTime, useAgents, timeStoreFor, agentsStoreFor, showTimeNotice } from "./hooks";
export { CALENDAR_CHANGED_EVENT } from "./signal";
export { splitOccurrenceId } from "./ids";
export type { TimeState, TimeEvent, Todo, TodoList, Calendar, Occurrence, Automation, Suggestion, Attendee, CalendarSettings, Pending } from "./types";
