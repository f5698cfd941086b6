// Old learning addresses ("/app/learn/…") now open the study view of the chat page.

const ID = /^[A-Za-z0-9_-]{1,80}$/;
const TAB = /^[a-z]{1,20}$/;

const valid = (v: string | null | undefined, re: RegExp): v is string => typeof v === "string" && re.test(v);

/** The study target a learning address stands for, or null. */
export function studyTarget(rest: string, query: URLSearchParams): string | null {
  const [kind, id, next] = rest.split("/").filter((s) => s !== "");
  if (kind === "review" && id === undefined) {
    const deck = query.get("deck");
    if (valid(deck, ID)) return "deck:" + deck;
    const set = query.get("set");
    if (valid(set, ID)) return "set:" + set + ":review";
    return "review";
  }
  if (!valid(id, ID)) return null;
  switch (kind) {
    case "decks":
      return "deck:" + id;
    case "quiz":
      return (query.get("mode") === "test" ? "test:" : "quiz:") + id;
    case "notes":
      return "notes:" + id;
    case "plans":
      return "plan:" + id + (next === "calendar" ? ":calendar" : "");
    case "sets": {
      const tab = query.get("tab");
      return "set:" + id + (valid(tab, TAB) ? ":" + tab : "");
    }
    default:
      return null;
  }
}

/** Where a learning address goes: the chat page with its study target, else the chat page. */
export function studyRedirect(rest: string, query: URLSearchParams): string {
  const target = studyTarget(rest, query);
  if (!target) return "/app";
  return "/app?study=" + target.replace(/[^A-Za-z0-9_:-]/g, (c) => encodeURIComponent(c));
}
