// The host inside the desktop application: every member is a desktop command or event.

import { CommandError, desktopBridge, type Bridge, type Listener } from "../bridge";
import { parseDeepLink, quickAskPath } from "../deep-link";
import { abortError, makeResponse, toBytes } from "./http-fetch";
import { desktopCommands, type ArgList, type CommandName, type ComputerState, type DesktopCommands } from "./commands";
import { createSecretStore } from "./secret-store";
import { serverScope } from "./server-scope";
import type {
  ApproveRequest,
  AppInfo,
  BrowserSwitch,
  Caps,
  FetchFn,
  HelperServices,
  Host,
  LocalNode,
  Notice,
  PickedFile,
  Runtime,
  SecretStore,
  ServerChoice,
  ServerServices,
  Updater,
  WindowBoot,
  WindowServices,
} from "./types";
import { dispatchWindowEvent } from "./window-event";
import { isPlainObject, isText, nonEmpty } from "../guards";

export const MAX_PICKED_BYTES = 67_108_864;
export const MAX_SAVED_BYTES = 1_073_741_824;
export const AUTH_WAIT_MS = 600_000;

export interface DesktopHostOptions {
  info: AppInfo;
  bridge?: Bridge;
  fetch?: FetchFn;
  WebSocket?: typeof WebSocket;
  boot?: WindowBoot;
}

interface PickedMeta {
  path: string;
  name: string;
  size: number;
  mime: string;
}


/** A path inside the application, as the desktop may hand one to the router. */
export function isInAppPath(path: unknown): path is string {
  return isText(path) && !path.startsWith("//") && (path === "/app" || /^\/app[/?#]/.test(path));
}

function chatWindowMap(payload: unknown): Map<string, string> {
  const map = new Map<string, string>();
  if (!Array.isArray(payload)) return map;
  for (const entry of payload) {
    const { chat, label } = (entry ?? {}) as { chat?: unknown; label?: unknown };
    if (isText(chat) && isText(label)) map.set(chat, label);
  }
  return map;
}

/** Waits for a promise unless the signal aborts first. */
function unlessAborted<T>(p: Promise<T>, signal: AbortSignal | null | undefined): Promise<T> {
  if (!signal) return p;
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener("abort", onAbort, { once: true });
    p.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
  });
}

export class DesktopHost implements Host {
  readonly platform: string;
  readonly kind = "desktop" as const;
  readonly caps: Caps;
  readonly runtime: Runtime;
  readonly device: { name: string; platform: string };
  readonly version: string;
  readonly windows: WindowServices;
  readonly noticeClicks = true;
  declare readonly fetch?: FetchFn;
  declare readonly WebSocket?: typeof WebSocket;
  declare readonly server?: ServerServices;
  declare readonly updater?: Updater;
  declare readonly helper?: HelperServices;
  declare readonly safari?: BrowserSwitch;
  declare readonly quarnChrome?: BrowserSwitch;
  declare readonly fullAccess?: Host["fullAccess"];
  declare readonly codingKeys?: Host["codingKeys"];
  declare readonly pickFolder?: Host["pickFolder"];
  declare readonly factoryBridge?: Host["factoryBridge"];
  declare readonly localRunner?: Host["localRunner"];
  declare readonly approve?: (request: ApproveRequest) => Promise<string | null>;

  private readonly bridge: Bridge;
  private readonly commands: DesktopCommands;
  private readonly info: AppInfo;
  private readonly cleanups = new Set<() => void>();
  /** Desktop subscriptions still being made; `window_ready` waits for them. */
  private readonly subscribing = new Set<Promise<void>>();
  private readonly pathQueue: string[] = [];
  private readonly pathListeners = new Set<(path: string) => void>();
  private store: SecretStore | null = null;
  private authWaiter: { resolve(link: string): void; reject(err: Error): void; timer: ReturnType<typeof setTimeout> } | null =
    null;

  constructor(options: DesktopHostOptions) {
    const { info } = options;
    const bridge = (this.bridge = options.bridge ?? desktopBridge);
    const commands = (this.commands = desktopCommands(bridge));
    this.info = info;
    this.platform = info.os;
    this.caps = {
      files: true,
      camera: false,
      scan: false,
      dictate: false,
      haptics: false,
      push: false,
      share: true,
      nativeApproval: info.nativeApproval,
      node: info.nodeBundled,
      desktopChrome: true,
      updates: info.updatesConfigured,
      localCli: info.os === "macos",
    };
    this.runtime = { apiUrl: info.apiUrl, edgeUrl: info.edgeUrl, webUrl: info.webUrl };
    this.device = { name: info.deviceName, platform: info.os };
    this.version = info.version;
    this.windows = this.buildWindows(options.boot ?? { label: "main", secondary: false, sidebar: null, path: null });

    const self = this as { -readonly [K in keyof DesktopHost]: DesktopHost[K] };
    if (options.fetch) self.fetch = options.fetch;
    if (options.WebSocket) self.WebSocket = options.WebSocket;
    if (info.serverSwitch) self.server = this.buildServer(info.server ?? null);
    if (info.updatesConfigured) self.updater = this.buildUpdater();
    if (info.nodeBundled) {
      self.helper = this.buildHelper();
      if (info.os === "macos") self.safari = this.browserSwitch("safari", true);
      self.quarnChrome = this.browserSwitch("quarn-chrome", false);
      self.fullAccess = {
        get: () => commands.call("computer_full_access_get").then((a) => a === true, () => false),
        set: (on) => this.ignore("computer_full_access_set", { on }),
      };
      self.codingKeys = {
        list: () =>
          commands.call("coding_keys").then(
            (a) => (isPlainObject(a) ? a : {}),
            () => ({}),
          ),
        set: (agent, key) => this.ignore("coding_key_set", { agent, key }),
        clear: (agent) => this.ignore("coding_key_clear", { agent }),
        check: (agent) => commands.call("coding_key_check", { agent }),
      };
      self.pickFolder = async () => {
        const a = await commands.call("computer_add_folder");
        return a && isText(a.path) ? a.path : null;
      };
      self.factoryBridge = async () => {
        try {
          const a = await commands.call("factory_bridge", {
            origin: typeof location === "undefined" ? "" : location.origin,
          });
          return a && isText(a.url) && isText(a.token) ? { url: a.url, token: a.token } : null;
        } catch {
          return null;
        }
      };
      self.localRunner = {
        status: () => commands.call("runner_status").catch(() => null),
        set: (on) => this.ignore("runner_set", { on }),
        setPreferred: (preferred) => this.ignore("runner_set_preferred", { preferred }),
      };
    }
    if (info.nativeApproval) {
      self.approve = async ({ title, body, rows }) => {
        const a = await commands.call("native_approve", { title, body: body ?? null, rows: rows ?? [] });
        if (a === "unavailable") return "once";
        return isText(a) ? a : null;
      };
    }

    // These listen from the start, so nothing the desktop queued for this window is missed.
    this.listenFor("deep-link", (p) => this.onDeepLinkEvent(p));
    this.listenFor("notice-open", (p) => {
      if (isInAppPath(p)) this.deliver(p);
    });
    this.listenFor("quick-ask", (p) => {
      const text = (p as { text?: unknown } | null)?.text;
      if (isText(text)) this.deliver(quickAskPath(text));
    });
  }

  origin = (): string => {
    try {
      return new URL(this.info.webUrl).origin;
    } catch {
      return this.info.webUrl.replace(/\/+$/, "");
    }
  };

  secrets = (): SecretStore => {
    this.store ??= createSecretStore(this.bridge, "ambrel." + serverScope(this.info.server));
    return this.store;
  };

  openExternal = (url: string): Promise<void> => this.ignore("open_external", { url });

  connectThisComputer = async (): Promise<void> => {
    const state = await this.computerState();
    if (state?.paired)
      throw new Error("This computer is already connected as " + (nonEmpty(state.name) ? state.name : this.info.deviceName) + ".");
    await this.commands.call("pair_start");
  };

  removeThisComputer = async (): Promise<unknown> => (await this.commands.call("remove_computer")) ?? null;

  localNode = async (): Promise<LocalNode | null> => {
    const state = await this.computerState();
    if (!state?.paired || !nonEmpty(state.nodeId)) return null;
    return { nodeId: state.nodeId, name: nonEmpty(state.name) ? state.name : this.info.deviceName, os: this.info.os };
  };

  showPairCode = (): void => dispatchWindowEvent("quarn:show-pair-code");

  localLogin = async (which: string): Promise<{ token?: string; authJson?: string }> => {
    const a = (await this.commands.call("local_login", { which })) ?? {};
    const out: { token?: string; authJson?: string } = {};
    if (isText(a.token)) out.token = a.token;
    if (isText(a.auth_json)) out.authJson = a.auth_json;
    return out;
  };

  authSession = async (url: string): Promise<string> => {
    this.authWaiter?.reject(new Error("Sign-in was started again."));
    const link = new Promise<string>((resolve, reject) => {
      const waiter = {
        resolve: (l: string) => {
          clearTimeout(waiter.timer);
          resolve(l);
        },
        reject: (err: Error) => {
          clearTimeout(waiter.timer);
          reject(err);
        },
        timer: setTimeout(() => {
          if (this.authWaiter !== waiter) return;
          this.authWaiter = null;
          reject(new Error("Sign-in timed out. Try again."));
        }, AUTH_WAIT_MS),
      };
      this.authWaiter = waiter;
    });
    // A superseded or timed-out wait may reject before the caller awaits it.
    link.catch(() => {});
    const waiter = this.authWaiter!;
    try {
      await this.commands.call("open_external", { url });
    } catch (err) {
      if (this.authWaiter === waiter) this.authWaiter = null;
      clearTimeout(waiter.timer);
      throw err;
    }
    return link;
  };

  pickFiles = async ({ accept = [], multiple = true }: { accept?: string[]; multiple?: boolean } = {}): Promise<PickedFile[]> => {
    const answer = await this.commands.call("pick_files", { accept, multiple });
    const picked = Array.isArray(answer) ? (answer as PickedMeta[]) : [];
    // Every size is checked before any file is read, so a refused pick moves no bytes at all.
    const big = picked.find((f) => f.size > MAX_PICKED_BYTES);
    if (big) throw new Error("“" + big.name + "” is larger than 64 MB.");
    const files: PickedFile[] = [];
    for (const f of picked) {
      const bytes = toBytes(await this.commands.call("read_picked", { path: f.path }));
      const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: f.mime });
      files.push({ name: f.name, type: f.mime, size: f.size, path: f.path, blob });
    }
    return files;
  };

  saveFile = async (name: string, blob: Blob): Promise<void> => {
    if (blob.size > MAX_SAVED_BYTES) throw new Error("That file is too large to save from here (limit 1 GB).");
    const path = await this.commands.call("save_file_target", { name });
    if (!nonEmpty(path)) return; // the user cancelled
    await this.commands.send("save_file", blob, { "x-save-path": encodeURIComponent(path) });
  };

  share = async ({ title, text, url }: { title?: string; text?: string; url?: string }): Promise<void> => {
    const nav = typeof navigator === "undefined" ? undefined : navigator;
    if (typeof nav?.share === "function") {
      try {
        await nav.share({ title, text, url });
        return;
      } catch (err) {
        if ((err as { name?: unknown } | null)?.name === "AbortError") return;
      }
    }
    await this.ignore("copy_text", { text: [text, url].filter(nonEmpty).join("\n") });
  };

  notify = async ({ title, body, path }: Notice): Promise<void> => {
    let chatId: string | null = null;
    if (path != null) {
      try {
        chatId = new URL(path, "http://localhost").searchParams.get("s") || null;
      } catch {
        chatId = null;
      }
    }
    await this.ignore("notify", path != null ? { title, body: body ?? null, chatId, path } : { title, body: body ?? null, chatId });
  };

  onDeepLink = (fn: (path: string) => void): (() => void) => {
    for (const path of this.pathQueue.splice(0)) this.call(fn, path);
    this.pathListeners.add(fn);
    return () => {
      this.pathListeners.delete(fn);
    };
  };

  onVisibility = (fn: (visible: boolean) => void): (() => void) => {
    const end = this.listenFor("visibility", (p) => {
      if (typeof p === "boolean") fn(p);
    });
    if (typeof document === "undefined") return end;
    const onPage = () => fn(document.visibilityState === "visible");
    document.addEventListener("visibilitychange", onPage);
    const stop = () => document.removeEventListener("visibilitychange", onPage);
    this.cleanups.add(stop);
    return () => {
      end();
      stop();
      this.cleanups.delete(stop);
    };
  };

  /** Reports the window ready once every subscription made before this call is in place. */
  ready = (): void => {
    void Promise.all(this.subscribing)
      .then(() => this.commands.call("window_ready"))
      .catch(() => {});
  };

  dispose = (): void => {
    for (const end of [...this.cleanups]) end();
    this.cleanups.clear();
  };

  // ——— members built only when the desktop offers them ———

  private buildWindows({ label, secondary, sidebar }: WindowBoot): WindowServices {
    const commands = this.commands;
    let open = new Map<string, string>();
    const fns = new Set<(open: ReadonlyMap<string, string>) => void>();
    let watching = false;
    let heard = false;
    const update = (map: Map<string, string>) => {
      open = map;
      for (const fn of [...fns]) this.call(fn, open);
    };
    return {
      label,
      secondary,
      initialSidebar: sidebar,
      open: (chatId, helper) => this.ignore("open_chat_window", { chatId: chatId ?? null, helper: helper ?? null }),
      setChat: async (chatId, helper, title) =>
        (await commands.call("window_set_chat", { chatId: chatId ?? null, helper: helper ?? null, title: title ?? null })) ?? null,
      setSidebar: (on) => {
        commands.call("window_set_sidebar", { open: on }).catch(() => {});
      },
      onChange: (fn) => {
        fns.add(fn);
        if (!watching) {
          watching = true;
          this.listenFor("chat-windows", (p) => {
            heard = true;
            update(chatWindowMap(p));
          });
          commands.call("chat_windows").then(
            // An event that came first is newer than this answer.
            (p) => heard || update(chatWindowMap(p)),
            () => {},
          );
        }
        this.call(fn, open);
        return () => {
          fns.delete(fn);
        };
      },
      reopenAtLaunch: {
        get: () => commands.call("windows_reopen", { on: null }).then((a) => a !== false, () => true),
        set: (on) => this.ignore("windows_reopen", { on }),
      },
    };
  }

  private buildServer(current: ServerChoice | null): ServerServices {
    return {
      current,
      // The desktop fetches the discovery document itself; its answer becomes the response.
      discover: async (input, init) => {
        const target = input instanceof Request ? input.url : String(input);
        let origin = target;
        try {
          origin = new URL(target).origin;
        } catch {
          // Not a URL: the desktop normalises what was typed.
        }
        const signal = init?.signal ?? (input instanceof Request ? input.signal : null);
        let answer: { status?: unknown; body?: unknown } | null;
        try {
          answer = await unlessAborted(this.commands.call("server_discover", { server: origin }), signal);
        } catch (err) {
          throw err instanceof CommandError ? new TypeError(err.message) : err;
        }
        return makeResponse(isText(answer?.body) ? answer.body : "", {
          status: typeof answer?.status === "number" ? answer.status : 0,
          url: target,
        });
      },
      choose: (server) => this.ignore("server_choose", { server }),
    };
  }

  private buildHelper(): HelperServices {
    const bridge = this.bridge;
    return {
      state: (fresh = false) => bridge.invoke("computer_state", fresh ? { fresh: true } : {}),
      pairStart: (force = false) => this.ignore("pair_start", force ? { force: true } : {}),
      pairStatus: () => bridge.invoke("pair_status"),
      pairCancel: () => this.ignore("pair_cancel"),
      enrollApprover: () => this.ignore("approver_enroll"),
      requestAccess: (pane) => this.ignore("computer_request_access", { pane }),
      restart: () => this.ignore("node_control", { action: "restart" }),
      onPairing: (fn) => this.listenFor("pairing", fn),
      onNodeStatus: (fn) => this.listenFor("node-status", fn),
    };
  }

  private buildUpdater(): Updater {
    return {
      check: async () => {
        const a = await this.commands.call("update_check");
        return a && isText(a.version) ? { version: a.version } : null;
      },
      install: () => this.ignore("update_install"),
      onReady: (fn) =>
        this.listenFor("update-available", (p) => {
          // The payload is the version text; an update record is read for its version.
          const version = isText(p) ? p : (p as { version?: unknown } | null)?.version;
          if (nonEmpty(version)) fn(version);
        }),
    };
  }

  private browserSwitch(browser: string, withAccess: boolean): BrowserSwitch {
    const sw: BrowserSwitch = {
      enabled: async () => {
        const state = await this.computerState();
        if (!state?.reachable) return null;
        return Array.isArray(state.browsers) && state.browsers.includes(browser);
      },
      set: (on) => this.ignore("computer_set_browser", { browser, on }),
    };
    if (withAccess) sw.requestAccess = () => this.ignore("computer_request_access", { pane: "automation" });
    return sw;
  }

  // ——— helpers ———

  private async ignore<K extends CommandName>(command: K, ...args: ArgList<K>): Promise<void> {
    await this.commands.call(command, ...args);
  }

  private computerState(): Promise<ComputerState | null> {
    return this.commands.call("computer_state").then(
      (s) => (s && typeof s === "object" ? s : null),
      () => null,
    );
  }

  private onDeepLinkEvent(payload: unknown): void {
    const link = isText(payload) ? parseDeepLink(payload) : null;
    if (!link) return;
    if (link.kind === "auth") {
      const waiter = this.authWaiter;
      this.authWaiter = null;
      waiter?.resolve(link.url);
    } else if (link.kind === "pair") {
      this.deliver("/app/connections");
      dispatchWindowEvent("quarn:connect-computer");
    } else {
      this.deliver(link.path);
    }
  }

  /** Paths wait in arrival order until the router listens. */
  private deliver(path: string): void {
    if (this.pathListeners.size === 0) this.pathQueue.push(path);
    else for (const fn of [...this.pathListeners]) this.call(fn, path);
  }

  private call<T>(fn: (v: T) => void, value: T): void {
    try {
      fn(value);
    } catch (err) {
      console.error("host listener failed", err);
    }
  }

  /** Listens to a desktop event until the returned function or dispose() ends it. */
  private listenFor(event: string, fn: Listener): () => void {
    return this.subscribeWith(event, fn).end;
  }

  // The returned end() works before the desktop subscription has completed.
  private subscribeWith(event: string, fn: Listener): { end: () => void; done: Promise<void> } {
    let off: (() => void) | null = null;
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      this.cleanups.delete(end);
      off?.();
    };
    this.cleanups.add(end);
    const guarded: Listener = (payload) => {
      if (!ended) fn(payload);
    };
    const done = this.bridge.listen(event, guarded).then(
      (unlisten) => {
        if (ended) unlisten();
        else off = unlisten;
      },
      (err) => console.error(`cannot listen to "${event}"`, err),
    );
    this.subscribing.add(done);
    void done.then(() => this.subscribing.delete(done));
    return { end, done };
  }
}
