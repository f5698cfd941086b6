export const ORG_ROLES = ["owner", "admin", "security_admin", "billing_admin", "member", "guest", "viewer"] as const;
export const SCHOOL_ROLES = ["school_admin", "teacher", "student", "guardian"] as const;
export type OrgRole = (typeof ORG_ROLES)[number] | (typeof SCHOOL_ROLES)[number];

export const READ_ONLY_ROLES: readonly OrgRole[] = ["viewer", "guardian"];

const ALL_ORG = [
  "org.manage",
  "members.manage",
  "members.read",
  "billing.manage",
  "audit.read",
  "policy.manage",
  "spaces.create",
  "agents.create",
  "agents.manage",
  "workflows.create",
  "workflows.read",
  "knowledge.ask",
  "chat.personal",
] as const;

const EDU_ALL = [
  "edu.study",
  "edu.class.create",
  "edu.class.manage",
  "edu.assign",
  "edu.grade",
  "edu.release",
  "edu.insights",
  "edu.submit",
  "edu.school.admin",
  "edu.guardian.view",
] as const;

export type Permission = (typeof ALL_ORG)[number] | (typeof EDU_ALL)[number] | "usage.read";

const ADMIN = ALL_ORG.filter((p) => p !== "billing.manage");

export const ROLE_PERMISSIONS: Readonly<Record<OrgRole, readonly Permission[]>> = {
  owner: [...ALL_ORG, ...EDU_ALL, "usage.read"],
  admin: [...ADMIN, ...EDU_ALL, "usage.read"],
  school_admin: [...ADMIN, ...EDU_ALL, "usage.read"],
  security_admin: ["members.read", "audit.read", "policy.manage", "workflows.read", "knowledge.ask", "chat.personal"],
  billing_admin: ["members.read", "billing.manage", "knowledge.ask", "chat.personal", "usage.read"],
  member: ["members.read", "spaces.create", "agents.create", "workflows.create", "workflows.read", "knowledge.ask", "chat.personal"],
  guest: ["knowledge.ask", "chat.personal"],
  viewer: ["knowledge.ask"],
  guardian: ["knowledge.ask", "edu.guardian.view"],
  teacher: ["knowledge.ask", "chat.personal", "spaces.create", "agents.create", ...EDU_ALL.slice(0, 7)],
  student: ["knowledge.ask", "chat.personal", "edu.study", "edu.submit"],
};
