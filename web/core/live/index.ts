// The chat event stream, followed session streams and the live connection of the platform client.
export { SseParser, parseSse, type ServerSentEvent } from "./sse";
export { readEventStream, type ReadOptions } from "./reader";
export {
  normaliseStreamEvent,
  eventSeq,
  sequenceNumber,
  APPROVAL_CHOICES,
  type ApprovalChoice,
  type ApprovalHelper,
  type ApprovalRequest,
  type StreamEvent,
} from "./normalise";
export { chatStream, StreamStalledError, CHAT_IDLE_MS, activeRunOf, type ChatOptions } from "./chat";
export {
  openReconnectingStream,
  pageKicks,
  type AttemptContext,
  type AttemptOutcome,
  type Kick,
  type KickSource,
  type ReconnectingStreamOptions,
  type StreamState,
} from "./reconnecting";
export { followSession, sessionState, pollSessionState, RUN_LOST_MESSAGE, type AttachOptions, type PollOptions, type SessionState } from "./session";
export { SeqGapDetector, GAP_GRACE_MS, GAP_MAX_MISSING } from "./gaps";
export { EventBus, INSTANCE_STATUSES, type InstanceStatus, type SocketSignal, type SocketSignals } from "./event-bus";
export {
  connectLive,
  connectUrl,
  CLOSE_INVALID_SESSION,
  CLOSE_TOKEN_EXPIRED,
  type ConnectOptions,
  type ConnectionState,
  type LiveConnection,
  type SocketFrame,
} from "./connect";
export { watchLoop, watchLease, unwatchLease, watchPath, type WatchAnswer, type WatchLoopOptions } from "./leases";
export { realTimers, type Timers, type TimerHandle } from "./timers";
