// A pairing code that arrived in the address: the shared confirmation names the computer or
// browser and where the request came from; allowing or refusing it, and how it went, as a toast.

import { confirmPairing as askAndPair, pairErrorText, type PairingClient } from "../../account/devices/pairing";
import type { Translator } from "../../core/i18n/translator";
import type { ConfirmRequest } from "../../kit/confirm";
import { rewriteProductNameIn } from "../../core/session/instance";

export interface PairingDeps {
  client: PairingClient;
  confirm: (request: ConfirmRequest) => Promise<boolean>;
  toast: (text: string, kind: "success" | "error") => void;
  /** "app.lib.pairConfirm" texts. */
  t: Translator;
  /** "app.connections" texts. */
  tc: Translator;
  onAdded: () => void;
}

/** Answers "allowed", "refused" or "failed". */
export async function confirmPairing(code: string, { client, confirm, toast, t, tc, onAdded }: PairingDeps): Promise<"allowed" | "refused" | "failed"> {
  try {
    const outcome = await askAndPair(client, code, { confirm, t });
    if (outcome.status === "declined") return "refused";
    toast(tc("info.added", { name: outcome.name }), "success");
    onAdded();
    return "allowed";
  } catch (err) {
    toast(rewriteProductNameIn(pairErrorText(err, t)), "error");
    return "failed";
  }
}
