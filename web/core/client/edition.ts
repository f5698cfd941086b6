// The service edition and its flags, recorded from the service configuration when the client starts.

import { setSelfHostedProbe } from "../i18n/provider";

export type Edition = "cloud" | "self-hosted";

let current: Edition = "cloud";
let emailCodes = true;

export function recordEdition(config: unknown): void {
  const c = (typeof config === "object" && config !== null ? config : {}) as { edition?: unknown; features?: { magicLinkEmail?: unknown } };
  current = c.edition === "self-hosted" ? "self-hosted" : "cloud";
  emailCodes = c.features?.magicLinkEmail !== false;
  setSelfHostedProbe(isSelfHosted);
}

export const edition = (): Edition => current;
export const isSelfHosted = (): boolean => current === "self-hosted";
/** Whether the service sends sign-in codes by e-mail. */
export const emailCodesOffered = (): boolean => emailCodes;
