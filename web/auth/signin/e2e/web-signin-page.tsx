// Test page for the passkey browser test (passkeys.e2e.mjs): the real boot of a browser page (the
// web host, its own storage) against the local service, plus what the account's passkey page will
// do later: adding a passkey to the signed-in account through the browser's real WebAuthn
// creation, and signing out.

import "../../../core/theme/tokens.css";
import "../../../core/theme/base.css";
import { startRegistration, type PublicKeyCredentialCreationOptionsJSON } from "@simplewebauthn/browser";
import { getAmbrel } from "../../../core/client/ambrel";
import { bootWindow } from "../../../app/start/boot-window";

const page = window as unknown as { __e2eConfig?: { apiUrl: string; edgeUrl: string }; __e2ePasskeys?: unknown };
const meta = document.createElement("meta");
meta.name = "quarn-runtime";
meta.content = JSON.stringify({ apiUrl: page.__e2eConfig?.apiUrl, edgeUrl: page.__e2eConfig?.edgeUrl });
document.head.append(meta);

page.__e2ePasskeys = {
  /** Adds a passkey named `name` to the signed-in account; answers the service's answer. */
  register: async (name: string) => {
    const { client } = await getAmbrel();
    const options = await client.passkeyRegisterOptions(name);
    const response = await startRegistration({ optionsJSON: options as PublicKeyCredentialCreationOptionsJSON });
    return client.passkeyRegisterVerify(response);
  },
  signOut: async () => (await getAmbrel()).client.logout(),
};

bootWindow({ desktop: false });
