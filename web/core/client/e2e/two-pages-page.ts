// Test page: the platform client as a browser page builds it (browser store, Web Locks, broadcast
// channels), driven from the browser test through window.e2e.

import { getAmbrel } from "../ambrel";
import type { SignInAnswer } from "../client";

const query = new URLSearchParams(location.search);
const meta = document.createElement("meta");
meta.name = "quarn-runtime";
meta.content = JSON.stringify({ apiUrl: query.get("api"), edgeUrl: query.get("edge") });
document.head.append(meta);

const events: string[] = [];
const client = getAmbrel().then(({ client }) => {
  client.onAuthChange = (on) => events.push(on ? "in" : "out");
  return client;
});

const e2e = {
  events,
  signedIn: async () => (await client).signedIn,
  publicKey: async () => (await (await client).deviceInfo()).publicKey,
  accessToken: async () => (await client).accessToken(),
  signIn: async (email: string, password: string) => {
    const c = await client;
    const answer = await c.request<SignInAnswer>("api", "/v1/auth/login", {
      method: "POST",
      auth: false,
      json: { email, password, device: await c.deviceInfo() },
    });
    await c.save(answer);
    return c.deviceId;
  },
  me: async () => (await (await client).request<{ user: { email: string } }>("api", "/v1/me")).user.email,
  signOut: async () => (await client).clear(),
};

declare global {
  interface Window {
    e2e?: typeof e2e;
  }
}
window.e2e = e2e;
