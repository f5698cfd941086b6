// Small pieces every method table shares.

import type { ClientCore, ClientOrigin, RequestOptions } from "../core";
import { AmbrelApiError } from "../errors";

export type Json = Record<string, unknown>;

export const get = <T = unknown>(client: ClientCore, origin: ClientOrigin, path: string, options: RequestOptions = {}) =>
  client.request<T>(origin, path, options);

/** A request with a method and, unless undefined, a JSON body. */
export const send = <T = unknown>(client: ClientCore, method: string, origin: ClientOrigin, path: string, json?: unknown, options: RequestOptions = {}) =>
  client.request<T>(origin, path, { ...options, method, ...(json === undefined ? {} : { json }) });

/** State a client keeps for its methods (caches), one per client. */
export function stateOf<T>(key: WeakMap<ClientCore, T>, client: ClientCore, make: () => T): T {
  let state = key.get(client);
  if (!state) key.set(client, (state = make()));
  return state;
}

/** Seconds since the epoch from seconds, milliseconds (told apart by size) or an ISO date; null otherwise. */
export function toSeconds(v: unknown): number | null {
  if (typeof v === "number" && Number.isFinite(v)) return v > 100_000_000_000 ? Math.floor(v / 1000) : v;
  if (typeof v === "string" && v !== "") {
    const ms = Date.parse(v);
    return Number.isNaN(ms) ? null : Math.floor(ms / 1000);
  }
  return null;
}

/** A path segment from an argument. */
export const seg = (v: string | number): string => encodeURIComponent(String(v));

export type QueryValue = string | number | boolean | null | undefined;

/** "?a=1&b=2" from the entries that are present, in their order; "" when none is. */
export function query(entries: Record<string, QueryValue> | undefined | null): string {
  const params = new URLSearchParams();
  for (const [name, value] of Object.entries(entries ?? {})) {
    if (value === undefined || value === null || value === "") continue;
    params.append(name, String(value));
  }
  const text = params.toString();
  return text ? `?${text}` : "";
}

/** Whether a failure is the service answering one of these statuses. */
export const answered = (err: unknown, ...statuses: number[]): boolean =>
  err instanceof AmbrelApiError && statuses.includes(err.status);

/** The member `key` of an answer when it is a list, else []. */
export function listOf<T = unknown>(answer: unknown, key: string): T[] {
  const value = answer && typeof answer === "object" ? (answer as Record<string, unknown>)[key] : undefined;
  return Array.isArray(value) ? (value as T[]) : [];
}

