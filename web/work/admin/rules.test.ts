import { describe, expect, it } from "vitest";
import { assignableRoles, checkEmails, normaliseDomain, ssoPayload, type SsoForm, type SsoSaved } from "./rules";

describe("invite addresses", () => {
  it.each<[string, unknown]>([
    ["", { ok: false, error: "noEmail" }],
    [" ,; \n", { ok: false, error: "noEmail" }],
    [" Ann@X.io, bob@y.io;ann@x.io\ncy@z.co ", { ok: true, emails: ["ann@x.io", "bob@y.io", "cy@z.co"] }],
    ["ann@x.io bob", { ok: false, error: "badEmail", email: "bob" }],
    ["ann@localhost", { ok: false, error: "badEmail", email: "ann@localhost" }],
    ["a@b@c.io", { ok: false, error: "badEmail", email: "a@b@c.io" }],
  ])("%j", (text, want) => expect(checkEmails(text)).toEqual(want));
});

describe("domains", () => {
  it.each<[string, string | null]>([
    [" Example.COM ", "example.com"],
    ["mail.acme-corp.co.uk", "mail.acme-corp.co.uk"],
    ["-a.com", null],
    ["a", null],
    ["a..com", null],
    ["a b.com", null],
    [`${"x".repeat(63)}.com`, `${"x".repeat(63)}.com`],
    [`${"x".repeat(64)}.com`, null],
  ])("%j", (typed, want) => expect(normaliseDomain(typed)).toBe(want));
});

describe("assignable roles", () => {
  it.each<[string, string, boolean, string[]]>([
    ["owner", "company", false, ["owner", "admin", "security_admin", "billing_admin", "member", "guest", "viewer"]],
    ["owner", "company", true, ["admin", "security_admin", "billing_admin", "member", "guest", "viewer"]],
    ["admin", "company", false, ["admin", "security_admin", "member", "guest", "viewer"]],
    ["security_admin", "company", false, ["security_admin", "guest", "viewer"]],
    ["member", "company", false, ["member", "guest", "viewer"]],
    ["school_admin", "school", true, ["school_admin", "teacher", "student", "guardian"]],
    ["nobody", "company", false, []],
  ])("%s in a %s (invite: %s)", (actor, kind, invite, want) => expect(assignableRoles(actor, kind, invite)).toEqual(want));
});

describe("the sign-on form", () => {
  const blank: SsoForm = { kind: "oidc", enforce: false, issuer: "", clientId: "", clientSecret: "", metadataUrl: "", entityId: "", ssoUrl: "", certificate: "" };
  const none: SsoSaved = { kind: null, hasClientSecret: false, hasCertificate: false };
  const cert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----";
  it.each<[string, Partial<SsoForm>, SsoSaved, unknown]>([
    ["OIDC empty", {}, none, { errors: { issuer: "issuer", clientId: "clientId", clientSecret: "clientSecret" } }],
    ["OIDC on http", { issuer: "http://idp.test", clientId: "c", clientSecret: "s" }, none, { errors: { issuer: "issuer" } }],
    ["OIDC with no host", { issuer: "https://", clientId: "c", clientSecret: "s" }, none, { errors: { issuer: "issuer" } }],
    ["OIDC typed", { issuer: " https://idp.test ", clientId: " c ", clientSecret: " s ", enforce: true }, none, { payload: { kind: "oidc", enforce: true, config: { issuer: "https://idp.test", clientId: "c", clientSecret: "s" } } }],
    ["OIDC again without the secret", { issuer: "https://idp.test", clientId: "c" }, { kind: "oidc", hasClientSecret: true, hasCertificate: false }, { payload: { kind: "oidc", enforce: false, config: { issuer: "https://idp.test", clientId: "c" } } }],
    ["OIDC after SAML needs a secret", { issuer: "https://idp.test", clientId: "c" }, { kind: "saml", hasClientSecret: true, hasCertificate: true }, { errors: { clientSecret: "clientSecret" } }],
    ["SAML by metadata", { kind: "saml", metadataUrl: " https://idp.test/md ", entityId: "ignored" }, none, { payload: { kind: "saml", enforce: false, config: { metadataUrl: "https://idp.test/md" } } }],
    ["SAML metadata on http", { kind: "saml", metadataUrl: "http://idp.test/md" }, none, { errors: { metadataUrl: "metadataUrl" } }],
    ["SAML by hand, nothing", { kind: "saml" }, none, { errors: { entityId: "entityId", ssoUrl: "ssoUrl", certificate: "certificateMissing" } }],
    ["SAML by hand, not a certificate", { kind: "saml", entityId: "e", ssoUrl: "https://idp.test/sso", certificate: "hello" }, none, { errors: { certificate: "certificate" } }],
    ["SAML by hand", { kind: "saml", entityId: " e ", ssoUrl: "https://idp.test/sso", certificate: ` ${cert} ` }, none, { payload: { kind: "saml", enforce: false, config: { idpIssuer: "e", entryPoint: "https://idp.test/sso", certs: [cert] } } }],
    ["SAML again keeps the saved certificate", { kind: "saml", entityId: "e", ssoUrl: "https://idp.test/sso" }, { kind: "saml", hasClientSecret: false, hasCertificate: true }, { payload: { kind: "saml", enforce: false, config: { idpIssuer: "e", entryPoint: "https://idp.test/sso" } } }],
  ])("%s", (_name, fields, saved, want) => expect(ssoPayload({ ...blank, ...fields }, saved)).toEqual(want));
});
