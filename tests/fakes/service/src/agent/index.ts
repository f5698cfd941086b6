// The local agent: what it answers, its runs, their routes and control actions.
export { Agent, agentFor, DEFAULT_AGENT_SETTINGS, type AgentSettings, type Listener, type Run } from "./runner";
export { PATHS, TRIGGER_WORDS, pathsOf, type PathName } from "./paths";
export { runRoutes } from "./routes";
export { agentControlAction } from "./control";
