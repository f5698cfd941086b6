// A stand-in for the client's `time` methods in the store's tests: every call is recorded, and
// answers come from a queue per method (a value, an error to throw, or a promise the test holds),
// else from a default.

import type { TimeApi } from "../../core/client/methods/time";
import { AmbrelApiError } from "../../core/client/errors";

export type Answer = unknown | Error | Promise<unknown>;

export interface FakeApi {
  api: TimeApi;
  calls: { method: string; args: unknown[] }[];
  /** Queues the next answers of a method. */
  answer(method: keyof TimeApi, ...answers: Answer[]): void;
  /** The calls of one method. */
  of(method: keyof TimeApi): unknown[][];
}

export const refused = (status: number, code = `http_${status}`, message = "Refused", details?: Record<string, unknown>) =>
  new AmbrelApiError({ status, code, message, ...(details ? { details } : {}) });

export const networkDown = () => new TypeError("Failed to fetch");

export function fakeApi(defaults: Partial<Record<keyof TimeApi, (...args: unknown[]) => unknown>> = {}): FakeApi {
  const calls: FakeApi["calls"] = [];
  const queues = new Map<string, Answer[]>();
  const api = new Proxy({} as TimeApi, {
    get(_t, method: string) {
      return async (...args: unknown[]) => {
        calls.push({ method, args });
        const queue = queues.get(method);
        const next = queue?.length ? queue.shift() : defaults[method as keyof TimeApi] ? defaults[method as keyof TimeApi]!(...args) : method === "events" ? { events: [] } : {};
        const value = await next;
        if (value instanceof Error) throw value;
        return value;
      };
    },
  });
  return {
    api,
    calls,
    answer(method, ...answers) {
      queues.set(method, [...(queues.get(method) ?? []), ...answers]);
    },
    of: (method) => calls.filter((c) => c.method === method).map((c) => c.args),
  };
}

/** A promise the test settles. */
export function held<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

export function memoryStorage() {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, String(v)),
    removeItem: (k: string) => void data.delete(k),
  };
}
