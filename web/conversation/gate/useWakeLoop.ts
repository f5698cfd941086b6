// The wake and poll loop inside the signed-in application: runs while the instance is not
// running (not on the pages that pair another browser), beats again whenever the page shows,
// and keeps the instance record and the wake error.

import { useCallback, useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { errorMessage } from "../../core/client/errors";
import { realTimers, type Timers } from "../../core/live/timers";
import { rewriteProductNameIn, type InstanceRecord } from "../../core/session/instance";
import { loopActive, replaceInstance } from "./logic";
import { WakeLoop, type WakeLoopClient } from "./loop";

export interface WakeLoopHookOptions {
  client: WakeLoopClient;
  instance: InstanceRecord | null;
  setInstance: Dispatch<SetStateAction<InstanceRecord | null>>;
  setWakeError: (text: string | null) => void;
  /** The live connection is open. */
  live: boolean;
  pathname: string;
  timers?: Timers;
}

const visible = () => typeof document === "undefined" || !document.hidden;

/** Runs the loop; answers the "Try now" action, which wakes at once. */
export function useWakeLoop({ client, instance, setInstance, setWakeError, live, pathname, timers = realTimers }: WakeLoopHookOptions): () => void {
  const [loop] = useState(
    () =>
      new WakeLoop({
        client,
        timers,
        visible,
        onAnswer: (answer) => setInstance((current) => replaceInstance(current, answer)),
        onWakeError: (err) => setWakeError(err === null ? null : rewriteProductNameIn(errorMessage(err))),
      }),
  );
  useEffect(() => loop.see(instance, live), [loop, instance, live]);

  const active = loopActive(instance, pathname);
  useEffect(() => {
    if (!active) return;
    const stop = loop.start();
    const shown = () => {
      if (!document.hidden) void loop.tick();
    };
    document.addEventListener("visibilitychange", shown);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", shown);
    };
  }, [active, loop]);

  // A running or queued instance has nothing left to report about its wake.
  const settled = instance?.status === "running" || Boolean(instance?.queue);
  useEffect(() => {
    if (settled) setWakeError(null);
  }, [settled, setWakeError]);

  return useCallback(() => {
    setWakeError(null);
    void loop.wake();
  }, [loop, setWakeError]);
}
