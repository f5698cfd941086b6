// The only code that speaks the desktop's bridge wire format (see src/framework/bridge.h):
//   command: POST ipc://localhost/<command>, body = JSON of the named arguments
//            (Content-Type application/json) or raw bytes (application/octet-stream) plus headers;
//   answer:  2xx application/json -> result, 2xx application/octet-stream -> bytes,
//            any other status -> the error text of the command (text/plain);
//   events:  the desktop calls window.__quarnIpc.dispatch(name, payload) in the target view;
//            events another page emitted carry a third argument {source: "page", window}.

export type Unlisten = () => void;
export type Listener = (payload: unknown) => void;

/** What the host needs of the bridge; tests hand the host a recording one. */
export interface Bridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  invokeRaw<T = unknown>(command: string, bytes: Uint8Array | ArrayBuffer | Blob, headers?: Record<string, string>): Promise<T>;
  listen(event: string, fn: Listener): Promise<Unlisten>;
}

/**
 * A command's failure. The message is the desktop's sentence, shown as is; String(error) gives the
 * sentence alone so that code comparing error texts ("cancelled") keeps working.
 */
export class CommandError extends Error {
  readonly command: string;
  constructor(command: string, text: string) {
    super(text);
    this.name = "CommandError";
    this.command = command;
  }
  override toString(): string {
    return this.message;
  }
}

const IPC_BASE = "ipc://localhost/";
/** The scheme the desktop serves its own pages under; only those pages reach the bridge. */
export const DESKTOP_PAGE_PROTOCOL = "quarn-app:";

/** Whether this page runs inside the desktop application, where the bridge answers. */
export function hasDesktopBridge(): boolean {
  return typeof location !== "undefined" && location.protocol === DESKTOP_PAGE_PROTOCOL;
}
const listeners = new Map<string, Set<Listener>>();

interface IpcGlobal {
  dispatch(event: string, payload: unknown, source?: unknown): void;
}

declare global {
  interface Window {
    __quarnIpc?: IpcGlobal;
  }
}

function dispatch(event: string, payload: unknown): void {
  for (const fn of [...(listeners.get(event) ?? [])]) {
    try {
      fn(payload);
    } catch (err) {
      console.error(`listener for "${event}" failed`, err);
    }
  }
}

function install(): void {
  if (typeof window === "undefined" || window.__quarnIpc) return;
  Object.defineProperty(window, "__quarnIpc", {
    value: Object.freeze({ dispatch: (event: string, payload: unknown) => dispatch(event, payload) }),
    configurable: false,
  });
}
install();

async function answer(command: string, res: Response): Promise<unknown> {
  if (!res.ok) throw new CommandError(command, await res.text());
  const type = res.headers.get("content-type") ?? "";
  if (type.startsWith("application/octet-stream")) return new Uint8Array(await res.arrayBuffer());
  const text = await res.text();
  return text === "" ? null : JSON.parse(text);
}

/** Calls a desktop command with named arguments; rejects with a CommandError carrying its text. */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const res = await fetch(IPC_BASE + encodeURIComponent(command), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  return (await answer(command, res)) as T;
}

/**
 * Calls a desktop command with a raw byte body and request headers. A Blob goes as its bytes,
 * read here: the desktop's own reading of a Blob body is the injected script's, which a worker
 * lacks.
 */
export async function invokeRaw<T = unknown>(
  command: string,
  bytes: Uint8Array | ArrayBuffer | Blob,
  headers: Record<string, string> = {},
): Promise<T> {
  const body = bytes instanceof Blob ? await bytes.arrayBuffer() : bytes;
  const res = await fetch(IPC_BASE + encodeURIComponent(command), {
    method: "POST",
    headers: { ...headers, "Content-Type": "application/octet-stream" },
    body: body as BodyInit,
  });
  return (await answer(command, res)) as T;
}

/**
 * Listens to a desktop event, whatever window it was sent to; fn receives the payload only.
 * Delivery does not depend on a registration at the desktop, so the listener is in place as soon
 * as this is called, before the promise settles.
 */
export async function listen(event: string, fn: Listener): Promise<Unlisten> {
  install();
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const own: Listener = (p) => fn(p);
  set.add(own);
  return () => {
    listeners.get(event)?.delete(own);
  };
}

export const desktopBridge: Bridge = { invoke, invokeRaw, listen };
