import { describe, expect, it } from "vitest";
import { ROLE_PERMISSIONS, ROLES, canOf, canSeeSection, homeLanding, navChips, sectionOf, visibleAdminSections } from "./roles";

// role → the navigation's chips (with where admin points), the administration sections shown,
// and where "/app/work" takes the user.
const TABLE: [string, string[], string[], string | null][] = [
  ["owner", ["home", "ask", "spaces", "teammates", "workflows", "approvals", "admin=/app/work/admin/members"], ["members", "groups", "domains", "sso", "slack", "teams", "gchat", "policies", "audit", "analytics", "exposure", "kill"], "/app/work"],
  ["admin", ["home", "ask", "spaces", "teammates", "workflows", "approvals", "admin=/app/work/admin/members"], ["members", "groups", "domains", "slack", "teams", "gchat", "policies", "audit", "analytics", "exposure", "kill"], "/app/work"],
  ["security_admin", ["home", "ask", "spaces", "teammates", "workflows", "approvals", "admin=/app/work/admin/members"], ["members", "groups", "sso", "policies", "audit", "analytics", "exposure", "kill"], "/app/work"],
  ["billing_admin", ["home", "ask", "spaces", "teammates", "workflows", "approvals"], ["members", "groups"], "/app/work"],
  ["member", ["home", "ask", "spaces", "teammates", "workflows", "approvals"], ["members", "groups"], "/app/work"],
  ["viewer", ["ask"], [], "/app/work/ask"],
  ["guest", ["home", "ask", "spaces", "teammates", "workflows", "approvals"], [], "/app/work"],
  ["school_admin", ["home", "ask", "spaces", "teammates", "workflows", "approvals", "admin=/app/work/admin/members"], ["members", "groups", "domains", "slack", "teams", "gchat", "policies", "audit", "analytics", "exposure", "kill"], "/app/work"],
  ["guardian", ["ask"], [], "/app/work/ask"],
];

describe("roles", () => {
  it.each(TABLE)("%s: chips, admin sections and the landing", (role, chips, sections, landing) => {
    const can = canOf(ROLE_PERMISSIONS[role as keyof typeof ROLE_PERMISSIONS]);
    expect(navChips(can, role).map((c) => (c.section === "admin" ? `admin=${c.href}` : c.section))).toEqual(chips);
    expect(visibleAdminSections(can, role).map((s) => s.id)).toEqual(sections);
    expect(homeLanding(can)).toBe(landing);
  });

  it("every role has a row of permissions", () => {
    for (const role of ROLES) expect(Array.isArray(ROLE_PERMISSIONS[role])).toBe(true);
  });

  it("single sign-on needs the permission and one of its roles; admin points at the first section seen", () => {
    const policyOnly = canOf(["policy.manage"]);
    expect(canSeeSection("sso", policyOnly, "admin")).toBe(false);
    expect(canSeeSection("sso", policyOnly, "security_admin")).toBe(true);
    expect(canSeeSection("sso", canOf([]), "owner")).toBe(false);
    expect(canSeeSection("nonsense", canOf(["org.manage"]), "owner")).toBe(false);
    expect(navChips(policyOnly, "admin").find((c) => c.section === "admin")?.href).toBe("/app/work/admin/policies");
    // Admin permissions with no section the role sees: no admin chip.
    expect(navChips(canOf(["members.manage"]), "member").some((c) => c.section === "admin")).toBe(false);
  });

  it.each([
    ["/app/work", "home"],
    ["/app/work/", "home"],
    ["/app/work/ask", "ask"],
    ["/app/work/spaces/sp_1", "spaces"],
    ["/app/work/admin/members", "admin"],
    ["/app/work/join", null],
    ["/app/work/onboarding", null],
    ["/app/work/home", null],
  ])("%s belongs to %s", (path, section) => {
    expect(sectionOf(path)).toBe(section);
  });
});
