// The cloud instance's gate: what covers a page while the instance is not running, the wake and
// poll loop, and retries of requests turned away while it wakes.
export { InstanceGate, GateScreen, GateWaitingNote, useGate, useGateMode, useGateView, type GateState, type GateView } from "./Gate";
export {
  gateMode,
  gatePhase,
  needsInstance,
  parkReason,
  parkDelay,
  retryWait,
  creatingStep,
  queueAhead,
  queueEstimate,
  type GateMode,
  type GatePhase,
  type ParkReason,
} from "./logic";
export { retryWhileWaking, pollSessionState, type RetryOptions } from "./retry";
export { useWakeLoop } from "./useWakeLoop";
export { WakeLoop } from "./loop";
