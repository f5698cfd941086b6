// The work area (organisations) as other features see it. The area's frame, `WorkRoot`, is a
// lazy part the app loads by its own path.

export { ROLE_PERMISSIONS, WORK_SECTION_PERMS, ADMIN_SECTIONS, canOf, canSeeSection, navChips, type Can, type Role } from "./roles";
export { loadCurrentOrg, setCurrentOrg, useCurrentOrg, hasOrganisation, hasOrgFlag, HAS_ORG_KEY, type CurrentOrg, type OrgState } from "./store";
export { usePendingInvites, type PendingInvite } from "./invites-store";
export { isOrgApprovalEvent, isJoinPath, afterSignInPath } from "./helpers";
export { useWork, useWorkOptional, type WorkContextValue } from "./context";
export { installWorkTranslator, workTranslator, localisedTable } from "./i18n";
