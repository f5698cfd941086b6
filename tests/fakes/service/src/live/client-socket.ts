// A WebSocket client for pages tested under Node, which has no WebSocket of its own.
export { WebSocket as NodeWebSocket } from "ws";
