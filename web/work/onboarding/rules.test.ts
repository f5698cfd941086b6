import { describe, expect, it } from "vitest";
import { companyForm, inviteBatches, pickKit, proposedDomain, type InviteRole } from "./rules";

describe("the proposed domain", () => {
  it.each<[string, string]>([
    ["ann@gmail.com", ""],
    ["ann@yahoo.co.uk", ""],
    ["ann@proton.me", ""],
    ["ann@acme.test", ""],
    ["Ann@Acme.COM", "acme.com"],
    ["ann@mail.acme.com", "mail.acme.com"],
    ["not an address", ""],
  ])("%s → %j", (email, want) => expect(proposedDomain(email)).toBe(want));
});

describe("picking kits", () => {
  it("keeps at most two: a third drops the first picked; a picked one unpicks", () => {
    let picked = pickKit([], "finance");
    picked = pickKit(picked, "support");
    expect(pickKit(picked, "sales")).toEqual(["support", "sales"]);
    expect(pickKit(picked, "finance")).toEqual(["support"]);
  });
});

describe("invitations by role", () => {
  const roles: Record<string, InviteRole> = { "a@x.io": "admin", "m@x.io": "member", "v@x.io": "viewer", "g@x.io": "guest", "m2@x.io": "member" };
  const emails = Object.keys(roles);
  it("go out viewer, guest, member, admin, each address once", () => {
    expect(inviteBatches(emails, (e) => roles[e]!, new Set())).toEqual([
      { role: "viewer", emails: ["v@x.io"] },
      { role: "guest", emails: ["g@x.io"] },
      { role: "member", emails: ["m@x.io", "m2@x.io"] },
      { role: "admin", emails: ["a@x.io"] },
    ]);
  });
  it("a retry skips what was handled, and leaves empty roles out", () => {
    expect(inviteBatches(emails, (e) => roles[e]!, new Set(["v@x.io", "g@x.io", "m@x.io"]))).toEqual([
      { role: "member", emails: ["m2@x.io"] },
      { role: "admin", emails: ["a@x.io"] },
    ]);
  });
});

describe("the company form", () => {
  it.each<[string, string, unknown]>([
    ["  Acme ", " Acme.COM ", { ok: true, name: "Acme", domain: "acme.com" }],
    ["Acme", "", { ok: true, name: "Acme", domain: "" }],
    [" ", "-bad.com", { ok: false, errors: { name: "nameRequired", domain: "domainInvalid" } }],
    ["Acme", "acme", { ok: false, errors: { domain: "domainInvalid" } }],
  ])("%j %j", (name, domain, want) => expect(companyForm(name, domain)).toEqual(want));
});
