// The desktop's commands as the pages call them: each name with the arguments the desktop reads
// and what it answers. `desktopCommands(bridge)` is the typed face of the bridge; the host and the
// desktop-only windows call through it, so the type checker checks every name and argument
// against this one table. Answers cross a process boundary: where a type says `unknown` or lists
// optional `unknown` members, the caller checks the shape before using it.

import type { Bridge } from "../bridge";
import type { AppInfo, ServerChoice } from "./types";

type Text = string | null;
type Flag = boolean | null;

/** What `computer_state` answers, as far as the host reads it. */
export interface ComputerState {
  paired?: boolean;
  reachable?: boolean;
  name?: unknown;
  nodeId?: unknown;
  browsers?: unknown;
}

/** command -> { args: what the desktop reads (undefined: none), result: what it answers }. */
export interface CommandMap {
  app_info: { args: undefined; result: AppInfo };
  window_ready: { args: undefined; result: null };
  server_discover: { args: { server: string }; result: { status?: unknown; body?: unknown } | null };
  server_choose: { args: { server: ServerChoice | null }; result: null };

  open_chat_window: { args: { chatId?: Text; helper?: Text }; result: string };
  window_set_chat: { args: { chatId: Text; helper: Text; title: Text }; result: unknown };
  window_set_sidebar: { args: { open: boolean }; result: null };
  chat_windows: { args: undefined; result: unknown };
  windows_reopen: { args: { on: Flag }; result: unknown };

  session_state: { args: { signedIn: boolean }; result: null };
  secret_get: { args: { key: string }; result: unknown };
  secret_set: { args: { key: string; value: string }; result: null };
  secret_delete: { args: { key: string }; result: null };

  pick_files: { args: { accept: string[]; multiple: boolean }; result: unknown };
  read_picked: { args: { path: string }; result: unknown };
  save_file_target: { args: { name: string }; result: unknown };
  open_external: { args: { url: string }; result: null };
  local_login: { args: { which: string }; result: { token?: unknown; auth_json?: unknown } | null };
  notify: { args: { title: string; body?: Text; chatId?: Text; path?: Text }; result: null };
  automation_result: { args: { text: string }; result: null };
  copy_text: { args: { text: string }; result: null };
  open_logs: { args: undefined; result: null };

  native_approve: { args: { title: string; body: Text; rows: unknown[] }; result: unknown };
  approval_current: { args: undefined; result: unknown };
  approval_decide: { args: { id: number | string; allow: boolean; always: boolean }; result: null };
  approver_enroll: { args: undefined; result: unknown };

  computer_state: { args: { full?: Flag; fresh?: Flag } | undefined; result: ComputerState | null };
  computer_set_app: { args: { appId: string; allowed: boolean }; result: unknown };
  computer_allow_all: { args: undefined; result: unknown };
  computer_set_folder: { args: { path: string; enabled: boolean }; result: unknown };
  computer_add_folder: { args: undefined; result: { path?: unknown } | null };
  computer_remove_folder: { args: { path: string }; result: unknown };
  computer_set_approval: { args: { on: boolean }; result: unknown };
  computer_full_access_get: { args: undefined; result: unknown };
  computer_full_access_set: { args: { on: boolean }; result: unknown };
  computer_set_browser: { args: { browser: string; on: boolean }; result: unknown };
  computer_request_access: { args: { pane?: Text }; result: null };
  computer_stop: { args: undefined; result: unknown };
  computer_resume: { args: undefined; result: unknown };
  runner_status: { args: undefined; result: unknown };
  runner_set: { args: { on: boolean }; result: unknown };
  runner_set_preferred: { args: { preferred: boolean }; result: unknown };
  coding_keys: { args: undefined; result: unknown };
  coding_key_set: { args: { agent: string; key: string }; result: unknown };
  coding_key_clear: { args: { agent: string }; result: unknown };
  coding_key_check: { args: { agent: string }; result: unknown };
  factory_bridge: { args: { origin: string }; result: { url?: unknown; token?: unknown } | null };

  pair_start: { args: { force?: Flag } | undefined; result: unknown };
  pair_cancel: { args: undefined; result: unknown };
  pair_status: { args: undefined; result: unknown };
  remove_computer: { args: undefined; result: unknown };
  node_control: { args: { action: string }; result: unknown };
  autostart_get: { args: undefined; result: unknown };
  autostart_set: { args: { enabled: boolean }; result: null };

  update_check: { args: undefined; result: { version?: unknown } | null };
  update_install: { args: undefined; result: null };

  quickask_submit: { args: { text: string }; result: null };
  quickask_hide: { args: undefined; result: null };
  set_tray_next: { args: { title?: Text; url?: Text }; result: null };

  /** The window service's drag, for the frameless Quick Ask bar. */
  "plugin:window|start_dragging": { args: undefined; result: null };
  /** The window service's theme: GTK's dark preference for the windows' own parts (null: the system's). */
  "plugin:window|set_theme": { args: { value: "light" | "dark" | null }; result: null };
}

/** The commands whose body is raw bytes, with what their headers carry. */
export interface RawCommandMap {
  save_file: { headers: { "x-save-path": string }; result: null };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]["args"];
export type CommandResult<K extends CommandName> = CommandMap[K]["result"];

/** No argument for a command that reads none, an optional one where it reads only optional keys. */
export type ArgList<K extends CommandName> = undefined extends CommandArgs<K>
  ? [args?: Exclude<CommandArgs<K>, undefined>]
  : [args: CommandArgs<K>];

export interface DesktopCommands {
  call<K extends CommandName>(command: K, ...args: ArgList<K>): Promise<CommandResult<K>>;
  send<K extends keyof RawCommandMap>(
    command: K,
    bytes: Uint8Array | ArrayBuffer | Blob,
    headers: RawCommandMap[K]["headers"],
  ): Promise<RawCommandMap[K]["result"]>;
}

/** The typed face of a bridge. */
export function desktopCommands(bridge: Bridge): DesktopCommands {
  return {
    call: (command, ...[args]) => bridge.invoke(command, args as Record<string, unknown> | undefined),
    send: (command, bytes, headers) => bridge.invokeRaw(command, bytes, headers),
  };
}
