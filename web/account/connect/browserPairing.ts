// The browser pairing page's rules: which codes it takes, and how it names the device asking.

import { agentLabel } from "../devices/pairing";
import { browserName } from "../devices/logic";

const CODE = /^([A-Za-z2-9]{4})-?([A-Za-z2-9]{4})$/;

/** The code as the extension shows it ("ABCD-2345"), or null when it cannot be one. */
export function pairingCode(text: string): string | null {
  const m = CODE.exec(text.trim());
  return m ? `${m[1]}-${m[2]}`.toUpperCase() : null;
}

export type Requester = "chrome" | "safari" | "browser" | "computer";

const str = (v: unknown): string => (typeof v === "string" ? v.trim() : "");
const field = (v: unknown, key: string): unknown => (typeof v === "object" && v !== null ? (v as Record<string, unknown>)[key] : undefined);

/** Which tile stands for the device asking. */
export function requesterKind(info: unknown): Requester {
  if (field(info, "platform") !== "browser") return "computer";
  const said = (str(field(info, "browser")) || str(field(info, "os"))).toLowerCase();
  const agent = agentLabel(str(field(field(info, "requester"), "agent"))).toLowerCase();
  const which = said || agent;
  if (which.startsWith("safari")) return "safari";
  if (which.startsWith("chrome")) return "chrome";
  return "browser";
}

/**
 * The device's name as the page shows it: the name its request gave the service, else the
 * browser's own name, else "" (the caller says "your computer" or "your browser"). A name in the
 * page's address is never used: anyone can write one into a link.
 */
export function requesterName(info: unknown): string {
  const name = [...str(field(info, "name"))].slice(0, 80).join("");
  if (name) return name;
  if (field(info, "platform") !== "browser") return "";
  return browserName(str(field(info, "browser")) || str(field(info, "os"))) || agentLabel(str(field(field(info, "requester"), "agent"))).replace(/\s[\d.]+$/, "");
}
