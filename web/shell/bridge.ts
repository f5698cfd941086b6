// The only code that speaks the desktop's bridge wire format (see src/framework/bridge.h):
//   command: POST ipc://localhost/<command>, body = JSON of the named arguments
//            (Content-Type application/json) or raw bytes (application/octet-stream) plus headers;
//   answer:  2xx application/json -> result, 2xx application/octet-stream -> bytes,
//            any other status -> the error text of the command (text/plain);
//   events:  the desktop calls window.__quarnIpc.dispatch(name, payload) in the target view.

export type Unlisten = () => void;
type Listener = (payload: unknown) => void;

const IPC_BASE = "ipc://localhost/";
const listeners = new Map<string, Set<Listener>>();

interface IpcGlobal {
  dispatch(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __quarnIpc?: IpcGlobal;
  }
}

function install(): void {
  if (typeof window === "undefined" || window.__quarnIpc) return;
  const dispatch = (event: string, payload: unknown): void => {
    for (const fn of [...(listeners.get(event) ?? [])]) {
      try {
        fn(payload);
      } catch (err) {
        console.error(`listener for "${event}" failed`, err);
      }
    }
  };
  Object.defineProperty(window, "__quarnIpc", { value: Object.freeze({ dispatch }), configurable: false });
}
install();

async function answer(res: Response): Promise<unknown> {
  const type = res.headers.get("content-type") ?? "";
  if (!res.ok) throw await res.text();
  if (type.startsWith("application/octet-stream")) return new Uint8Array(await res.arrayBuffer());
  const text = await res.text();
  return text === "" ? null : JSON.parse(text);
}

/** Calls a desktop command with named arguments; rejects with the command's error text. */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const res = await fetch(IPC_BASE + encodeURIComponent(command), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  return (await answer(res)) as T;
}

/** Calls a desktop command with a raw byte body and request headers. */
export async function invokeRaw<T = unknown>(
  command: string,
  bytes: Uint8Array | ArrayBuffer | Blob,
  headers: Record<string, string> = {},
): Promise<T> {
  const res = await fetch(IPC_BASE + encodeURIComponent(command), {
    method: "POST",
    headers: { ...headers, "Content-Type": "application/octet-stream" },
    body: bytes as BodyInit,
  });
  return (await answer(res)) as T;
}

/** Listens to a desktop event; fn receives the payload only. */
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
