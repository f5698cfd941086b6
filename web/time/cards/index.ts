// The time cards a conversation's rows show for the agent's calendar, to-do, automation and agent steps.
export { TimeCards, TimeToolDetail } from "./TimeCards";
export { isTimeTool, untrustedResultText, type TimeCall } from "./read";
