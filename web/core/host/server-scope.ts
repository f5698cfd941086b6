import { sha256 } from "@noble/hashes/sha2.js";
import { bytesToHex, utf8ToBytes } from "@noble/hashes/utils.js";
import type { ServerChoice } from "./types";

/**
 * The name under which a server's secrets and local data are kept apart: empty for the built-in
 * service. The web address is left out, so moving a server's site keeps its sign-in.
 */
export function serverScope(server: Pick<ServerChoice, "origin" | "apiUrl" | "edgeUrl"> | null | undefined): string {
  if (!server) return "";
  const digest = sha256(utf8ToBytes([server.origin, server.apiUrl, server.edgeUrl].join("\n")));
  return "srv." + bytesToHex(digest).slice(0, 32) + ".";
}
