// The signed-in application as the pages see it: the account, the live connection, the
// devices store, the cloud instance, the toasts, payments and the account's other parts.

import { createContext, useContext } from "react";
import type { Ambrel } from "../client/ambrel";
import type { AmbrelClient } from "../client/client";
import type { ConnectionState } from "../live/connect";
import type { DevicesStore } from "./devices";
import type { CredentialRequest } from "./credentials";
import type { InstanceRecord } from "./instance";
import type { ToastKind, ToastOptions } from "./toasts";

export type AppUser = {
  id?: string;
  name?: string | null;
  email?: string | null;
  emailVerified?: boolean;
  hasPassword?: boolean;
  org?: unknown;
  [key: string]: unknown;
};

export type Settings = Record<string, unknown>;

export type EventHandler = (body: unknown, kind: string) => void;

export interface AppContextValue {
  // client part
  h: Ambrel;
  client: AmbrelClient;
  user: AppUser | null;
  setUser: (user: AppUser | null) => void;
  signOut: (next?: string | null) => Promise<void>;
  openReport: () => void;
  openPassword: (reason?: string | null) => void;
  devices: DevicesStore;
  // instance part
  instance: InstanceRecord | null;
  ws: ConnectionState;
  wakeError: string | null;
  retryWake: () => void;
  onReconnect: (callback: () => void) => () => void;
  reconnectNow: () => void;
  onEvent: (kind: string, handler: EventHandler) => () => void;
  /** Like `onEvent`, for every kind that starts with `prefix` ("org_approval" takes "org_approval.created"). */
  onEventPrefix: (prefix: string, handler: EventHandler) => () => void;
  // toast part
  toast: (text: string, kind?: ToastKind, options?: ToastOptions) => number;
  dismissToast: (id: number) => void;
  // payments part
  payments: readonly Record<string, unknown>[];
  upsertPayment: (payment: unknown) => void;
  openSessionId: string | null;
  setOpenSessionId: (id: string | null) => void;
  methodsVersion: number;
  // account part
  settings: Settings | null;
  setSettings: (settings: Settings | null) => void;
  engine: unknown;
  refreshEngine: () => Promise<void>;
  connectionsVersion: number;
  bumpConnections: () => void;
  credentialQueue: readonly CredentialRequest[];
  openCredential: (id: string, hint?: unknown) => void;
  resolveCredential: (id: string) => void;
}

export const AppContext = createContext<AppContextValue | null>(null);

/** The signed-in application; only pages inside the frame may ask. */
export function useApp(): AppContextValue {
  const app = useContext(AppContext);
  if (!app) throw new Error("useApp outside the signed-in application");
  return app;
}

/** The signed-in application, or null outside it. */
export function useAppOptional(): AppContextValue | null {
  return useContext(AppContext);
}

export interface SidebarState {
  open: boolean;
  /** A wide screen: the sidebar is a column rather than an overlay. */
  desktop: boolean;
  setOpen: (open: boolean) => void;
  /** Where a page puts its list. */
  slot: HTMLElement | null;
  /** The sidebar's search box. */
  search: string;
  setSearch?: (text: string) => void;
}

export const SidebarContext = createContext<SidebarState | null>(null);

/** The frame's sidebar; null outside the frame. */
export function useSidebarOptional(): SidebarState | null {
  return useContext(SidebarContext);
}
