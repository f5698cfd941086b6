// The outbox of messages kept on this device until they can be sent.
export { OUTBOX_KEY, OUTBOX_MAX, append, park, remove, removeSession, next, list, newEntryId, sessionKeyFor, type OutboxEntry, type NewEntry } from "./store";
export { useOutbox, useOnline, type Outbox, type OutboxOptions, type ParkState } from "./useOutbox";
export { OutboxStatus, outboxLine } from "./OutboxStatus";
export { parkReason, parkDelay, type ParkReason } from "../gate/logic";
