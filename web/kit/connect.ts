// Starting the connection of an outside service: the service names the sign-in page, which opens
// in the browser. Every page that offers to connect something starts it here; the "connection"
// event tells the pages when it is made.

import type { AmbrelClient } from "../core/client/client";
import { isPlainObject } from "../core/guards";
import { getHost } from "../core/host/current";
import { safeUrl } from "./safe-url";

/** Starts the sign-in; answers its safe address (opened when outside the app), or null. */
export async function startConnect(client: AmbrelClient, id: string): Promise<string | null> {
  const answer = await client.startConnection(id);
  const url = isPlainObject(answer) && typeof answer.url === "string" ? safeUrl(answer.url) : null;
  if (url && !url.startsWith("/")) await getHost().openExternal(url);
  return url;
}
