// Test support: the local service, clients wired to it as pages of the desktop application,
// Web Locks for Node, and a shared keyring behind the desktop's secret store.

import { createSecretStore } from "../../host/secret-store";
import type { Bridge } from "../../bridge";
import type { FetchFn, SecretStore } from "../../host/types";
import { AmbrelClient, type AmbrelClientOptions, type TokenChannel } from "../client";
import { cachedDeviceKey, loadDeviceKey } from "../device-key";
import type { LockRunner } from "../locks";
import { DEMO_USER, startService, type RunningService } from "../../../../tests/fakes/service/src/index";

export { DEMO_USER, type RunningService };

export const startLocalService = (settings: Parameters<typeof startService>[0] = {}) => startService(settings);

/** Exclusive named locks shared by the "pages" that hold the same runner, as Web Locks are. */
export function sharedLocks(): LockRunner & { held: Set<string> } {
  const tails = new Map<string, Promise<unknown>>();
  const held = new Set<string>();
  const run = <T>(name: string, work: () => Promise<T>): Promise<T> => {
    const before = tails.get(name) ?? Promise.resolve();
    const result = before.then(async () => {
      held.add(name);
      try {
        return await work();
      } finally {
        held.delete(name);
      }
    });
    tails.set(name, result.catch(() => {}));
    return result;
  };
  return Object.assign(run, { held });
}

const tick = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * The credential store every window of the application shares, seen through each window's own
 * desktop secret store (with its per-window cache). Calls take a little time, as the real
 * store's do, so overlapping calls interleave.
 */
export class Keyring {
  readonly items = new Map<string, string>();
  readonly calls: { command: string; key: string }[] = [];
  /** Makes the next `secret_get` of the key fail this many times. */
  failReads = new Map<string, number>();

  constructor(private readonly latencyMs = 2) {}

  bridge(): Bridge {
    const invoke = async <T>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
      const key = String(args.key ?? "");
      if (command !== "session_state") this.calls.push({ command, key });
      await tick(this.latencyMs);
      switch (command) {
        case "secret_get": {
          const failures = this.failReads.get(key) ?? 0;
          if (failures > 0) {
            this.failReads.set(key, failures - 1);
            throw new Error("The keyring did not answer.");
          }
          return (this.items.get(key) ?? null) as T;
        }
        case "secret_set":
          this.items.set(key, String(args.value));
          return null as T;
        case "secret_delete":
          this.items.delete(key);
          return null as T;
        default:
          return null as T;
      }
    };
    return {
      invoke,
      invokeRaw: () => Promise.reject(new Error("not used")),
      listen: async () => () => {},
    };
  }

  /** A window's secret store, as the desktop host builds it. */
  store(): SecretStore {
    return createSecretStore(this.bridge(), "ambrel.");
  }
}

export interface PageOptions extends Partial<AmbrelClientOptions> {
  store: SecretStore;
  locks?: LockRunner | null;
}

/** One page's client against the service: the host's fetch is Node's. */
export function pageClient(service: RunningService, options: PageOptions): AmbrelClient {
  const locks = options.locks ?? null;
  const fetch: FetchFn = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
  return new AmbrelClient({
    apiUrl: service.apiUrl,
    edgeUrl: service.edgeUrl,
    deviceKey: cachedDeviceKey(() => loadDeviceKey(options.store, locks)),
    device: { name: "test-box", platform: "linux" },
    channel: null as TokenChannel | null,
    ...options,
    fetch,
    locks,
  });
}

/** Signs the client in as the seeded user through the service's sign-in route. */
export async function signIn(client: AmbrelClient): Promise<void> {
  const answer = await client.request<Parameters<AmbrelClient["save"]>[0]>("api", "/v1/auth/login", {
    method: "POST",
    auth: false,
    json: { email: DEMO_USER.email, password: DEMO_USER.password, device: await client.deviceInfo() },
  });
  await client.save(answer);
}

/** A fetch that records every request's method, path and headers before sending it. */
export function recordingFetch(log: { method: string; path: string; headers: Headers }[]): FetchFn {
  return (input, init) => {
    const url = new URL(typeof input === "string" ? input : input instanceof URL ? input.href : input.url);
    log.push({ method: init?.method ?? "GET", path: url.pathname + url.search, headers: new Headers(init?.headers) });
    return globalThis.fetch(input, init);
  };
}
