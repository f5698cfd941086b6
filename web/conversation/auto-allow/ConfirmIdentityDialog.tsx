// "Confirm it's you": shown when widening what Auto may do needs the user in person. Each way
// of confirming saves the wanted settings with its proof; a passkey sends a step-up assertion.

import { useMemo } from "react";
import { startAuthentication, type PublicKeyCredentialRequestOptionsJSON } from "@simplewebauthn/browser";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import type { AutoAllow } from "../../core/schemas/autoAllow";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import { IdentityMethods } from "./IdentityMethods";
import { saveAutoAllow, type Proof, type SettingsPatcher } from "./logic";

export interface ConfirmIdentityDialogProps {
  /** The wanted settings; the dialog is open while set. */
  pending: AutoAllow | null;
  prev: AutoAllow;
  methods: readonly string[];
  onClose(): void;
  onSaved(settings: Record<string, unknown>): void;
}

class StillUnconfirmed extends Error {}

/** PATCH "/v1/settings" on the account service. */
export function useSettingsPatch(): SettingsPatcher {
  const { client } = useApp();
  return useMemo(() => ({ patch: (body) => client.request("api", "/v1/settings", { method: "PATCH", json: body }) }), [client]);
}

export function ConfirmIdentityDialog({ pending, prev, methods, onClose, onSaved }: ConfirmIdentityDialogProps) {
  const t = useTranslations("app.settings.autoMode.confirm");
  const { client } = useApp();
  const patcher = useSettingsPatch();

  const save = async (proof?: Proof) => {
    if (!pending) return;
    const result = await saveAutoAllow(patcher, prev, pending, proof);
    if (result.ok) onSaved(result.settings);
    else if (result.confirm) throw new StillUnconfirmed();
    else throw result.error;
  };
  const passkey = async () => {
    let proof: unknown;
    try {
      const options = await client.request("api", "/v1/passkeys/step-up/options", { method: "POST", json: {} });
      proof = await startAuthentication({ optionsJSON: options as PublicKeyCredentialRequestOptionsJSON });
    } catch {
      throw new Error(t("passkeyFailed"));
    }
    await save({ proof });
  };

  return (
    <Modal
      open={pending !== null}
      onClose={onClose}
      size="sm"
      title={t("title")}
      description={t("description")}
      footer={<Button onClick={onClose}>{t("cancel")}</Button>}
    >
      <IdentityMethods
        methods={methods}
        client={client}
        t={t}
        resetKey={pending}
        failureText={(err) => (err instanceof StillUnconfirmed ? t("failed") : errorMessage(err))}
        actions={{
          passkey,
          password: (password) => save({ password }),
          code: (code) => save({ code }),
          sendCode: async () => void (await client.sendReauthCode("auto")),
          googleDone: () => save(),
        }}
      />
    </Modal>
  );
}
