// Test support for the live channels: signed-in clients of the local service whose streams run
// on Node's fetch and whose socket is the `ws` client, on a manual or the real clock.

import type { AmbrelClient } from "../../client/client";
import { Keyring, pageClient, signIn, type PageOptions, type RunningService } from "../../client/test/support";
import { NodeWebSocket } from "../../../../tests/fakes/service/src/live/client-socket";
import type { Timers } from "../timers";

export { startLocalService, DEMO_USER, type RunningService } from "../../client/test/support";
export { ManualClock } from "./clock";

export async function liveClient(svc: RunningService, timers?: Timers, options: Partial<PageOptions> = {}): Promise<AmbrelClient> {
  const client = pageClient(svc, {
    store: new Keyring(0).store(),
    WebSocketImpl: NodeWebSocket as unknown as typeof WebSocket,
    ...(timers ? { timers } : {}),
    ...options,
  });
  await signIn(client);
  return client;
}
