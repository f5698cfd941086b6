// For test pages served as a web site against the local service: the page's address names the
// service (?api=&edge=), and the demo account signs in once (the tokens outlive reloads).

import { getAmbrel, type AmbrelClient, type SignInAnswer } from "../core/client";

const DEMO = { email: "ada@example.com", password: "correct horse battery" };

/** Points the platform client at the service the address names; false when it names none. */
export function serviceFromAddress(params: URLSearchParams): boolean {
  if (!params.get("api")) return false;
  const meta = document.createElement("meta");
  meta.name = "quarn-runtime";
  meta.content = JSON.stringify({ apiUrl: params.get("api"), edgeUrl: params.get("edge") });
  document.head.append(meta);
  return true;
}

/** The platform client with the demo account signed in. */
export async function signedInClient(): Promise<AmbrelClient> {
  const { client } = await getAmbrel();
  if (!client.signedIn) {
    const answer = await client.request<SignInAnswer>("api", "/v1/auth/login", {
      method: "POST",
      auth: false,
      json: { ...DEMO, device: await client.deviceInfo() },
    });
    await client.save(answer);
  }
  return client;
}
