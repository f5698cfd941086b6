// Reading what a user pasted to add a knowledge source: links, ids or keys, split at white space
// and commas, turned into the provider's configuration and a label; null when a piece fits none
// of the provider's forms (the add dialog then shows that provider's hint).

import { kitText } from "../i18n";

export type PasteProvider = "drive" | "slack" | "github" | "confluence" | "jira" | "linear" | "web" | "notion";
export const PASTE_PROVIDERS: readonly PasteProvider[] = ["drive", "slack", "notion", "github", "confluence", "jira", "linear", "web"];

export interface PasteReading {
  config: Record<string, unknown>;
  label: string;
}

export const pieces = (text: string): string[] => text.split(/[\s,]+/).filter(Boolean);

const DRIVE_FOLDER = /\/folders\/([A-Za-z0-9_-]+)/;
const DRIVE_FILE = /\/d\/([A-Za-z0-9_-]+)/;
const DRIVE_ID = /^[A-Za-z0-9_-]{10,}$/;

function drive(list: string[]): PasteReading | null {
  let files = false;
  const ids: string[] = [];
  for (const p of list) {
    const folder = DRIVE_FOLDER.exec(p);
    const file = folder ? null : DRIVE_FILE.exec(p);
    if (folder) ids.push(folder[1]!);
    else if (file) {
      files = true;
      ids.push(file[1]!);
    } else if (DRIVE_ID.test(p)) ids.push(p);
    else return null;
  }
  // One file link makes the whole list files: a folder id read as a file still names one item,
  // while a file id read as a folder would find nothing.
  return files
    ? { config: { fileIds: ids }, label: kitText("data.source.files", "{count, plural, one {# file} other {# files}}", { count: ids.length }) }
    : { config: { folderIds: ids }, label: kitText("data.source.folders", "{count, plural, one {# folder} other {# folders}}", { count: ids.length }) };
}

const SLACK_CHANNEL = /(?:^|\/)(C[A-Z0-9]{6,})(?=$|[/?#])/;

function slack(list: string[]): PasteReading | null {
  const ids: string[] = [];
  for (const p of list) {
    const m = SLACK_CHANNEL.exec(p);
    if (!m) return null;
    ids.push(m[1]!);
  }
  return { config: { channelIds: ids }, label: kitText("data.source.channels", "{count, plural, one {# channel} other {# channels}}", { count: ids.length }) };
}

const GITHUB_ORG = /^[A-Za-z0-9-]+$/;
const GITHUB_LINK = /^https?:\/\/(?:www\.)?github\.com\/([A-Za-z0-9-]+)\/([A-Za-z0-9._-]+?)(?:\.git)?(?:[/?#].*)?$/;
const GITHUB_REPO = /^([A-Za-z0-9-]+)\/([A-Za-z0-9._-]+?)(?:\.git)?$/;

function github(list: string[]): PasteReading | null {
  if (list.length === 1 && GITHUB_ORG.test(list[0]!)) return { config: { org: list[0] }, label: list[0]! };
  const repos: string[] = [];
  for (const p of list) {
    const m = GITHUB_LINK.exec(p) ?? GITHUB_REPO.exec(p);
    if (!m) return null;
    repos.push(`${m[1]}/${m[2]}`);
  }
  return { config: { repos }, label: repos.join(", ") };
}

const JIRA_KEY = /^[A-Z][A-Z0-9_]*$/;
const SITEMAP = /\/sitemap[\w.-]*\.xml$/i;

function web(list: string[]): PasteReading | null {
  const https = (p: string) => {
    if (!p.startsWith("https://")) return false;
    try {
      return new URL(p).protocol === "https:";
    } catch {
      return false;
    }
  };
  if (!list.every(https)) return null;
  if (list.length === 1 && SITEMAP.test(new URL(list[0]!).pathname)) return { config: { sitemapUrl: list[0] }, label: new URL(list[0]!).hostname };
  return { config: { urls: list }, label: list.length === 1 ? new URL(list[0]!).hostname + new URL(list[0]!).pathname.replace(/\/$/, "") : [...new Set(list.map((u) => new URL(u).hostname))].join(", ") };
}

const NOTION_PAGE = /([0-9a-f]{32})(?:\?|$)/i;

function notion(text: string): PasteReading | null {
  const m = NOTION_PAGE.exec(text.trim().replace(/-/g, ""));
  return m ? { config: { rootPageId: m[1]!.toLowerCase() }, label: "Notion" } : null;
}

const keys = (list: string[], field: string, ok: (p: string) => boolean = () => true): PasteReading | null =>
  list.length > 0 && list.every(ok) ? { config: { [field]: list }, label: list.join(", ") } : null;

/** The configuration of a pasted text for `provider`, or null when the text does not fit. */
export function readPaste(provider: PasteProvider, text: string): PasteReading | null {
  const list = pieces(text);
  if (list.length === 0) return null;
  switch (provider) {
    case "drive":
      return drive(list);
    case "slack":
      return slack(list);
    case "github":
      return github(list);
    case "confluence":
      return keys(list, "spaceKeys");
    case "jira":
      return keys(list, "projectKeys", (p) => JIRA_KEY.test(p));
    case "linear":
      return keys(list, "teamIds");
    case "web":
      return web(list);
    case "notion":
      return notion(text);
  }
}
