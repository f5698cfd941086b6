// Outside sign-ins: the providers ("google", "apple") and single sign-on. There is no real
// provider here: opening a flow's address signs in at once, as the account named by its `email`
// (or `login_hint`) query, made on first use, and answers a redirect to where the sign-in comes
// back: the "auth" deep link for the application, the site's "/auth/callback" for a browser.
//
// Each flow is bound to the device key sent at its start, and to the application's per-attempt
// value when one was sent: the exchange code is redeemed only by that device, carrying that value,
// so a link fired by another program (with its own exchange code) cannot sign anyone in.

import { randomBytes } from "node:crypto";
import { HttpError, notFound, unauthorized } from "../http";
import type { State } from "../state";
import { deviceInfo, signIn } from "./auth";
import { nonEmpty, route, text, type Route } from "./types";

const PROVIDERS = new Set(["google", "apple"]);
/** A flow must reach its callback and be exchanged within this time. */
const FLOW_LIFETIME_MS = 10 * 60_000;
const EXCHANGE_LIFETIME_MS = 2 * 60_000;
/** Who a provider signs in when the flow's address names nobody. */
const PROVIDER_EMAIL = "grace@example.com";

interface Flow {
  id: string;
  /** "google", "apple", or "sso:<slug>". */
  via: string;
  publicKey: string;
  attempt: string | null;
  app: boolean;
  /** Where a browser's sign-in comes back: the origin that started it. */
  siteOrigin: string;
  loginHint: string | null;
  expiresAt: number;
}

interface Exchange {
  flow: Flow;
  userId: string;
  expiresAt: number;
}

export class OutsideStore {
  flows = new Map<string, Flow>();
  exchanges = new Map<string, Exchange>();

  constructor(private readonly state: State) {}

  start(via: string, publicKey: string, attempt: unknown, app: boolean, siteOrigin: string, loginHint: string | null): Flow {
    const flow: Flow = {
      id: randomBytes(12).toString("base64url"),
      via,
      publicKey,
      attempt: nonEmpty(attempt) ? attempt : null,
      app,
      siteOrigin,
      loginHint,
      expiresAt: this.state.now() + FLOW_LIFETIME_MS,
    };
    this.flows.set(flow.id, flow);
    return flow;
  }

  /** The flow's way back: an exchange code for `email`, or the provider's error. */
  async finish(flow: Flow, email: string | null, error: string | null): Promise<string> {
    this.flows.delete(flow.id);
    const query = new URLSearchParams();
    if (error) query.set("error", error);
    else {
      const address = email ?? flow.loginHint ?? PROVIDER_EMAIL;
      const user = this.state.userByEmail(address) ?? (await this.state.addUser({ email: address, password: "", name: address.split("@")[0] ?? "" }));
      const code = randomBytes(24).toString("base64url");
      this.exchanges.set(code, { flow, userId: user.id, expiresAt: this.state.now() + EXCHANGE_LIFETIME_MS });
      query.set("exchange", code);
    }
    if (flow.attempt) query.set("attempt", flow.attempt);
    return flow.app ? `quarn://auth?${query}` : `${flow.siteOrigin}/auth/callback?${query}`;
  }

  /** Redeems an exchange code once, for the device and attempt that started its flow. */
  redeem(code: unknown, publicKey: string, attempt: unknown) {
    const entry = nonEmpty(code) ? this.exchanges.get(code) : undefined;
    if (!entry || this.state.now() > entry.expiresAt) throw unauthorized("Sign-in link expired. Try again.");
    this.exchanges.delete(code as string);
    if (entry.flow.publicKey !== publicKey) throw unauthorized("This sign-in was started on another device.");
    if (entry.flow.attempt !== null && attempt !== entry.flow.attempt) throw unauthorized("This sign-in link doesn’t match the sign-in you started.");
    const user = this.state.users.get(entry.userId);
    if (!user) throw unauthorized("Sign-in link expired. Try again.");
    return user;
  }
}

const stores = new WeakMap<State, OutsideStore>();

export function outsideFor(state: State): OutsideStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new OutsideStore(state)));
  return store;
}

/** The single sign-on organisation of an address's domain, if any. */
function ssoSlug(state: State, email: string): string | null {
  const domain = email.slice(email.lastIndexOf("@") + 1).toLowerCase();
  return state.settings.ssoDomains.includes(domain) ? domain.replace(/\W+/g, "-") : null;
}

const redirect = (location: string) => ({ status: 302, headers: { location }, body: "" });

export const outsideRoutes: Route[] = [
  route("api", "POST", "/v1/auth/oauth/:provider/start", false, async (ctx, { state, apiUrl }) => {
    const provider = ctx.params.provider ?? "";
    if (!PROVIDERS.has(provider) || !state.settings.providers.includes(provider)) throw notFound("No such sign-in provider");
    const body = await ctx.json();
    const device = deviceInfo(body);
    const flow = outsideFor(state).start(provider, device.publicKey, body.attempt, body.app === true, ctx.header("origin") ?? apiUrl, null);
    return { json: { url: `${apiUrl}/v1/auth/oauth/${provider}/authorize?flow=${flow.id}` } };
  }),

  // The provider's own page, reduced to its answer: `email` picks the account, `error` refuses.
  route("api", "GET", "/v1/auth/oauth/:provider/authorize", false, async (ctx, { state }) => {
    const store = outsideFor(state);
    const flow = store.flows.get(ctx.url.searchParams.get("flow") ?? "");
    if (!flow || flow.via !== ctx.params.provider || state.now() > flow.expiresAt) throw notFound("Sign-in expired");
    return redirect(await store.finish(flow, ctx.url.searchParams.get("email"), ctx.url.searchParams.get("error")));
  }),

  route("api", "POST", "/v1/auth/oauth/exchange", false, async (ctx, { state }) => {
    const body = await ctx.json();
    const device = deviceInfo(body);
    const user = outsideFor(state).redeem(body.exchange, device.publicKey, body.attempt);
    // Accounts of a single sign-on domain come back from their work account, the rest from a provider.
    const domain = user.email.split("@")[1]?.toLowerCase() ?? "";
    return { json: signIn(state, user, device, state.settings.ssoDomains.includes(domain) ? "sso_oidc" : "google") };
  }),

  route("api", "GET", "/v1/sso/discover", false, (ctx, { state }) => {
    const email = ctx.url.searchParams.get("email") ?? "";
    const slug = state.settings.edition === "cloud" ? ssoSlug(state, email) : null;
    return { json: slug ? { sso: true, slug } : { sso: false } };
  }),

  // The organisation's identity provider, reduced the same way: it signs in `login_hint`.
  route("api", "GET", "/v1/sso/:slug/start", false, async (ctx, { state, apiUrl }) => {
    const q = ctx.url.searchParams;
    const hint = q.get("login_hint");
    const publicKey = q.get("publicKey") ?? "";
    if (!text(hint) || ssoSlug(state, hint) !== ctx.params.slug) throw new HttpError(400, "invalid", "Single sign-on isn’t set up for this address");
    if (!/^[A-Za-z0-9_-]{43}$/.test(publicKey)) throw new HttpError(400, "invalid", "publicKey: a 32-byte key is required");
    const store = outsideFor(state);
    const flow = store.start(`sso:${ctx.params.slug}`, publicKey, q.get("attempt"), q.get("app") === "1", ctx.header("origin") ?? ctx.header("referer")?.replace(/^(https?:\/\/[^/]+).*$/, "$1") ?? apiUrl, hint);
    return redirect(await store.finish(flow, hint, q.get("error")));
  }),
];
