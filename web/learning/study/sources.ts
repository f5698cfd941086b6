// What a pasted source is: a web link (normalised, https added when no scheme was typed) and
// whether it is a YouTube video; the title a link source gets; a set's icon.

const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
const YOUTUBE_HOSTS = new Set(["youtube.com", "www.youtube.com", "m.youtube.com", "music.youtube.com"]);
const VIDEO_ID = /^[A-Za-z0-9_-]{6,20}$/;

/** The normalised link a pasted text stands for, or null: one word, http or https, a dotted host. */
export function sourceLink(text: string): string | null {
  const word = text.trim();
  if (word === "" || /\s/.test(word)) return null;
  const scheme = SCHEME.exec(word);
  // "example.com:8080/x" has no scheme: a scheme has no dot.
  const withScheme = scheme && !scheme[1]!.includes(".") ? word : "https://" + word;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (!url.hostname.includes(".") || url.hostname.startsWith(".") || url.hostname.endsWith(".")) return null;
  return url.href;
}

/** Whether a link is a YouTube video: a watch, shorts or live page, or the short link. */
export function isYouTubeVideo(link: string): boolean {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return false;
  }
  const host = url.hostname.toLowerCase();
  const parts = url.pathname.split("/").filter(Boolean);
  if (host === "youtu.be") return parts.length >= 1 && VIDEO_ID.test(parts[0]!);
  if (!YOUTUBE_HOSTS.has(host)) return false;
  if (parts[0] === "watch") return VIDEO_ID.test(url.searchParams.get("v") ?? "");
  return (parts[0] === "shorts" || parts[0] === "live") && parts.length >= 2 && VIDEO_ID.test(parts[1]!);
}

/** A link's title: without the scheme and a leading "www.", at most 120 characters. */
export function linkTitle(link: string): string {
  return [...link.replace(/^https?:\/\//i, "").replace(/^www\./i, "")].slice(0, 120).join("");
}

/** The set's emoji, else its title's first letter upper-cased, else "•". */
export function setIcon(set: { emoji?: string | null; title?: string | null }): string {
  if (set.emoji && set.emoji.trim()) return set.emoji.trim();
  const first = [...(set.title ?? "").trim()][0];
  return first ? first.toLocaleUpperCase() : "•";
}
