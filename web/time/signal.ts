// The window event that says the calendar or the to-dos changed somewhere: the signed-in frame
// fires it after every "calendar.changed" and "todo.changed" live event, and the tray's next
// meeting listens. Kept apart from the stores so the frame carries no more than the name.

export const CALENDAR_CHANGED_EVENT = "quarn:calendar-changed";
