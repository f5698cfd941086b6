/** Joins class names with single spaces, skipping empty and false ones. */
export function cx(...parts: Array<string | false | null | undefined | 0>): string {
  return parts.filter(Boolean).join(" ");
}
