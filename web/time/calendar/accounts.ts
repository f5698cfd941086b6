// The calendar accounts as the side column and the banners read them: each account's label and
// calendars, which ones need write access, and whether an outside account is connected.

import type { Calendar } from "../types";

export const PROVIDER_LABELS: Record<string, string> = {
  quarn: "Quarn AI",
  google: "Google",
  microsoft: "Outlook",
  caldav: "iCloud",
  device: "This device",
  calendly: "Calendly",
};

export interface Account {
  id: string;
  provider: string;
  label: string;
  status: string;
  canWrite: boolean;
}

export interface AccountGroup {
  account: Account;
  calendars: Calendar[];
}

const str = (v: unknown) => (typeof v === "string" && v ? v : null);

export function readAccounts(raw: readonly unknown[]): Account[] {
  const out: Account[] = [];
  for (const a of raw) {
    if (!a || typeof a !== "object") continue;
    const r = a as Record<string, unknown>;
    const provider = str(r.provider) ?? "quarn";
    const id = str(r.id) ?? `acc_${provider}`;
    out.push({ id, provider, label: str(r.label) ?? PROVIDER_LABELS[provider] ?? provider, status: str(r.status) ?? "connected", canWrite: r.canWrite !== false });
  }
  return out;
}

/** One group per account that has calendars, in the accounts' order; calendars without an account go under the program's own. */
export function accountGroups(accounts: readonly Account[], calendars: readonly Calendar[]): AccountGroup[] {
  const own = accounts.find((a) => a.provider === "quarn") ?? { id: "acc_quarn", provider: "quarn", label: PROVIDER_LABELS.quarn!, status: "connected", canWrite: true };
  const known = [own, ...accounts.filter((a) => a !== own)];
  const groups = new Map<string, AccountGroup>(known.map((a) => [a.id, { account: a, calendars: [] }]));
  for (const c of calendars) {
    const byId = str(c.accountId) && groups.get(c.accountId as string);
    const byProvider = !byId && str(c.provider) ? [...groups.values()].find((g) => g.account.provider === c.provider) : undefined;
    (byId || byProvider || groups.get(own.id)!).calendars.push(c);
  }
  return [...groups.values()].filter((g) => g.calendars.length > 0);
}

/** A calendar events can be added to and changed on: owner or writer access (or none given, unless marked not writable). */
export const canWrite = (c: Calendar) => c.access === "owner" || c.access === "writer" || (c.access === undefined && c.writable !== false);
const readOnly = (c: Calendar) => !canWrite(c);

/** An outside account Quarn can see but not write to (by its status, its own flag or its calendars), or null. */
export function needsWrite(groups: readonly AccountGroup[]): Account | null {
  const blocked = groups.find(({ account: a, calendars }) => a.status === "needs_write" || (a.provider !== "quarn" && (!a.canWrite || (calendars.length > 0 && calendars.every(readOnly)))));
  return blocked?.account ?? null;
}

export const hasOutside = (accounts: readonly Account[]) => accounts.some((a) => a.provider !== "quarn");

export const connectPath = (a: Account) => `/app/connections?connect=${a.provider === "microsoft" ? "microsoft" : "google"}&access=calendar_edit`;
