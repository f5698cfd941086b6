// The live side of the local service: event streams, the "/v1/connect" socket and their switches.
export { LiveHub, hubFor, type ChatPlan, type FollowPlan, type LiveEvent, type LiveSession, type Lease } from "./hub";
export { SocketHub, CONNECT_PATH, CLOSE_INVALID_SESSION, CLOSE_TOKEN_EXPIRED, type SocketConn, type Handshake } from "./socket";
export { liveRoutes, isStreamReply, type StreamReply } from "./routes";
export { liveControlAction } from "./control";
export { sseText, type SseFrame } from "./sse";
