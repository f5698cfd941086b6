// The object through which pages reach the computer. Optional members are absent (not stubbed)
// when the capability is missing, so pages test for their presence.

export type HostKind = "desktop" | "web" | "mobile";

export interface Caps {
  files: boolean;
  camera: boolean;
  scan: boolean;
  dictate: boolean;
  haptics: boolean;
  push: boolean;
  share: boolean;
  nativeApproval: boolean;
  node: boolean;
  desktopChrome: boolean;
  updates: boolean;
  localCli?: boolean;
}

export interface Runtime {
  apiUrl: string;
  edgeUrl: string;
  androidApkUrl?: string;
  webUrl: string;
}

/** A self-hosted server as chosen by the user and reported by `app_info`. */
export interface ServerChoice {
  origin: string;
  apiUrl: string;
  edgeUrl: string;
  webUrl: string;
}

/** The desktop's answer to `app_info`. */
export interface AppInfo {
  version: string;
  env: string;
  apiUrl: string;
  edgeUrl: string;
  webUrl: string;
  server: ServerChoice | null;
  serverSwitch: boolean;
  os: string;
  deviceName: string;
  tray: boolean;
  updatesConfigured: boolean;
  nodeBundled: boolean;
  nativeApproval: boolean;
  logDir: string;
}

/** What a chat window learns from its own address. */
export interface WindowBoot {
  label: string;
  secondary: boolean;
  sidebar: boolean | null;
  path: string | null;
}

export interface SecretStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  delete(key: string): Promise<void>;
}

export type FetchFn = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

export interface WindowServices {
  /** This window's label ("main" or "win-" + n). */
  label: string;
  /** A chat window rather than the main one. */
  secondary: boolean;
  /** A chat window's sidebar as it was last left (null: not known). */
  initialSidebar: boolean | null;
  open(chatId?: string | null, helper?: string | null): Promise<void>;
  setChat(chatId: string | null, helper: string | null, title: string | null): Promise<unknown>;
  setSidebar(open: boolean): void;
  /** fn gets the current map chat key → window label at once and after every change. */
  onChange(fn: (open: ReadonlyMap<string, string>) => void): () => void;
  reopenAtLaunch: { get(): Promise<boolean>; set(on: boolean): Promise<void> };
}

export interface ServerServices {
  current: ServerChoice | null;
  /** A fetch for the discovery document, answered by the desktop's own request. */
  discover: FetchFn;
  choose(server: ServerChoice | null): Promise<void>;
}

export interface LocalNode {
  nodeId: string;
  name: string;
  os: string;
}

export interface BrowserSwitch {
  enabled(): Promise<boolean | null>;
  set(on: boolean): Promise<void>;
  requestAccess?(): Promise<void>;
}

/** The local helper as the helper banner drives it: its state, pairing and repair actions. */
export interface HelperServices {
  /** The computer state; rejects when the desktop cannot answer. */
  state(fresh?: boolean): Promise<unknown>;
  pairStart(force?: boolean): Promise<void>;
  pairStatus(): Promise<unknown>;
  pairCancel(): Promise<void>;
  enrollApprover(): Promise<void>;
  requestAccess(pane: string): Promise<void>;
  restart(): Promise<void>;
  /** Pairing statuses as the desktop sends them; returns an unsubscribe. */
  onPairing(fn: (status: unknown) => void): () => void;
  /** Every visible change of the helper's status; returns an unsubscribe. */
  onNodeStatus(fn: (snapshot: unknown) => void): () => void;
}

export interface Updater {
  check(): Promise<{ version: string } | null>;
  install(): Promise<void>;
  onReady(fn: (version: string) => void): () => void;
}

export interface PickedFile {
  name: string;
  type: string;
  size: number;
  path: string;
  blob: Blob;
}

export interface ApproveRequest {
  title: string;
  body?: string | null;
  rows?: unknown[];
}

export interface Notice {
  title: string;
  body?: string | null;
  path?: string;
}

/** What a host with its own push service answers when asked to turn it on. */
export type PushEnableResult = "ok" | "denied" | "failed";

/** The host's own push service (mobile shells). */
export interface PushServices {
  enable(): Promise<PushEnableResult>;
  disable(): Promise<void>;
}

export type NotifyPermission = "granted" | "denied" | "default";

export interface Host {
  platform: string;
  kind: HostKind;
  caps: Caps;
  runtime?: Runtime;
  origin(): string;
  device: { name: string; platform: string };
  version?: string;
  windows?: WindowServices;
  server?: ServerServices;
  secrets?(): SecretStore;
  fetch?: FetchFn;
  WebSocket?: typeof WebSocket;
  openExternal(url: string): Promise<void>;

  connectThisComputer?(): Promise<void>;
  removeThisComputer?(): Promise<unknown>;
  localNode?(): Promise<LocalNode | null>;
  showPairCode?(): void;
  helper?: HelperServices;
  safari?: BrowserSwitch;
  quarnChrome?: BrowserSwitch;
  fullAccess?: { get(): Promise<boolean>; set(on: boolean): Promise<void> };
  codingKeys?: {
    list(): Promise<Record<string, unknown>>;
    set(agent: string, key: string): Promise<void>;
    clear(agent: string): Promise<void>;
    check(agent: string): Promise<unknown>;
  };
  pickFolder?(): Promise<string | null>;
  factoryBridge?(): Promise<{ url: string; token: string } | null>;
  localRunner?: {
    status(): Promise<unknown>;
    set(on: boolean): Promise<void>;
    setPreferred(preferred: boolean): Promise<void>;
  };
  localLogin?(which: string): Promise<{ token?: string; authJson?: string }>;

  updater?: Updater;
  authSession?(url: string): Promise<string>;
  pickFiles?(options?: { accept?: string[]; multiple?: boolean }): Promise<PickedFile[]>;
  saveFile?(name: string, blob: Blob): Promise<void>;
  share?(data: { title?: string; text?: string; url?: string }): Promise<void>;
  approve?(request: ApproveRequest): Promise<string | null>;
  notify?(notice: Notice): Promise<void>;
  /** Asks for the right to show notifications where the host needs one; answers the outcome. */
  notifyPermission?(): Promise<NotifyPermission>;
  push?: PushServices;
  noticeClicks?: boolean;
  onDeepLink?(fn: (path: string) => void): () => void;
  onVisibility?(fn: (visible: boolean) => void): () => void;
  ready?(): void;
  dispose?(): void;

  // Only other shells have these; pages test for them.
  haptic?(kind: string): void;
  openNotifySettings?(): void;
  onBack?(fn: () => void): () => void;
}
