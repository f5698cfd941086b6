// Linking a Telegram account or WhatsApp from the cloud instance: the instance wakes, starts its
// client, shows a QR code that changes as it goes, asks Telegram's cloud password when the account
// has one, and links. Tests move it along with the control action "qr-link".

import { HttpError, notFound } from "../http";
import { deferToGeneric } from "../generic/store";
import type { State } from "../state";
import { firstRunFor } from "./firstrun";
import { nonEmpty, route, type Route } from "./types";

type Doc = Record<string, unknown>;
type Service = "telegram" | "whatsapp";
type Status = "waking" | "starting" | "qr" | "password" | "linking" | "connected" | "error";

const STEPS: Record<Service, readonly Status[]> = {
  telegram: ["waking", "starting", "qr", "password", "linking", "connected"],
  whatsapp: ["waking", "starting", "qr", "linking", "connected"],
};
/** The connection each link makes, and the account it reports. */
const LINKED: Record<Service, { id: string; account: string }> = {
  telegram: { id: "telegram_account", account: "@ada_lovelace" },
  whatsapp: { id: "whatsapp", account: "+1 555 0100" },
};
const PASSWORD = "correct horse";
const HINT = "the usual";

interface Link {
  status: Status;
  /** Read count in the qr step: the code changes on each read, as the real one refreshes. */
  reads: number;
  error: string | null;
}

const links = new WeakMap<State, Map<string, Link>>();
const linksOf = (state: State) => {
  let m = links.get(state);
  if (!m) links.set(state, (m = new Map()));
  return m;
};
const key = (userId: string, service: Service) => `${userId} ${service}`;

function view(service: Service, link: Link): Doc {
  if (link.status === "qr") link.reads++;
  return {
    status: link.status,
    ...(link.status === "qr" ? { qr: service === "telegram" ? `tg://login?token=quarn-${link.reads}` : `2@quarn-whatsapp-${link.reads}` } : {}),
    ...(link.status === "password" ? { hint: HINT } : {}),
    ...(link.error ? { error: link.error } : {}),
    ...(link.status === "connected" ? { account: LINKED[service].account } : {}),
  };
}

function moveTo(state: State, userId: string, service: Service, link: Link, status: Status, error: string | null = null): void {
  link.status = status;
  link.error = error;
  if (status === "connected") firstRunFor(state).connect(userId, LINKED[service].id, LINKED[service].account);
}

function routesOf(service: Service): Route[] {
  const path = `/u/ambrel-cloud/${service}/link`;
  const own = (state: State, userId: string) => linksOf(state).get(key(userId, service));
  const list: Route[] = [
    route("edge", "POST", path, true, (_ctx, { state }, who) => {
      const link: Link = { status: "waking", reads: 0, error: null };
      linksOf(state).set(key(who!.user.id, service), link);
      return { json: view(service, link) };
    }),
    route("edge", "GET", path, true, (_ctx, { state }, who) => {
      const link = own(state, who!.user.id);
      if (!link) throw notFound("Nothing is being linked");
      return { json: view(service, link) };
    }),
    route("edge", "DELETE", path, true, (_ctx, { state }, who) => {
      const userId = who!.user.id;
      linksOf(state).delete(key(userId, service));
      firstRunFor(state).disconnect(userId, LINKED[service].id);
      return { json: { ok: true } };
    }),
  ];
  if (service === "telegram")
    list.push(
      route("edge", "POST", `${path}/password`, true, async (ctx, { state }, who) => {
        const link = own(state, who!.user.id);
        if (!link) throw notFound("Nothing is being linked");
        if (link.status !== "password") throw new HttpError(409, "conflict", "No password is being asked for.");
        const body = ((await ctx.json()) ?? {}) as Doc;
        if (body.password === PASSWORD) moveTo(state, who!.user.id, service, link, "linking");
        else link.error = "That password isn't right. Try again.";
        return { json: view(service, link) };
      }),
    );
  return list;
}

export const qrLinkRoutes: Route[] = deferToGeneric([...routesOf("telegram"), ...routesOf("whatsapp")]);

/**
 * The control action "qr-link" {service ("telegram" | "whatsapp"), email?, step (the next status),
 * to (a status), fail (an error text: the link fails)}. Answers the link's status.
 */
export function qrLinkControlAction(state: State, body: Doc | null): unknown {
  const service = body?.service === "whatsapp" ? "whatsapp" : "telegram";
  const user = state.userByEmail(nonEmpty(body?.email) ? body.email.toLowerCase() : "ada@example.com");
  if (!user) throw notFound("No such account");
  const link = linksOf(state).get(key(user.id, service));
  if (!link) throw notFound("Nothing is being linked");
  if (nonEmpty(body?.fail)) moveTo(state, user.id, service, link, "error", body.fail);
  else if (typeof body?.to === "string" && (STEPS[service] as readonly string[]).includes(body.to)) moveTo(state, user.id, service, link, body.to as Status);
  else if (body?.step === true) {
    const steps = STEPS[service];
    const next = steps[Math.min(steps.indexOf(link.status) + 1, steps.length - 1)] ?? "connected";
    moveTo(state, user.id, service, link, next);
  }
  return { status: link.status };
}
