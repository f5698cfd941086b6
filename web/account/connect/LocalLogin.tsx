// Signing a coding agent (Claude Code, Codex) in from the sign-in already on the user's computer:
// the desktop program reads it itself where it can; a browser hands the job to the desktop
// program by its deep link and waits for the connection to show up.

import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { getHost } from "../../core/host/current";
import type { Host } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { readConnections, type Connection } from "./catalogue";
import { InstallGuide } from "./ConnectThisComputerButton";
import { browserOs, waitForAppSwitch } from "./logic";
import { repeat } from "./poll";
import styles from "./links.module.css";

export const LOCAL_IDS = ["claude_code", "codex"] as const;
export const LOCAL_POLL_MS = 2_000;
export const LOCAL_LIMIT_MS = 240_000;
const LOCAL_NAMES: Record<string, string> = { claude_code: "Claude Code", codex: "Codex" };
export const localName = (id: string): string => LOCAL_NAMES[id] ?? id;

/** How this host offers the local login: the desktop's own, the desktop app by deep link, or not at all. */
export function localLoginMode(host: Pick<Host, "kind" | "caps" | "localLogin">): "here" | "app" | "none" {
  if (host.kind === "mobile") return "none";
  if (host.kind === "desktop") return host.caps.localCli && typeof host.localLogin === "function" ? "here" : "none";
  return "app";
}

/** Asks the desktop for the computer's sign-in and completes the connection with it. */
export async function completeLocalLogin(host: Pick<Host, "localLogin">, client: { completeConnection(id: string, body: Record<string, unknown>): Promise<unknown> }, id: string, noneText: string): Promise<void> {
  if (!host.localLogin) throw new Error(noneText);
  const got = await host.localLogin(id);
  if (got.authJson) await client.completeConnection(id, { values: { "auth.json": got.authJson } });
  else if (got.token) await client.completeConnection(id, { token: got.token });
  else throw new Error(noneText);
}

export function LocalLoginButton({ c, onDone }: { c: Connection; onDone: () => void }) {
  const t = useTranslations("app.connections.local");
  const { client, bumpConnections } = useApp();
  const host = getHost();
  const mode = localLoginMode(host);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [waiting, setWaiting] = useState(false);
  const [guide, setGuide] = useState(false);
  const [ran, setRan] = useState(false);
  const stop = useRef<(() => void) | null>(null);
  useEffect(() => () => stop.current?.(), []);

  if (mode === "none") return null;

  const here = async () => {
    setBusy(true);
    setError(null);
    try {
      await completeLocalLogin(host, client, c.id, t("noneBack"));
      bumpConnections();
      onDone();
    } catch (e) {
      setError(`${t("failedHere")} ${errorMessage(e)}`);
    } finally {
      setBusy(false);
    }
  };

  const viaApp = async () => {
    stop.current?.();
    setError(null);
    setGuide(false);
    setRan(true);
    const switched = await waitForAppSwitch(`ferolt://connections?auto=${c.id}`);
    if (!switched) {
      setGuide(true);
      return;
    }
    setWaiting(true);
    const until = Date.now() + LOCAL_LIMIT_MS;
    stop.current = repeat(async (live) => {
      const list = await client.connections().then(readConnections, () => null);
      if (!live()) return null;
      if (list?.some((x) => x.id === c.id && x.state === "connected")) {
        setWaiting(false);
        bumpConnections();
        onDone();
        return null;
      }
      if (Date.now() + LOCAL_POLL_MS > until) {
        setWaiting(false);
        setError(t("appDidNotConnect"));
        return null;
      }
      return LOCAL_POLL_MS;
    });
  };

  return (
    <div className={styles.form} data-local-login={mode}>
      {mode === "here" ? (
        <Button variant="primary" onClick={() => void here()} disabled={busy} data-local-here>
          {t("here")}
        </Button>
      ) : waiting ? (
        <p role="status" className={styles.note}>
          {t("opening")}
        </p>
      ) : (
        <Button variant="primary" onClick={() => void viaApp()} data-local-app>
          {t("viaApp")}
        </Button>
      )}
      {error && (
        <p role="alert" className={styles.error}>
          {error}
        </p>
      )}
      {guide && <InstallGuide system={browserOs()} host={host} />}
      {mode === "app" && !ran && (
        <a href="/downloads" className={styles.note}>
          {t("getApp")}
        </a>
      )}
      <div className={styles.separator}>{c.id === "claude_code" ? t("orPaste") : t("or")}</div>
    </div>
  );
}
