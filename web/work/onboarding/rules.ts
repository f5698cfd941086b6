// The rules of creating an organisation, kept pure for the tests: the domain proposed from the
// user's address, the kits picked, and the invitations grouped by role.

import { normaliseDomain } from "../admin/rules";

export const ONBOARDING_STEPS = ["company", "domain", "apps", "kits", "invite"] as const;
export type OnboardingStep = (typeof ONBOARDING_STEPS)[number];

/** Mail providers whose addresses say nothing about a company. */
const CONSUMER_MAIL = new Set(["gmail", "googlemail", "outlook", "hotmail", "yahoo", "icloud", "proton"]);

/** The company domain an address suggests: "" for consumer mail, test domains and non-addresses. */
export function proposedDomain(email: string | null | undefined): string {
  const at = (email ?? "").lastIndexOf("@");
  if (at < 0) return "";
  const domain = normaliseDomain((email ?? "").slice(at + 1));
  if (!domain || domain.endsWith(".test")) return "";
  return CONSUMER_MAIL.has(domain.split(".")[0]!) ? "" : domain;
}

export const MAX_KITS = 2;

/** The kits picked after a click: a picked one is dropped; a new one joins, pushing out the first when two are held. */
export function pickKit(picked: readonly string[], id: string): string[] {
  if (picked.includes(id)) return picked.filter((k) => k !== id);
  return [...picked, id].slice(-MAX_KITS);
}

/** Who may be invited from here, in the order invitations go out. */
export const INVITE_ROLES = ["viewer", "guest", "member", "admin"] as const;
export type InviteRole = (typeof INVITE_ROLES)[number];
export const isInviteRole = (v: unknown): v is InviteRole => typeof v === "string" && (INVITE_ROLES as readonly string[]).includes(v);

/**
 * One batch per role, in the order viewer, guest, member, admin, of the addresses not handled
 * yet (an earlier send that went through); empty batches are left out.
 */
export function inviteBatches(emails: readonly string[], roleOf: (email: string) => InviteRole, handled: ReadonlySet<string>): { role: InviteRole; emails: string[] }[] {
  return INVITE_ROLES.map((role) => ({ role, emails: emails.filter((e) => !handled.has(e) && roleOf(e) === role) })).filter((b) => b.emails.length > 0);
}

/** The most one uploaded file may weigh. */
export const MAX_UPLOAD_BYTES = 20_971_520;

export type CompanyErrors = { name?: "nameRequired"; domain?: "domainInvalid" };

/** The company form checked: the name and the lower-cased domain to send ("" for none), or the errors. */
export function companyForm(name: string, domain: string): { ok: true; name: string; domain: string } | { ok: false; errors: CompanyErrors } {
  const errors: CompanyErrors = {};
  if (!name.trim()) errors.name = "nameRequired";
  const typed = domain.trim();
  const normal = typed ? normaliseDomain(typed) : "";
  if (normal === null) errors.domain = "domainInvalid";
  if (errors.name || errors.domain) return { ok: false, errors };
  return { ok: true, name: name.trim(), domain: normal ?? "" };
}
