// Configuration, discovery and the signed-in account.

import { instanceFor } from "./instance";
import { accountSettings } from "./reauth";
import { route, type Route } from "./types";

export const accountRoutes: Route[] = [
  route("api", "GET", "/v1/config", false, (_ctx, { state, edgeUrl }) => {
    const s = state.settings;
    return {
      json: {
        edition: s.edition,
        features: { magicLinkEmail: s.magicLinkEmail, passkeys: s.passkeys, google: s.providers.includes("google"), apple: s.providers.includes("apple") },
        registrationMode: s.registrationMode,
        needsSetup: s.needsSetup,
        edgeUrl,
        payments: { processor: s.paymentsProcessor, publishableKey: s.paymentsPublishableKey, testMode: true },
      },
    };
  }),

  route("api", "GET", "/.well-known/quarn.json", false, (_ctx, { state, control, apiUrl, edgeUrl }) => {
    const override = control.discovery;
    if (override) {
      const body = override.body;
      return typeof body === "string" || body === undefined
        ? { status: override.status ?? 200, body: body ?? "", headers: override.headers }
        : { status: override.status ?? 200, json: body, headers: override.headers };
    }
    const origin = new URL(apiUrl).origin;
    return {
      json: {
        service: "quarn",
        edition: state.settings.edition,
        apiUrl,
        edgeUrl,
        webUrl: origin,
        version: "local",
        needsSetup: state.settings.needsSetup,
      },
    };
  }),

  route("api", "GET", "/v1/me", true, (_ctx, { state }, who) => {
    return {
      json: {
        user: state.publicUser(who!.user),
        instance: instanceFor(state).record(),
        settings: accountSettings(state, who!.user.id),
      },
    };
  }),
];
