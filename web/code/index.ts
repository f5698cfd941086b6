// The coding workbench: projects and the bridge to this computer's helper, Git and diffs.
export { FactoryProvider, useFactory, useFactoryOptional, FACTORY_REFRESH_EVENT, type FactoryValue } from "./FactoryProvider";
export { bridgeErrorText } from "./errors";
export { setPendingProject, usePendingProject, takePendingProject, takePendingProjectFor, getPendingProject, type PendingProject } from "./pending";
export { ChatProjectChip } from "./ProjectChip";
export { attachSession } from "./attach";
export { takeReviewComments, reviewCommentText, type ReviewComment } from "./comments";
export type { Project, Repo, ProjectChatRow, GitStatus } from "./model";
export { CODING_AGENTS, AGENT_LETTERS, AGENT_NAMES, agentName } from "./agents";
export { agentStatus, isAgentAllowed, setAgentAllowed, formatCompact, formatUsdShort, usageTone, sortUsageWindows, isUsageUncounted, agentsClient, type AgentsClient, type AgentRecord, type AgentUsage } from "./agentsModel";
export { CODE_SHORTCUTS, matchesShortcut } from "./shortcuts";
export { codeRunReducer, newCodeRun, isRunVisible, runTargetOf, pickAgentModel, type CodeRun } from "./runs";
export { AppPalette, type PalettePage } from "./AppPalette";
export { AgentsSettings } from "./AgentsSettings";
export { Subscriptions } from "./Subscriptions";
