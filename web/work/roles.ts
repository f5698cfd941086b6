// Who may do what in an organisation: the permissions each role holds, which areas and
// administration sections a set of permissions opens, and where the area's front door leads.
// Pure, with no imports: the local service checks its routes against the same table.

export const ROLES = ["owner", "admin", "security_admin", "billing_admin", "member", "guest", "viewer", "school_admin", "teacher", "student", "guardian"] as const;
export type Role = (typeof ROLES)[number];

const ADMIN_PERMS = ["members.read", "members.manage", "org.manage", "policy.manage", "audit.read"];
const EVERYDAY = ["chat.personal", "knowledge.ask"];

/** The permissions each role holds. */
export const ROLE_PERMISSIONS: Readonly<Record<Role, readonly string[]>> = Object.freeze({
  owner: [...EVERYDAY, ...ADMIN_PERMS, "billing.manage", "agents.create", "spaces.create"],
  admin: [...EVERYDAY, ...ADMIN_PERMS, "agents.create", "spaces.create"],
  security_admin: [...EVERYDAY, "members.read", "policy.manage", "audit.read"],
  billing_admin: [...EVERYDAY, "members.read", "billing.manage"],
  member: [...EVERYDAY, "agents.create", "spaces.create"],
  guest: ["knowledge.ask"],
  viewer: ["knowledge.ask"],
  school_admin: ["members.read", "members.manage", "org.manage"],
  teacher: [...EVERYDAY],
  student: ["chat.personal"],
  guardian: [],
});

export const isRole = (v: unknown): v is Role => typeof v === "string" && (ROLES as readonly string[]).includes(v);

/** The work area's sections, in the navigation's order. */
export const WORK_SECTIONS = ["home", "ask", "spaces", "teammates", "workflows", "approvals", "admin"] as const;
export type WorkSection = (typeof WORK_SECTIONS)[number];

/** The permissions a section needs; any one of them suffices. */
export const WORK_SECTION_PERMS: Readonly<Record<WorkSection, readonly string[]>> = Object.freeze({
  home: ["chat.personal"],
  ask: ["knowledge.ask"],
  spaces: ["chat.personal"],
  teammates: ["chat.personal"],
  workflows: ["chat.personal"],
  approvals: ["chat.personal"],
  admin: ["members.manage", "org.manage", "policy.manage", "audit.read"],
});

export interface AdminSection {
  id: string;
  /** Any one suffices. */
  perms: readonly string[];
  /** When set, the user's role must be one of these too. */
  roles?: readonly Role[];
}

/** The administration sections, in their order. */
export const ADMIN_SECTIONS: readonly AdminSection[] = Object.freeze([
  { id: "members", perms: ["members.read"] },
  { id: "groups", perms: ["members.read"] },
  { id: "domains", perms: ["org.manage"] },
  { id: "sso", perms: ["policy.manage"], roles: ["owner", "security_admin"] },
  { id: "slack", perms: ["org.manage"] },
  { id: "teams", perms: ["org.manage"] },
  { id: "gchat", perms: ["org.manage"] },
  { id: "policies", perms: ["policy.manage"] },
  { id: "audit", perms: ["audit.read"] },
  { id: "analytics", perms: ["audit.read"] },
  { id: "exposure", perms: ["policy.manage", "org.manage"] },
  { id: "kill", perms: ["policy.manage"] },
]);

/** Whether any of the given permissions is held. */
export type Can = (...perms: readonly string[]) => boolean;

export function canOf(permissions: readonly string[]): Can {
  const held = new Set(permissions);
  return (...perms) => perms.some((p) => held.has(p));
}

export function canSeeSection(section: AdminSection | string, can: Can, role: string | null | undefined): boolean {
  const found = typeof section === "string" ? ADMIN_SECTIONS.find((s) => s.id === section) : section;
  if (!found || !can(...found.perms)) return false;
  return !found.roles || (isRole(role) && found.roles.includes(role));
}

/** The administration sections this user sees, in order. */
export const visibleAdminSections = (can: Can, role: string | null | undefined): AdminSection[] => ADMIN_SECTIONS.filter((s) => canSeeSection(s, can, role));

export interface NavChip {
  section: WorkSection;
  href: string;
}

const SECTION_PATHS: Readonly<Record<WorkSection, string>> = Object.freeze({
  home: "/app/work",
  ask: "/app/work/ask",
  spaces: "/app/work/spaces",
  teammates: "/app/work/teammates",
  workflows: "/app/work/workflows",
  approvals: "/app/work/approvals",
  admin: "/app/work/admin",
});

/** The navigation's chips: each section the user may use; admin at the first section they see. */
export function navChips(can: Can, role: string | null | undefined): NavChip[] {
  const chips: NavChip[] = [];
  for (const section of WORK_SECTIONS) {
    if (!can(...WORK_SECTION_PERMS[section])) continue;
    if (section === "admin") {
      const first = visibleAdminSections(can, role)[0];
      if (first) chips.push({ section, href: `${SECTION_PATHS.admin}/${first.id}` });
    } else chips.push({ section, href: SECTION_PATHS[section] });
  }
  return chips;
}

/** The section a work path belongs to (null for paths shown without an organisation). */
export function sectionOf(path: string): WorkSection | null {
  const rest = path.replace(/\/+$/, "").slice("/app/work".length);
  if (rest === "") return "home";
  const first = rest.split("/")[1] ?? "";
  return (WORK_SECTIONS as readonly string[]).includes(first) && first !== "home" ? (first as WorkSection) : null;
}

/** Where "/app/work" takes this user: home, ask for ask-only members, else nowhere (no access). */
export function homeLanding(can: Can): "/app/work" | "/app/work/ask" | null {
  if (can(...WORK_SECTION_PERMS.home)) return "/app/work";
  if (can(...WORK_SECTION_PERMS.ask)) return "/app/work/ask";
  return null;
}
