// fetch() sent by the desktop: the desktop makes the request, so the page's security policy and
// cross-origin rules do not apply; the desktop's HTTP scope decides where it may go.

import { CommandError, desktopBridge, type Bridge } from "../bridge";

export interface ProxyConfig {
  all?: string | { url: string };
  http?: string | { url: string };
  https?: string | { url: string };
}

/** RequestInit plus the desktop client's own options. */
export interface DesktopRequestInit extends RequestInit {
  maxRedirections?: number;
  /** Milliseconds. */
  connectTimeout?: number;
  proxy?: ProxyConfig;
}

interface SendAnswer {
  status: number;
  statusText?: string;
  url?: string;
  headers?: [string, string][];
  rid: number;
}

const NULL_BODY = new Set([101, 103, 204, 205, 304]);

export const abortError = (): DOMException => new DOMException("Request cancelled", "AbortError");

/** Raw answers arrive as bytes; a JSON number list is accepted too. */
export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new TypeError("the desktop answered no bytes");
}

/**
 * A standard Response carrying the desktop's status, final URL and headers. The constructor
 * refuses statuses outside 200–599 and a body on the null-body statuses, and cannot set `url`,
 * so those are laid over it.
 */
export function makeResponse(
  body: ReadableStream<Uint8Array> | string | null,
  head: { status: number; statusText?: string; url?: string; headers?: Iterable<readonly [string, string]> },
): Response {
  const headers = new Headers();
  for (const [name, value] of head.headers ?? []) {
    try {
      headers.append(name, value);
    } catch {
      // A header the browser cannot represent is left out rather than failing the response.
    }
  }
  const status = head.status;
  const inRange = Number.isInteger(status) && status >= 200 && status <= 599;
  const init = { status: inRange ? status : 200, headers };
  const content = NULL_BODY.has(status) ? null : body;
  let res: Response;
  try {
    res = new Response(content, { ...init, statusText: head.statusText ?? "" });
  } catch {
    res = new Response(content, init);
  }
  if (!inRange) {
    Object.defineProperty(res, "status", { value: status });
    Object.defineProperty(res, "ok", { value: false });
  }
  if (head.url) Object.defineProperty(res, "url", { value: head.url });
  return res;
}

function bodyStream(bridge: Bridge, rid: number, signal: AbortSignal | null): ReadableStream<Uint8Array> {
  let done = false;
  const finish = () => {
    done = true;
    signal?.removeEventListener("abort", onAbort);
  };
  const cancelBody = () => {
    if (done) return;
    finish();
    bridge.invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
  };
  let onAbort = () => {};
  return new ReadableStream<Uint8Array>({
    start(controller) {
      onAbort = () => {
        cancelBody();
        controller.error(abortError());
      };
      if (signal?.aborted) onAbort();
      else signal?.addEventListener("abort", onAbort, { once: true });
    },
    async pull(controller) {
      // Loop until something is enqueued: a pull that enqueues nothing is not called again.
      while (!done) {
        let chunk: Uint8Array;
        try {
          chunk = toBytes(await bridge.invoke("plugin:http|fetch_read_body", { rid }));
        } catch (err) {
          if (done) return;
          finish();
          throw err instanceof CommandError ? new TypeError(err.message) : err;
        }
        if (done) return; // aborted or cancelled while the chunk was on its way
        if (chunk.length === 0) {
          cancelBody();
          throw new TypeError("the desktop answered an empty body chunk");
        }
        const end = chunk[chunk.length - 1] === 1;
        const data = chunk.subarray(0, chunk.length - 1);
        if (data.length > 0) controller.enqueue(data);
        if (end) {
          finish();
          controller.close();
          return;
        }
        if (data.length > 0) return;
      }
    },
    cancel() {
      cancelBody();
    },
  });
}

export type DesktopFetch = (input: RequestInfo | URL, init?: DesktopRequestInit) => Promise<Response>;

/** The HTTP plug-in's fetch over a bridge. */
export function createHttpFetch(bridge: Bridge = desktopBridge): DesktopFetch {
  return async function desktopFetch(input: RequestInfo | URL, init?: DesktopRequestInit): Promise<Response> {
    const signal = init?.signal ?? (input instanceof Request ? input.signal : null);
    if (signal?.aborted) throw abortError();
    const req = new Request(input, init);
    const headers: [string, string][] = [...req.headers];
    const body = req.body ? new Uint8Array(await req.arrayBuffer()) : null;
    if (signal?.aborted) throw abortError();

    const config: Record<string, unknown> = { method: req.method, url: req.url, headers };
    const redirect = req.redirect;
    if (init?.maxRedirections !== undefined) config.maxRedirections = init.maxRedirections;
    else if (redirect !== "follow") config.maxRedirections = 0;
    if (init?.connectTimeout !== undefined) config.connectTimeout = init.connectTimeout;
    if (init?.proxy !== undefined) config.proxy = init.proxy;

    // Ids are noted as soon as they are known, so an abort at any moment cancels what exists.
    let aborted = false;
    let rid: number | undefined;
    let bodyRid: number | undefined;
    const cancel = (command: string, id: number) => void bridge.invoke(command, { rid: id }).catch(() => {});
    let rejectAbort: (e: unknown) => void = () => {};
    const abortPromise = new Promise<never>((_, reject) => (rejectAbort = reject));
    abortPromise.catch(() => {});
    const onAbort = () => {
      aborted = true;
      if (rid !== undefined) cancel("plugin:http|fetch_cancel", rid);
      if (bodyRid !== undefined) cancel("plugin:http|fetch_cancel_body", bodyRid);
      rejectAbort(abortError());
    };
    signal?.addEventListener("abort", onAbort, { once: true });

    const call = async <T>(p: Promise<T>): Promise<T> => {
      try {
        return await Promise.race([p, abortPromise]);
      } catch (err) {
        // Failures of the desktop's client are network errors to the caller, as with fetch().
        throw err instanceof CommandError ? new TypeError(err.message) : err;
      }
    };

    try {
      // Big bodies travel raw: a JSON number list would be several times their size.
      const started =
        body === null
          ? bridge.invoke<number>("plugin:http|fetch", { clientConfig: { ...config, data: null } })
          : bridge.invokeRaw<number>("plugin:http|fetch", body, {
              "x-http-client-config": encodeURIComponent(JSON.stringify(config)),
            });
      started.then(
        (id) => {
          rid = id;
          if (aborted) cancel("plugin:http|fetch_cancel", id);
        },
        () => {},
      );
      const id = await call(started);
      const sending = bridge.invoke<SendAnswer>("plugin:http|fetch_send", { rid: id });
      sending.then(
        (a) => {
          bodyRid = a?.rid;
          if (aborted && bodyRid !== undefined) cancel("plugin:http|fetch_cancel_body", bodyRid);
        },
        () => {},
      );
      const head = await call(sending);
      signal?.removeEventListener("abort", onAbort);
      if (aborted) throw abortError();

      const nullBody = NULL_BODY.has(head.status);
      const refused = redirect === "error" && head.status >= 300 && head.status < 400;
      if (nullBody || refused) cancel("plugin:http|fetch_cancel_body", head.rid);
      if (refused) throw new TypeError("the request was redirected");
      return makeResponse(nullBody ? null : bodyStream(bridge, head.rid, signal), {
        status: head.status,
        statusText: head.statusText,
        url: head.url ?? req.url,
        headers: head.headers ?? [],
      });
    } catch (err) {
      signal?.removeEventListener("abort", onAbort);
      throw err;
    }
  };
}

/** The desktop's HTTP fetch over the real bridge, given to the desktop host by the shell. */
export const httpFetch: DesktopFetch = createHttpFetch();
