// The id of one occurrence of a repeating event: the master event's id, "~" and the
// occurrence's start.

/** The master id and the occurrence's start, or null for an id that names no occurrence. */
export function splitOccurrenceId(id: string): { masterId: string; originalStart: string } | null {
  const at = id.indexOf("~");
  if (at <= 0 || at === id.length - 1) return null;
  return { masterId: id.slice(0, at), originalStart: id.slice(at + 1) };
}
