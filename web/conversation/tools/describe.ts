// What a tool call is shown as: a running and a done label with a short target, a category and an
// icon, and whether the step is quiet or part of setup. The labels are the English source texts of
// the "app.lib.tool" catalogue; `stepSummary` gives them in the user's language.

import L from "../../locales/en/app/lib.tool.json";
import { browserWords, parseBrowserTool, stripConnectorPrefix } from "./browser";
import type { ToolIconName } from "./icons";
import { lookupTable } from "../../core/guards";
import { argText, cut, fileRefId, fileTarget, host, isHttpUrl, lastPart, objectOf, quote, type Args } from "./text";

export type ToolCategory =
  | "terminal"
  | "code"
  | "file"
  | "files"
  | "search"
  | "web"
  | "memory"
  | "calendar"
  | "todo"
  | "automation"
  | "agent"
  | "plan"
  | "media"
  | "payment"
  | "credential"
  | "message"
  | "device"
  | "schedule"
  | "meta"
  | "browser"
  | "home"
  | "music"
  | "github"
  | "email"
  | "other";

export interface ToolDescription {
  category: ToolCategory;
  icon: ToolIconName;
  /** Shown while the call runs. */
  running: string;
  /** Shown once it has finished. */
  done: string;
  /** A short text shown after the label. */
  target?: string;
  /** The platform file the target names. */
  fileId?: string;
  /** Not listed among the steps. */
  quiet?: true;
  /** A setup step, counted apart. */
  setup?: true;
  /** Shown when the call failed (computer use only). */
  failed?: string;
  /** A browser step written as a script. */
  script?: true;
}

type Extra = Partial<Pick<ToolDescription, "target" | "fileId" | "quiet" | "setup" | "failed">>;

function step(category: ToolCategory, icon: ToolIconName, running: string, done: string, extra: Extra = {}): ToolDescription {
  const out: ToolDescription = { category, icon, running, done };
  for (const [key, value] of Object.entries(extra) as [keyof Extra, string | true | undefined][]) {
    if (value !== undefined && value !== null) Object.assign(out, { [key]: value });
  }
  return out;
}

const withTarget = (target: string | null | undefined): Extra => (target ? { target } : {});

// ---- fixed steps --------------------------------------------------------------------------

type Fixed = readonly [ToolCategory, ToolIconName, string, string, Extra?];

const QUIET_SETUP: Extra = { quiet: true, setup: true };

const FIXED: Readonly<Record<string, Fixed>> = lookupTable({
  node_put_file: ["file", "send", L.sendingToYourComputer, L.sentToYourComputer],
  session_search: ["search", "chat", L.searchingPastChats, L.searchedPastChats],
  calendar_list_calendars: ["calendar", "calendar", L.checkingYourCalendars, L.checkedYourCalendars],
  calendar_find_time: ["calendar", "calendar", L.findingATime, L.foundTimes],
  todo_add: ["todo", "list", L.addingATodo, L.addedATodo],
  todo_update: ["todo", "list", L.updatingATodo, L.updatedATodo],
  todo_complete: ["todo", "list", L.checkingOffATodo, L.checkedOffATodo],
  todo_delete: ["todo", "list", L.deletingATodo, L.deletedATodo],
  todo_suggest: ["todo", "list", L.suggestingTodoChanges, L.suggestedTodoChanges],
  todo_plan_day: ["todo", "list", L.planningYourDay, L.plannedYourDay],
  todo_view: ["todo", "list", L.checkingYourTodos, L.checkedYourTodos],
  automation_create: ["automation", "clock", L.settingUpAnAutomation, L.setUpAnAutomation],
  automation_list: ["automation", "clock", L.checkingYourAutomations, L.checkedYourAutomations],
  automation_update: ["automation", "clock", L.updatingAnAutomation, L.updatedAnAutomation],
  automation_pause: ["automation", "clock", L.pausingAnAutomation, L.pausedAnAutomation],
  automation_resume: ["automation", "clock", L.resumingAnAutomation, L.resumedAnAutomation],
  automation_delete: ["automation", "clock", L.deletingAnAutomation, L.deletedAnAutomation],
  automation_run_now: ["automation", "clock", L.runningAnAutomation, L.ranAnAutomation],
  automation_cancel: ["automation", "clock", L.stoppingAnAutomationRun, L.stoppedAnAutomationRun],
  automation_test: ["automation", "clock", L.testingATrigger, L.testedATrigger],
  workspace_view: ["meta", "list", L.checkingTheWorkspace, L.checkedTheWorkspace],
  workspace_update: ["meta", "list", L.updatingTheWorkspaceNotes, L.updatedTheWorkspaceNotes],
  workspace_create: ["meta", "list", L.creatingAWorkspace, L.createdAWorkspace],
  todo: ["plan", "list", L.planning, L.madeAPlan, { quiet: true }],
  todo_list: ["plan", "list", L.planning, L.madeAPlan, { quiet: true }],
  weather: ["web", "globe", L.checkingTheWeather, L.checkedTheWeather],
  clarify: ["meta", "chat", L.askingYou, L.askedYou],
  ask_user: ["meta", "chat", L.askingYou, L.askedYou],
  mixture_of_agents: ["agent", "sparkle", L.workingOnASubtask, L.finishedASubtask],
  delegate_task: ["agent", "sparkle", L.workingWithHelpers, L.workedWithHelpers],
  run_start: ["agent", "sparkle", L.workingWithHelpers, L.workedWithHelpers],
  board_read: ["agent", "list", L.checkingTheBoard, L.checkedTheBoard],
  board_post: ["agent", "list", L.updatingTheBoard, L.updatedTheBoard],
  claim: ["agent", "list", L.takingATask, L.tookATask],
  handoff: ["agent", "send", L.handingOffATask, L.handedOffATask],
  send_to: ["agent", "send", L.messagingAHelper, L.messagedAHelper],
  wait_for_message: ["agent", "chat", L.waitingForAMessage, L.gotAMessage],
  sessions_list: ["meta", "chat", L.checkingYourChats, L.checkedYourChats],
  session_send: ["meta", "chat", L.writingInAnotherChat, L.wroteInAnotherChat],
  session_watch: ["meta", "chat", L.watchingAnotherChat, L.watchedAnotherChat],
  run_save_workflow: ["automation", "sparkle", L.savingAsAWorkflow, L.savedAsAWorkflow],
  image_generate: ["media", "image", L.creatingAnImage, L.createdAnImage],
  text_to_speech: ["media", "music", L.recordingAudio, L.recordedAudio],
  document_create: ["file", "file", L.creatingADocument, L.createdADocument],
  spreadsheet_create: ["file", "file", L.creatingADocument, L.createdADocument],
  archive: ["files", "download", L.workingOnAnArchive, L.archiveReady],
  complete_payment: ["payment", "card", L.recordingTheOrder, L.recordedTheOrder],
  capture_payment: ["payment", "card", L.paying, L.paid],
  payment_status: ["payment", "card", L.checkingAPayment, L.checkedAPayment],
  cancel_payment: ["payment", "card", L.cancellingAPayment, L.cancelledAPayment],
  refund_payment: ["payment", "card", L.refunding, L.refunded],
  nodes_list: ["device", "laptop", L.checkingYourComputers, L.checkedYourComputers],
  cronjob: ["schedule", "clock", L.scheduling, L.scheduled],
  schedule: ["schedule", "clock", L.scheduling, L.scheduled],
  tool_describe: ["meta", "wrench", L.gettingToolsReady, L.gotToolsReady, QUIET_SETUP],
  tool_search: ["meta", "wrench", L.gettingToolsReady, L.gotToolsReady, QUIET_SETUP],
  tool_call: ["meta", "wrench", L.gettingToolsReady, L.gotToolsReady, QUIET_SETUP],
  skills_list: ["meta", "sparkle", L.lookingUpASkill, L.lookedUpASkill, QUIET_SETUP],
  skill_view: ["meta", "sparkle", L.lookingUpASkill, L.lookedUpASkill, QUIET_SETUP],
  skill_find: ["meta", "sparkle", L.lookingUpASkill, L.lookedUpASkill, QUIET_SETUP],
  memory_tree: ["memory", "brain", L.checkingMemory, L.checkedMemory, QUIET_SETUP],
  media_search: ["media", "search", L.searchingForMedia, L.searchedForMedia],
  media_get: ["media", "download", L.gettingMedia, L.gotMedia],
  media_status: ["media", "download", L.checkingADownload, L.checkedADownload],
  media_list: ["media", "download", L.checkingADownload, L.checkedADownload],
  media_cancel: ["media", "download", L.cancelingADownload, L.canceledADownload],
});

const CALENDAR_TITLED: Readonly<Record<string, readonly [string, string]>> = lookupTable({
  calendar_create_event: [L.addingAnEvent, L.addedAnEvent],
  calendar_update_event: [L.updatingAnEvent, L.updatedAnEvent],
  calendar_delete_event: [L.deletingAnEvent, L.deletedAnEvent],
  calendar_respond: [L.replyingToAnInvite, L.repliedToAnInvite],
});

// ---- steps that read their arguments ------------------------------------------------------

const SHELL_OPERATOR = /[|;&<>`]|\$\(/;
const NOT_A_PLAIN_GET = /^(?:-X|--request|-d|--data.*|-F|--form.*|-T|--upload-file|--json|--post-data|--post-file|--method|--body-data|--body-file|-I|--head)(?:=.*)?$/;

/** The URL of a command that is a plain curl or wget GET of an http(s) address, else null. */
export function plainGetUrl(command: string): string | null {
  if (SHELL_OPERATOR.test(command)) return null;
  const words = command.trim().split(/\s+/).map((w) => w.replace(/^(['"])(.*)\1$/, "$2"));
  if (words[0] !== "curl" && words[0] !== "wget") return null;
  let url: string | null = null;
  for (const word of words.slice(1)) {
    if (NOT_A_PLAIN_GET.test(word)) return null;
    if (/^-X\S/.test(word) || /^-d\S/.test(word)) return null;
    if (isHttpUrl(word)) {
      if (url !== null) return null;
      url = word;
    }
  }
  return url;
}

// A plain GET is one short line; a longer command is not read through for one.
const PLAIN_GET_MAX = 2_000;

function terminal(name: string, args: Args, preview: string | null): ToolDescription {
  const usesPreview = name === "terminal" || name === "node_run";
  const command = argText(args, "command", "cmd") ?? (usesPreview && preview?.trim() ? preview.trim() : null);
  const url = command === null || command.length > PLAIN_GET_MAX ? null : plainGetUrl(command);
  if (url !== null) return step("terminal", "globe", L.reading, L.read, { target: host(url) });
  return step("terminal", "terminal", L.runningACommand, L.ranACommand, withTarget(command === null ? null : cut(command, 60)));
}

function fileStep(icon: ToolIconName, running: string, done: string, args: Args, fallback?: string): ToolDescription {
  const file = fileTarget(args);
  return step("file", icon, running, done, file ?? withTarget(fallback));
}

function pageUrl(args: Args): string | null {
  const url = argText(args, "url");
  if (url !== null) return url;
  const urls = args?.urls;
  return Array.isArray(urls) ? (urls.map((u) => argText({ u }, "u")).find((u) => u !== null) ?? null) : null;
}

function memoryAction(action: string | null): ToolDescription {
  return action === "add" || action === "replace"
    ? step("memory", "brain", L.savingToMemory, L.savedToMemory)
    : step("memory", "brain", L.checkingMemory, L.checkedMemory);
}

const AGENT_ACTIONS: Readonly<Record<string, readonly [string, string]>> = lookupTable({
  create: [L.creatingAnAgent, L.createdAnAgent],
  update: [L.updatingAnAgent, L.updatedAnAgent],
  pause: [L.pausingAnAgent, L.pausedAnAgent],
  resume: [L.resumingAnAgent, L.resumedAnAgent],
  delete: [L.deletingAnAgent, L.deletedAnAgent],
  run: [L.wakingAnAgent, L.wokeAnAgent],
  remember: [L.savingToMemory, L.savedToMemory],
});

function mapsStep(action: string | null): ToolDescription {
  if (action === "route" || action === "directions") return step("web", "globe", L.gettingDirections, L.gotDirections);
  if (action === "nearby") return step("web", "globe", L.findingPlacesNearby, L.foundPlacesNearby);
  if (action === "distances") return step("web", "globe", L.measuringDistances, L.measuredDistances);
  return step("web", "globe", L.findingOnTheMap, L.foundOnTheMap);
}

function codeDelegate(args: Args): ToolDescription {
  const agent = (argText(args, "agent") ?? "").toLowerCase();
  if (agent.includes("codex")) return step("code", "code", L.askingCodex, L.askedCodex);
  if (agent === "" || agent.includes("claude")) return step("code", "code", L.askingClaudeCode, L.askedClaudeCode);
  return step("code", "code", L.askingACodingAgent, L.askedACodingAgent);
}

function lookAt(args: Args): ToolDescription {
  const file = fileTarget(args);
  if (file) return step("media", "eye", L.lookingAt, L.lookedAt, file);
  const image = argText(args, "image_url");
  const id = image === null ? null : fileRefId(image);
  if (id !== null) return step("media", "eye", L.lookingAt, L.lookedAt, { fileId: id });
  const target = image !== null && isHttpUrl(image) ? host(image) : L.anImage;
  return step("media", "eye", L.lookingAt, L.lookedAt, { target });
}

const MESSAGE_SERVICES: Readonly<Record<string, string>> = lookupTable({ whatsapp: "WhatsApp", telegram: "Telegram", slack: "Slack" });

function messageService(name: string, args: Args): string | null {
  const prefix = name.split("_")[0] ?? "";
  if (MESSAGE_SERVICES[prefix]) return MESSAGE_SERVICES[prefix];
  const given = (argText(args, "service", "platform") ?? "").toLowerCase();
  return MESSAGE_SERVICES[given] ?? null;
}

function sendMessage(name: string, args: Args): ToolDescription {
  const recipient = argText(args, "to", "chat", "contact", "recipient", "channel");
  const to = recipient !== null ? cut(recipient, 32) : (messageService(name, args) ?? "a chat");
  return step("message", "send", L.sendingAMessage, L.sentAMessage, { target: `to ${to}` });
}

const LOOK_ACTIONS = new Set([
  "list_apps",
  "list_windows",
  "get_window_state",
  "get_accessibility_tree",
  "zoom",
  "verify_state",
  "check_permissions",
  "get_session",
  "get_screen_size",
  "screenshot",
]);

function computerUse(args: Args): ToolDescription {
  const action = (argText(args, "action") ?? "").toLowerCase();
  const app = argText(args, "app");
  const extra = (failed: string): Extra => ({ failed, ...withTarget(app === null ? null : cut(app, 32)) });
  if (LOOK_ACTIONS.has(action)) return step("device", "laptop", L.lookingAtYourComputer, L.lookedAtYourComputer, extra(L.couldntLookAtYourComputer));
  if (action === "launch" || action === "open") {
    return step("device", "laptop", L.openingAnAppOnYourComputer, L.openedAnAppOnYourComputer, extra(L.couldntOpenAnAppOnYourComputer));
  }
  if (action === "type" || action === "press" || action === "hotkey" || action === "key") {
    return step("device", "keyboard", L.typingOnYourComputer, L.typedOnYourComputer, extra(L.couldntTypeOnYourComputer));
  }
  if (/click|drag|scroll|move/.test(action)) {
    return step("device", "cursor", L.clickingOnYourComputer, L.clickedOnYourComputer, extra(L.couldntClickOnYourComputer));
  }
  return step("device", "laptop", L.usingYourComputer, L.usedYourComputer, extra(L.couldntUseYourComputer));
}

function cronjobManage(action: string): ToolDescription {
  if (action === "list") return step("schedule", "clock", L.checkingYourReminders, L.checkedYourReminders);
  if (action === "remove" || action === "delete" || action === "cancel") return step("schedule", "clock", L.removingAReminder, L.removedAReminder);
  if (action === "pause" || action === "resume" || action === "update" || action === "edit") {
    return step("schedule", "clock", L.updatingAReminder, L.updatedAReminder);
  }
  return step("schedule", "clock", L.settingAReminder, L.setAReminder);
}

const CONNECTED_NAMES: Readonly<Record<string, string>> = lookupTable({
  google: "Google",
  gmail: "Gmail",
  calendar: "Calendar",
  drive: "Drive",
  slack: "Slack",
  github: "GitHub",
  spotify: "Spotify",
  notion: "Notion",
  linear: "Linear",
  microsoft: "Microsoft",
  duffel: "Duffel",
});

function connectedApi(args: Args): ToolDescription {
  const service = (argText(args, "service", "provider", "connection") ?? "").toLowerCase();
  const where = `${service} ${(argText(args, "path", "url") ?? "").toLowerCase()}`;
  const isGet = (argText(args, "method") ?? "GET").toUpperCase() === "GET";
  if (where.includes("mail")) {
    return isGet ? step("email", "mail", L.readingYourEmail, L.readYourEmail) : step("email", "mail", L.workingInYourEmail, L.updatedYourEmail);
  }
  if (where.includes("calendar")) {
    return isGet
      ? step("calendar", "calendar", L.checkingYourCalendar, L.checkedYourCalendar)
      : step("calendar", "calendar", L.updatingYourCalendar, L.updatedYourCalendar);
  }
  if (service === "github") return step("github", "github", L.usingGitHub, L.usedGitHub);
  if (service === "spotify") return step("music", "music", L.usingSpotify, L.usedSpotify);
  const display = CONNECTED_NAMES[service] ?? (service ? service.charAt(0).toUpperCase() + service.slice(1) : "a connected app");
  return step("other", "link", `Using ${display}`, `Used ${display}`);
}

function connectors(action: string | null): ToolDescription {
  if (action === "connect") return step("meta", "link", L.showingAConnectButton, L.askedYouToConnect, { quiet: true });
  if (action === "request") return step("meta", "link", L.requestingAConnector, L.requestedAConnector);
  return step("meta", "link", L.checkingYourConnections, L.checkedYourConnections);
}

/** Tools of no listed name, by the shape of the name. */
function unlisted(name: string, shown: string, args: Args, preview: string | null): ToolDescription {
  if (name.startsWith("ha_")) return step("home", "home", L.controllingYourHome, L.controlledYourHome, withTarget(argText(args, "entity_id")));
  if (name.startsWith("spotify")) return step("music", "music", L.usingSpotify, L.usedSpotify);
  if (name.startsWith("github_") || name.startsWith("gh_")) return step("github", "github", L.usingGitHub, L.usedGitHub, withTarget(argText(args, "repo")));
  if (/gmail|email|mail/.test(name)) return step("email", "mail", L.workingInYourEmail, L.workedInYourEmail);
  if (name.includes("calendar")) return step("calendar", "calendar", L.checkingYourCalendar, L.checkedYourCalendar);
  const words = shown.replace(/[_.]/g, " ");
  const label = words.charAt(0).toUpperCase() + words.slice(1);
  const target = preview?.trim() ? cut(preview.trim()) : null;
  return step("other", "wrench", label, label, withTarget(target));
}

/** The description of one tool call. */
export function describeToolCall(rawName: string, args: Args = null, preview: string | null = null): ToolDescription {
  const shown = stripConnectorPrefix(rawName ?? "");
  const name = shown.toLowerCase();
  if (name.startsWith("_")) return step("meta", "wrench", shown, shown, { quiet: true });

  const browser = parseBrowserTool(name, args);
  if (browser) {
    const words = browserWords(browser, args, preview);
    const out = step("browser", words.icon, words.running, words.done, withTarget(words.target));
    if (words.script) out.script = true;
    return out;
  }

  const fixed = FIXED[name];
  if (fixed) return step(...fixed);
  const action = argText(args, "action")?.toLowerCase() ?? null;

  switch (name) {
    case "terminal":
    case "node_run":
    case "process":
      return terminal(name, args, preview);
    case "execute_code":
    case "code_execution":
      return step("code", "code", L.runningCode, L.ranCode, withTarget(argText(args, "language")));
    case "read_file":
    case "file_read":
    case "node_read_file":
      return fileStep("file", L.reading, L.read, args, L.aFile);
    case "write_file":
    case "node_write_file":
      return fileStep("file-edit", L.writing, L.wrote, args);
    case "patch":
    case "edit_file":
    case "office_edit":
      return fileStep("file-edit", L.editing, L.edited, args);
    case "file_convert":
      return fileStep("file", L.converting, L.converted, args);
    case "search_files":
    case "node_list_files":
    case "list_files": {
      const pattern = argText(args, "pattern");
      const path = argText(args, "path");
      return step("files", "search", L.lookingThroughFiles, L.lookedThroughFiles, withTarget(pattern ?? (path === null ? null : lastPart(path))));
    }
    case "web_search": {
      const query = argText(args, "query", "q", "search");
      return step("search", "search", L.searchingTheWeb, L.searchedTheWeb, withTarget(query === null ? null : quote(query)));
    }
    case "web_extract":
    case "web_fetch": {
      const url = pageUrl(args);
      return step("web", "globe", L.reading, L.read, { target: url === null ? L.aPage : host(url) });
    }
    case "memory":
      return memoryAction(action);
    case "calendar_events": {
      const query = argText(args, "query");
      return step("calendar", "calendar", L.checkingYourCalendar, L.checkedYourCalendar, withTarget(query === null ? null : quote(query)));
    }
    case "agent_manage": {
      const [running, done] = (action !== null && AGENT_ACTIONS[action]) || [L.checkingYourAgents, L.checkedYourAgents];
      return step(action === "remember" ? "memory" : "agent", action === "remember" ? "brain" : "sparkle", running, done);
    }
    case "workspace_assign":
      return args && "workspace_id" in args && args.workspace_id === null
        ? step("meta", "list", L.removingThisChatFromItsWorkspace, L.removedThisChatFromItsWorkspace)
        : step("meta", "list", L.addingThisChatToAWorkspace, L.addedThisChatToAWorkspace);
    case "ui_show":
    case "ui_update": {
      const title = argText(args, "title") ?? argText(objectOf(args?.card), "title");
      return step("meta", "sparkle", L.showingACard, L.showedACard, { quiet: true, ...withTarget(title === null ? null : cut(title)) });
    }
    case "maps":
      return mapsStep(action);
    case "code_delegate":
      return codeDelegate(args);
    case "vision_analyze":
    case "file_inspect":
      return lookAt(args);
    case "share_file":
      return args?.public === true
        ? step("file", "link", L.makingAPublicLink, L.madeAPublicLink, fileTarget(args) ?? {})
        : step("file", "link", L.sharingAFile, L.sharedAFile, fileTarget(args) ?? {});
    case "file_links":
      return action === "stop" ? step("file", "link", L.stoppingAPublicLink, L.stoppedAPublicLink) : step("file", "link", L.checkingPublicLinks, L.checkedPublicLinks);
    case "request_payment":
      return step("payment", "card", L.requestingAPayment, L.requestedAPayment, withTarget(argText(args, "merchant")));
    case "request_credential":
    case "password": {
      const site = argText(args, "site", "url");
      return step("credential", "key", L.askingForALogin, L.askedForALogin, withTarget(site !== null ? host(site) : argText(args, "service")));
    }
    case "send_message":
    case "whatsapp_send":
    case "telegram_send":
    case "slack_send":
      return sendMessage(name, args);
    case "whatsapp_read":
    case "telegram_read":
    case "whatsapp_chats":
    case "telegram_chats":
    case "whatsapp_find_contact":
    case "telegram_find_contact": {
      const service = messageService(name, args) ?? "a chat";
      return step("message", "chat", `Reading ${service}`, `Read ${service}`);
    }
    case "computer_use":
      return computerUse(args);
    case "cronjob_manage":
      return cronjobManage(action ?? "create");
    case "connected_api":
      return connectedApi(args);
    case "connectors":
      return connectors(action);
    default: {
      const titled = CALENDAR_TITLED[name];
      if (titled) {
        const [running, done] = titled;
        const title = argText(args, "title");
        return step("calendar", "calendar", running, done, withTarget(title === null ? null : cut(title)));
      }
      return unlisted(name, shown, args, preview);
    }
  }
}
