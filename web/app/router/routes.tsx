// What the app can show: one table of pages (each a lazily loaded part) and the route table
// that maps addresses to them.

import type { ReactNode } from "react";
import { firstChars } from "../../core/deep-link";
import { lazyPart } from "../../core/router/lazy";
import type { Params } from "../../core/router/match";
import { studyPath, studyTargetFromLearnPath } from "../../learning/study/targets";

export const PAGES = {
  chat: lazyPart(() => import("../pages/chat")),
  activity: lazyPart(() => import("../../memory/activity/Activity")),
  agents: lazyPart(() => import("../../time/agents/AgentsPage").then((m) => m.AgentsPage)),
  agent: lazyPart(() => import("../../time/agents/AgentDetailPage").then((m) => m.AgentDetailPage)),
  automations: lazyPart(() => import("../../time/automations/AutomationsPage").then((m) => m.AutomationsPage)),
  automation: lazyPart(() => import("../../time/automations/AutomationDetailPage").then((m) => m.AutomationDetailPage)),
  calendar: lazyPart(() => import("../../time/calendar/CalendarPage")),
  code: lazyPart(() => import("../../code/CodePage")),
  connectBrowser: lazyPart(() => import("../../account/connect/ConnectBrowserPage")),
  // The page's coding subscriptions come from the app's slots, filled before it first renders.
  connections: lazyPart(() => import("../root/slots").then(() => import("../../account/connect/ConnectionsPage"))),
  devices: lazyPart(() => import("../../account/devices/DevicesPage")),
  files: lazyPart(() => import("../../files/FilesPage")),
  memory: lazyPart(() => import("../../memory/KnowsPage")),
  payments: lazyPart(() => import("../../account/payments/PaymentsPage")),
  settings: lazyPart(() => import("../../account/settings/SettingsView")),
  school: lazyPart(() => import("../../learning/school/SchoolConsole")),
  tasks: lazyPart(() => import("../../time/tasks/TasksPage")),
  learnPrint: lazyPart(() => import("../../learning/print/route")),
  workspace: lazyPart(() => import("../../conversation/workspaces/WorkspacePage")),
  workHome: lazyPart(() => import("../../work/Home")),
  workAdmin: lazyPart(() => import("../../work/admin/AdminPage")),
  workApprovals: lazyPart(() => import("../../work/ApprovalsPage")),
  workJoin: lazyPart(() => import("../../work/JoinOrg")),
  workOnboarding: lazyPart(() => import("../../work/onboarding/Onboarding")),
  workTeammates: lazyPart(() => import("../../work/teammates/TeammatesPage")),
  workTeammateNew: lazyPart(() => import("../../work/teammates/NewTeammate")),
  workTeammate: lazyPart(() => import("../../work/teammates/TeammateDetail")),
  workWorkflows: lazyPart(() => import("../../work/WorkflowsPage")),
  workWorkflowNew: lazyPart(() => import("../../work/NewWorkflow")),
  workWorkflow: lazyPart(() => import("../../work/WorkflowDetail")),
  // Knowledge spaces and asking the organisation's knowledge.
  workSpaces: lazyPart(() => import("../../work/knowledge/SpacesPage")),
  workSpace: lazyPart(() => import("../../work/knowledge/SpaceDetail")),
  workAsk: lazyPart(() => import("../../work/knowledge/AskPage")),
  notFound: lazyPart(() => import("./pages/AppNotFound")),
  signIn: lazyPart(() => import("../../auth/signin/pages").then((m) => m.SignInPage)),
  signUp: lazyPart(() => import("../../auth/signin/pages").then((m) => m.SignUpPage)),
  authCallback: lazyPart(() => import("../../auth/signin/CallbackPage")),
  approvalSheet: lazyPart(() => import("../../runs/approval/ApprovalSheet")),
};

export type PageName = keyof typeof PAGES;
// Pages take their values from the router's hooks, and a few from `props` below.
export type Page = (props: never) => ReactNode;

export interface RouteRecord {
  path: string;
  element?: Page;
  /** Where the address goes instead (the history entry is replaced). */
  redirect?: (params: Params, query: URLSearchParams) => string;
  /** Organisation pages, shown inside the work area's layout. */
  work?: boolean;
  /** Values the page takes from the address's query. */
  props?: (query: URLSearchParams) => Record<string, unknown>;
}

const page = (path: string, name: PageName, more: Omit<RouteRecord, "path" | "element"> = {}): RouteRecord => ({
  path,
  element: PAGES[name],
  ...more,
});
const work = (path: string, name: PageName): RouteRecord => page(path, name, { work: true });
const to = (path: string, target: RouteRecord["redirect"]): RouteRecord => ({ path, redirect: target });

export const ROUTES: readonly RouteRecord[] = [
  page("/app", "chat"),
  page("/app/activity", "activity"),
  page("/app/agents", "agents"),
  page("/app/agents/:id", "agent"),
  page("/app/automations", "automations"),
  page("/app/automations/:id", "automation"),
  page("/app/calendar", "calendar"),
  page("/app/code", "code"),
  page("/app/connect/browser", "connectBrowser", {
    props: (q) => ({ code: (q.get("code") ?? "").trim(), name: firstChars((q.get("name") ?? "").trim(), 80) }),
  }),
  page("/app/connections", "connections"),
  page("/app/devices", "devices"),
  page("/app/files", "files"),
  page("/app/memory", "memory"),
  to("/app/knows", () => "/app/memory"),
  page("/app/payments", "payments"),
  page("/app/settings", "settings"),
  page("/app/settings/school", "school", { props: (q) => ({ tab: q.get("tab") }) }),
  page("/app/tasks", "tasks"),
  to("/app/learn", () => "/app"),
  page("/app/learn/print/chat/:id", "learnPrint"),
  page("/app/learn/print/:kind/:id", "learnPrint"),
  to("/app/learn/*rest", (params, query) => {
    const target = studyTargetFromLearnPath((params.rest ?? "").split("/"), query);
    return target ? studyPath(target) : "/app";
  }),
  page("/app/w/:id", "workspace"),
  work("/app/work", "workHome"),
  work("/app/work/admin", "workAdmin"),
  work("/app/work/admin/:section", "workAdmin"),
  work("/app/work/approvals", "workApprovals"),
  work("/app/work/ask", "workAsk"),
  page("/app/work/join", "workJoin", { work: true, props: (q) => ({ token: (q.get("token") ?? "").trim() }) }),
  work("/app/work/onboarding", "workOnboarding"),
  work("/app/work/spaces", "workSpaces"),
  work("/app/work/spaces/:id", "workSpace"),
  work("/app/work/teammates", "workTeammates"),
  work("/app/work/teammates/new", "workTeammateNew"),
  work("/app/work/teammates/:id", "workTeammate"),
  work("/app/work/workflows", "workWorkflows"),
  work("/app/work/workflows/new", "workWorkflowNew"),
  work("/app/work/workflows/:id", "workWorkflow"),
  page("/app/*rest", "notFound"),
];

/** The sign-in addresses, shown in the sign-in layout instead of the app. */
export const SIGN_IN_PAGES: Readonly<Record<string, Page>> = {
  "/signin": PAGES.signIn,
  "/signup": PAGES.signUp,
  "/auth/callback": PAGES.authCallback,
};
