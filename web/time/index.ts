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
// The task list's shared pieces: the tasks page, the calendar's Today panel and an agent's page use them.
export { TaskScopeProvider, useTaskScope, useToday, type TaskScope } from "./tasks/scope";
export { TaskRow, rowTags, runStatusText, DRAG_TYPE } from "./tasks/TaskRow";
export { TaskEditor } from "./tasks/TaskEditor";
export { AddLine } from "./tasks/AddLine";
export { TaskSectionView, ViewSection, DoneSection, Celebration } from "./tasks/parts";
export { SuggestionList } from "./tasks/Suggestions";
export { AgentTaskPanel } from "./tasks/AgentTaskPanel";
export { todayBuckets, viewSections, bucketOf, canReorder, showsDay, type TaskView, type SectionId } from "./tasks/sections";
export { dayKey, dueDay, dayLabel, reschedule, nextMonday, addDays, type DayKey } from "./tasks/days";
// The automation pages' shared pieces: the personal agents' pages use them.
export { ComputerPicker, NextRun, StatusBadge, nextOccurrences } from "./automations";
// The calendar part of the settings page.
export { CalendarSettingsSection } from "./calendar/CalendarSettingsSection";
