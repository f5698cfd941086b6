// The self-hosted server's settings as the settings page holds them: read once when the page
// opens; the section (and its entry) exists only for the owner.

import { useCallback, useEffect, useState } from "react";
import type { AmbrelClient } from "../../../core/client/client";
import { errorMessage } from "../../../core/client/errors";
import { isSelfHosted } from "../../../core/client/edition";
import { isPlainObject } from "../../../core/guards";

export interface ProviderSetting {
  provider: string;
  configured: boolean;
  source: "env" | "settings" | null;
  model: string | null;
  baseUrl: string | null;
}

export interface ServerSettings {
  registrationMode: string;
  llm: ProviderSetting[];
}

export interface ServerUser {
  id: string;
  name: string;
  email: string;
  role: "owner" | "member";
}

const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

export function parseServerSettings(answer: unknown): ServerSettings {
  const a = isPlainObject(answer) ? answer : {};
  return {
    registrationMode: typeof a.registrationMode === "string" ? a.registrationMode : "",
    llm: (Array.isArray(a.llm) ? a.llm.filter(isPlainObject) : []).map((p) => ({
      provider: typeof p.provider === "string" ? p.provider : "",
      configured: p.configured === true,
      source: p.source === "env" || p.source === "settings" ? p.source : null,
      model: text(p.model),
      baseUrl: text(p.baseUrl),
    })),
  };
}

export function parseServerUsers(answer: unknown): ServerUser[] {
  return (Array.isArray(answer) ? answer.filter(isPlainObject) : []).map((u) => ({
    id: typeof u.id === "string" ? u.id : "",
    name: typeof u.name === "string" ? u.name : "",
    email: typeof u.email === "string" ? u.email : "",
    role: u.role === "owner" ? "owner" : "member",
  }));
}

/** Whether a failed read means this user is not the owner (the section then does not exist). */
export const notOwner = (err: unknown): boolean => {
  const status = isPlainObject(err) || err instanceof Error ? (err as { status?: unknown }).status : undefined;
  return status === 401 || status === 403 || status === 404;
};

export type ServerState =
  | { status: "absent" | "loading" }
  | { status: "error"; error: string }
  | { status: "ready"; settings: ServerSettings };

export interface ServerHandle {
  state: ServerState;
  reload: () => void;
  set: (settings: ServerSettings) => void;
}

export function useServerSettings(client: AmbrelClient): ServerHandle {
  const selfHosted = isSelfHosted();
  const [state, setState] = useState<ServerState>(() => ({ status: selfHosted ? "loading" : "absent" }));
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    if (!selfHosted) return;
    let live = true;
    client.selfHostedSettings().then(
      (answer) => live && setState({ status: "ready", settings: parseServerSettings(answer) }),
      (err: unknown) => live && setState(notOwner(err) ? { status: "absent" } : { status: "error", error: errorMessage(err) }),
    );
    return () => {
      live = false;
    };
  }, [client, selfHosted, attempt]);
  const reload = useCallback(() => setAttempt((n) => n + 1), []);
  const set = useCallback((settings: ServerSettings) => setState({ status: "ready", settings }), []);
  return { state, reload, set };
}
