// What other features use of memory and activity: the account log's reader and its helpers.
export { readAuditLog, groupByDay, startOfDay, hasHiddenControlChars, cleanName, AREAS, AREA_LABELS, type AccountLine, type Area, type Day } from "./activity/log";
