// Building the one client of this page: the service addresses, the secret store, the device key,
// the stored tokens and the service configuration.

import { getHost } from "../host/current";
import type { Host, Runtime, SecretStore } from "../host/types";
import { openBrowserStore, withDeviceKeyDropped, withSignOutBroadcast } from "./browser-store";
import { AmbrelClient, type TokenChannel } from "./client";
import { cachedDeviceKey, chainedDeviceKey, loadDeviceKey, type DeviceKey } from "./device-key";
import { recordEdition } from "./edition";
import { webDeviceName } from "./helpers";
import { webLocks, type LockRunner } from "./locks";
import { nonEmpty } from "../guards";

export interface AmbrelRuntime extends Omit<Runtime, "edgeUrl" | "webUrl"> {
  edgeUrl?: string;
  webUrl?: string;
  /** The account API's own address when `apiUrl` is this site's proxy. */
  directApiUrl?: string;
  /** Host names on which the service is reached through this site's own "/_api" and "/_edge". */
  sameOriginHosts?: string[];
}

export interface ServiceConfig {
  edition?: string;
  features?: { magicLinkEmail?: boolean; passkeys?: boolean; google?: boolean; apple?: boolean };
  registrationMode?: string;
  needsSetup?: boolean;
  edgeUrl?: string;
  payments?: { processor?: string; publishableKey?: string; testMode?: boolean };
  [key: string]: unknown;
}

export interface Ambrel {
  client: AmbrelClient;
  runtime: AmbrelRuntime;
  config: ServiceConfig | null;
}

export interface BuildOptions {
  /** Called once the stored tokens are restored, before the configuration may have arrived. */
  onRestored?: (client: AmbrelClient) => void;
  locks?: LockRunner | null;
  channel?: TokenChannel | null;
  /** The page, for runtimes not given by the host. */
  page?: { location?: Pick<Location, "protocol" | "hostname" | "origin">; document?: Pick<Document, "querySelector"> };
}


/** Rewrites the runtime to this site's own proxy paths when it lists this page's host. */
export function applySameOrigin(runtime: AmbrelRuntime, location?: Pick<Location, "protocol" | "hostname" | "origin">): AmbrelRuntime {
  if (!location || (location.protocol !== "http:" && location.protocol !== "https:")) return runtime;
  if (!runtime.sameOriginHosts?.includes(location.hostname)) return runtime;
  return { ...runtime, apiUrl: `${location.origin}/_api`, edgeUrl: `${location.origin}/_edge`, directApiUrl: runtime.apiUrl };
}

async function resolveRuntime(host: Host, page: BuildOptions["page"]): Promise<AmbrelRuntime> {
  if (host.runtime) return { ...host.runtime };
  const doc = page?.document ?? (typeof document === "undefined" ? undefined : document);
  const location = page?.location ?? (typeof window === "undefined" ? undefined : window.location);
  let runtime: AmbrelRuntime | null = null;
  const meta = doc?.querySelector('meta[name="quarn-runtime"]')?.getAttribute("content");
  if (meta) {
    try {
      const parsed = JSON.parse(meta) as AmbrelRuntime;
      if (nonEmpty(parsed?.apiUrl)) runtime = parsed;
    } catch {
      // falls back to the site's configuration file
    }
  }
  if (!runtime) {
    const res = await fetch("/config.json", { cache: "no-store" });
    if (!res.ok) throw new Error(`The site's configuration could not be read (${res.status}).`);
    const parsed = (await res.json()) as AmbrelRuntime;
    if (!nonEmpty(parsed?.apiUrl)) throw new Error("The site's configuration names no service.");
    runtime = parsed;
  }
  return applySameOrigin(runtime, location);
}

/** Builds a client for the given host; `getAmbrel` does this once per page. */
export async function buildAmbrel(host: Host, options: BuildOptions = {}): Promise<Ambrel> {
  const runtime = await resolveRuntime(host, options.page);
  const locks = options.locks === undefined ? webLocks() : options.locks;

  let store: SecretStore;
  let deviceKey: () => Promise<DeviceKey>;
  let attach: ((client: AmbrelClient) => () => void) | null = null;
  if (host.secrets) {
    const hostStore = host.secrets();
    store = hostStore;
    deviceKey = cachedDeviceKey(() => loadDeviceKey(hostStore, locks));
  } else {
    const wrapped = withSignOutBroadcast(withDeviceKeyDropped(await openBrowserStore()));
    store = wrapped.store;
    attach = wrapped.attach;
    // Signing out in another tab drops the key, so it is read again on every use.
    deviceKey = chainedDeviceKey(() => loadDeviceKey(wrapped.store, locks));
  }

  const client = new AmbrelClient({
    apiUrl: runtime.apiUrl,
    edgeUrl: runtime.edgeUrl ?? "",
    directApiUrl: runtime.directApiUrl,
    store,
    deviceKey,
    device: { name: host.device.name || webDeviceName(), platform: host.device.platform },
    fetch: host.fetch,
    streamFetch: host.fetch,
    WebSocketImpl: host.WebSocket,
    locks,
    channel: options.channel,
    // Development builds only: a local service echoes e-mailed codes for this key.
    devEchoKey: import.meta.env.DEV ? (import.meta.env.VITE_QUARN_DEV_ECHO_KEY as string | undefined) : undefined,
  });
  const detach = attach?.(client);

  try {
    const configuration = client.config<ServiceConfig>().catch(() => null);
    let config: ServiceConfig | null;
    if (runtime.edgeUrl) {
      await client.restore();
      options.onRestored?.(client);
      config = await configuration;
    } else {
      config = await configuration;
      client.edgeUrl = nonEmpty(config?.edgeUrl) ? config.edgeUrl : "";
      await client.restore();
      options.onRestored?.(client);
    }
    recordEdition(config);
    return { client, runtime, config };
  } catch (err) {
    detach?.();
    client.dispose();
    throw err;
  }
}

interface Waiters {
  promise: Promise<AmbrelClient>;
  resolve(client: AmbrelClient): void;
  reject(err: unknown): void;
}

function waiters(): Waiters {
  let resolve!: (client: AmbrelClient) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<AmbrelClient>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  promise.catch(() => {});
  return { promise, resolve, reject };
}

let building: Promise<Ambrel> | null = null;
let ready = waiters();

/** The page's client with its runtime and configuration, built once; a failed build is tried again next time. */
export function getAmbrel(): Promise<Ambrel> {
  building ??= buildAmbrel(getHost(), { onRestored: (client) => ready.resolve(client) }).catch((err: unknown) => {
    building = null;
    ready.reject(err);
    ready = waiters();
    throw err;
  });
  return building;
}

/** The client as soon as its stored tokens are restored. */
export function getAmbrelClient(): Promise<AmbrelClient> {
  const waiting = ready.promise;
  getAmbrel().catch(() => {});
  return waiting;
}
