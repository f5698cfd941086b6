// The meeting-notes bot apart from its views: which links it may be sent to, the attendees as
// the service takes them, and the names of platforms and statuses. Also the home's greeting.

import { httpsOnHosts } from "../kit/link-hosts";

/** The meeting services the bot can join (and their subdomains). */
export const BOT_MEETING_HOSTS = ["zoom.us", "meet.google.com", "teams.microsoft.com", "teams.live.com", "webex.com"] as const;

/** The link the bot may be sent to, or null (the page refuses it before any request). */
export const botMeetingLink = (url: unknown): string | null => httpsOnHosts(url, BOT_MEETING_HOSTS);

/** Attendee addresses from what the user typed: split at white space, commas and semicolons, trimmed, lower-cased. */
export function splitAttendees(text: string): string[] {
  return text
    .split(/[\s,;]+/)
    .map((s) => s.trim().toLowerCase())
    .filter(Boolean);
}

export type DayPart = "morning" | "afternoon" | "evening";

/** The part of the day by the local hour: before 12 morning, before 18 afternoon, else evening. */
export function dayPart(now: Date): DayPart {
  const h = now.getHours();
  return h < 12 ? "morning" : h < 18 ? "afternoon" : "evening";
}

/** The first word of a name; "" when there is none. */
export const firstName = (name: unknown): string => (typeof name === "string" ? (name.trim().split(/\s+/)[0] ?? "") : "");

/** The bot's name as it shows in the meeting. */
export const BOT_NAME = "Quarn notes (AI)";

export const PLATFORMS: Readonly<Record<string, string>> = { zoom: "Zoom", google_meet: "Google Meet", teams: "Microsoft Teams", webex: "Webex" };

export const BOT_STATUSES = ["scheduled", "joining", "in_call", "processing", "ready", "failed", "cancelled"] as const;
export type BotStatus = (typeof BOT_STATUSES)[number];
export const isBotStatus = (v: unknown): v is BotStatus => typeof v === "string" && (BOT_STATUSES as readonly string[]).includes(v);
