// Agent-authored cards and the cards of information tools, as the chat's rows show them.
export { LiveCard, CardRecordView } from "./LiveCard";
export { IntegrationCards } from "./IntegrationCards";
export { mergeCardValues, answeredCount, conflictChoice, conflictLines, commitGraphLanes } from "./logic";
export { INTEGRATION_KINDS, isIntegrationCall } from "./integrations";
