// The administration pages' checks, kept pure: the local service checks what it is sent with the
// same functions, so a page and the service never disagree about an address, a domain or a role.

import { ROLE_PERMISSIONS, isRole, type Role } from "../roles";

// ---- roles ---------------------------------------------------------------------------------

const COMPANY_ROLES: readonly Role[] = ["owner", "admin", "security_admin", "billing_admin", "member", "guest", "viewer"];
const SCHOOL_ROLES: readonly Role[] = ["school_admin", "teacher", "student", "guardian"];

/** Whether `actor`'s role holds every permission of `role`. */
export function roleCovers(actor: string | null | undefined, role: string): boolean {
  if (!isRole(actor) || !isRole(role)) return false;
  const held = new Set(ROLE_PERMISSIONS[actor]);
  return ROLE_PERMISSIONS[role].every((p) => held.has(p));
}

/** The roles `actor` may hand out in an organisation of `kind`, in their order; the invite dialog never offers "owner". */
export function assignableRoles(actor: string | null | undefined, kind: string = "company", forInvite = false): Role[] {
  const roles = kind === "school" ? SCHOOL_ROLES : COMPANY_ROLES;
  return roles.filter((r) => roleCovers(actor, r) && !(forInvite && r === "owner"));
}

// ---- invite addresses ------------------------------------------------------------------------

/** The addresses in a typed list: split at white space, commas and semicolons, trimmed, lower-cased, each once. */
export function parseEmails(text: string): string[] {
  const seen = new Set<string>();
  for (const part of text.split(/[\s,;]+/)) {
    const email = part.trim().toLowerCase();
    if (email) seen.add(email);
  }
  return [...seen];
}

/** A local part, an at sign and a domain with a dot, none with spaces or a second at sign. */
export const isEmail = (email: string): boolean => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email);

export type EmailsCheck = { ok: true; emails: string[] } | { ok: false; error: "noEmail" } | { ok: false; error: "badEmail"; email: string };

export function checkEmails(text: string): EmailsCheck {
  const emails = parseEmails(text);
  if (emails.length === 0) return { ok: false, error: "noEmail" };
  const bad = emails.find((e) => !isEmail(e));
  return bad === undefined ? { ok: true, emails } : { ok: false, error: "badEmail", email: bad };
}

// ---- domains -------------------------------------------------------------------------------

const LABEL = /^[a-z0-9][a-z0-9-]{0,62}$/;

/** The typed domain trimmed and lower-cased, or null when it is not labels of 1 to 63 letters, digits or hyphens (none first) with a dot. */
export function normaliseDomain(typed: string): string | null {
  const domain = typed.trim().toLowerCase();
  const labels = domain.split(".");
  if (labels.length < 2 || !labels.every((l) => LABEL.test(l))) return null;
  return domain;
}

// ---- single sign-on --------------------------------------------------------------------------

export type SsoKind = "oidc" | "saml";

export interface SsoForm {
  kind: SsoKind;
  enforce: boolean;
  issuer: string;
  clientId: string;
  /** Empty unless typed in this form. */
  clientSecret: string;
  metadataUrl: string;
  entityId: string;
  ssoUrl: string;
  certificate: string;
}

/** What the service says is saved, as the form needs it. */
export interface SsoSaved {
  kind: SsoKind | null;
  hasClientSecret: boolean;
  hasCertificate: boolean;
}

export type SsoField = "issuer" | "clientId" | "clientSecret" | "metadataUrl" | "entityId" | "ssoUrl" | "certificate";
/** Each field's error: the key of its message ("certificateMissing", "certificate", …). */
export type SsoErrors = Partial<Record<SsoField, string>>;

/** "https://" followed by a host. */
const isHttps = (url: string): boolean => /^https:\/\/[^\s/?#]+/i.test(url.trim());

/** The form's errors, or the settings to send. */
export function ssoPayload(form: SsoForm, saved: SsoSaved): { errors: SsoErrors } | { payload: Record<string, unknown> } {
  const errors: SsoErrors = {};
  let config: Record<string, unknown>;
  if (form.kind === "oidc") {
    const issuer = form.issuer.trim();
    const clientId = form.clientId.trim();
    const secret = form.clientSecret.trim();
    if (!isHttps(issuer)) errors.issuer = "issuer";
    if (!clientId) errors.clientId = "clientId";
    if (!secret && !(saved.kind === "oidc" && saved.hasClientSecret)) errors.clientSecret = "clientSecret";
    config = { issuer, clientId, ...(secret ? { clientSecret: secret } : {}) };
  } else {
    const metadataUrl = form.metadataUrl.trim();
    const entityId = form.entityId.trim();
    const ssoUrl = form.ssoUrl.trim();
    const cert = form.certificate.trim();
    if (metadataUrl) {
      if (!isHttps(metadataUrl)) errors.metadataUrl = "metadataUrl";
      config = { metadataUrl };
    } else {
      if (!entityId) errors.entityId = "entityId";
      if (!isHttps(ssoUrl)) errors.ssoUrl = "ssoUrl";
      if (!cert) {
        // The certificate saved with SAML stays when none is typed.
        if (!(saved.kind === "saml" && saved.hasCertificate)) errors.certificate = "certificateMissing";
      } else if (!cert.includes("BEGIN CERTIFICATE")) errors.certificate = "certificate";
      config = { idpIssuer: entityId, entryPoint: ssoUrl, ...(cert ? { certs: [cert] } : {}) };
    }
  }
  if (Object.keys(errors).length > 0) return { errors };
  return { payload: { kind: form.kind, enforce: form.enforce, config } };
}
