// A pairing code that arrived in the address: name the computer or browser that asked, let the
// user allow or refuse it, and say how it went.

import { AmbrelApiError, errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import type { Translator } from "../../core/i18n/translator";
import type { ConfirmRequest } from "../../kit/confirm";
import { rewriteProductNameIn } from "../../core/session/instance";

export interface PairingClient {
  pairInfo(code: string): Promise<unknown>;
  approveNode(code: string): Promise<unknown>;
  denyPairing(code: string): Promise<unknown>;
}

export interface PairingDeps {
  client: PairingClient;
  confirm: (request: ConfirmRequest) => Promise<boolean>;
  toast: (text: string, kind: "success" | "error") => void;
  /** "app.frame" texts. */
  t: Translator;
  /** "app.connections" texts. */
  tc: Translator;
  onAdded: () => void;
}

/** Answers "allowed", "refused" or "failed". */
export async function confirmPairing(code: string, { client, confirm, toast, t, tc, onAdded }: PairingDeps): Promise<"allowed" | "refused" | "failed"> {
  try {
    const info = await client.pairInfo(code);
    const i = isPlainObject(info) ? info : {};
    const name = typeof i.name === "string" && i.name ? i.name : code;
    const os = typeof i.os === "string" ? i.os : "";
    const browser = i.platform === "browser" || i.kind === "browser";
    const from = typeof i.from === "string" && i.from ? i.from : typeof i.requestedFrom === "string" && i.requestedFrom ? i.requestedFrom : null;
    const body = [t(browser ? "pair.browserBody" : "pair.computerBody"), from ? t("pair.from", { from }) : ""].filter(Boolean).join(" ");
    // Opens on Cancel: a link someone sent must not pair a computer with one press of Enter.
    const ok = await confirm({ title: t(browser ? "pair.browserTitle" : "pair.computerTitle", { name, os }), body, confirmLabel: t("pair.allow"), danger: true });
    if (!ok) {
      await client.denyPairing(code);
      return "refused";
    }
    await client.approveNode(code);
    toast(tc("info.added", { name }), "success");
    onAdded();
    return "allowed";
  } catch (err) {
    const invalid = err instanceof AmbrelApiError && (err.code === "invalid_code" || err.status === 404);
    toast(invalid ? t("pair.invalid") : rewriteProductNameIn(errorMessage(err)), "error");
    return "failed";
  }
}
