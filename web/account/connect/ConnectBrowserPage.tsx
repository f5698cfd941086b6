// /app/connect/browser: the page a browser's extension (or a computer) opens so the signed-in
// user can allow its pairing code. Cancel comes first and Enter presses nothing here, so only a
// deliberate press on Allow lets a device in; the code and where the request came from stand out.

import { useCallback, useEffect, useState, type KeyboardEvent, type ReactNode } from "react";
import { errorMessage, isNotFound } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { Link } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { Page, PageScroll } from "../../kit/page";
import { requesterLabel } from "../devices/pairing";
import { pairingCode, requesterKind, requesterName, type Requester } from "./browserPairing";
import { CheckDraw } from "./CheckDraw";
import { ConnectorTile } from "./ConnectorTile";
import styles from "./pairing.module.css";

type View =
  | { kind: "checking" }
  | { kind: "invalid" }
  | { kind: "error"; text: string; again: "info" | "approve" }
  | { kind: "ready"; info: unknown; busy: boolean }
  | { kind: "denied" }
  | { kind: "done"; name: string; browser: boolean };

const TILE: Record<Requester, { id: string; name: string }> = {
  chrome: { id: "chrome", name: "Chrome" },
  safari: { id: "safari", name: "Safari" },
  browser: { id: "browser", name: "Browser" },
  computer: { id: "computers", name: "Computer" },
};

/** Enter on this page's buttons does nothing: a stray Enter must neither let a device in nor turn it away. */
const noEnter = (e: KeyboardEvent) => {
  if (e.key === "Enter") e.preventDefault();
};

export default function ConnectBrowserPage({ code: given = "" }: { code?: string; name?: string }) {
  const t = useTranslations("app.connectBrowser");
  const { client, bumpConnections } = useApp();
  const code = pairingCode(given);
  const [view, setView] = useState<View>(code ? { kind: "checking" } : { kind: "invalid" });

  const load = useCallback(async () => {
    if (!code) return setView({ kind: "invalid" });
    setView({ kind: "checking" });
    try {
      const info = await client.pairInfo(code);
      setView({ kind: "ready", info, busy: false });
    } catch (e) {
      setView(isNotFound(e) ? { kind: "invalid" } : { kind: "error", text: errorMessage(e), again: "info" });
    }
  }, [client, code]);

  useEffect(() => {
    let live = true;
    if (code)
      client.pairInfo(code).then(
        (info) => live && setView({ kind: "ready", info, busy: false }),
        (e: unknown) => live && setView(isNotFound(e) ? { kind: "invalid" } : { kind: "error", text: errorMessage(e), again: "info" }),
      );
    return () => {
      live = false;
    };
  }, [client, code]);

  const [info, setInfo] = useState<unknown>(null);
  if (view.kind === "ready" && view.info !== info) setInfo(view.info);
  const kind = requesterKind(info);
  const isBrowser = kind !== "computer";
  const name = requesterName(info) || (isBrowser ? t("yourBrowser") : t("yourComputer"));

  const allow = async () => {
    if (!code) return;
    setView((v) => (v.kind === "ready" ? { ...v, busy: true } : v));
    try {
      await client.approveNode(code);
      bumpConnections();
      setView({ kind: "done", name, browser: isBrowser });
    } catch (e) {
      setView(isNotFound(e) ? { kind: "invalid" } : { kind: "error", text: errorMessage(e), again: "approve" });
    }
  };

  const cancel = async () => {
    if (code) await client.denyPairing(code).catch(() => undefined);
    setView({ kind: "denied" });
  };

  let body;
  switch (view.kind) {
    case "checking":
      body = (
        <p role="status" className={styles.muted}>
          {t("checking")}
        </p>
      );
      break;
    case "invalid":
      body = (
        <div className={styles.message} data-pair-view="invalid">
          <h1 className={styles.title}>{t("invalidTitle")}</h1>
          <p className={styles.muted}>{t("invalidBody")}</p>
          <Link href="/app/connections" className={styles.link}>
            {t("goToConnections")}
          </Link>
        </div>
      );
      break;
    case "error":
      body = (
        <div className={styles.message} data-pair-view="error">
          <p role="alert">{view.text}</p>
          <Button variant="primary" onClick={() => void (view.again === "approve" ? allow() : load())}>
            {t("tryAgain")}
          </Button>
        </div>
      );
      break;
    case "denied":
      body = (
        <div className={styles.message} data-pair-view="denied">
          <h1 className={styles.title}>{t("deniedTitle")}</h1>
          <p className={styles.muted}>{t("deniedBody")}</p>
        </div>
      );
      break;
    case "done":
      body = (
        <div className={styles.message} data-pair-view="done">
          <CheckDraw title={t("doneTitle", { name: view.name })} text={view.browser ? t("doneBrowser") : t("doneComputer")} />
          <Link href="/app/connections" className={styles.link}>
            {t("goToConnections")}
          </Link>
        </div>
      );
      break;
    case "ready": {
      const from = requesterLabel((view.info as { requester?: unknown } | null)?.requester);
      body = (
        <div className={styles.ready} data-pair-view="ready" data-requester={kind}>
          <div className={styles.tiles} aria-hidden="true">
            <ConnectorTile c={{ id: "quarn", name: "Quarn" }} />
            <span className={styles.dots} />
            <ConnectorTile c={TILE[kind]} />
          </div>
          <h1 className={styles.title} data-pair-title>
            {t(isBrowser ? "titleBrowser" : "titleComputer", { name })}
          </h1>
          <p className={styles.code}>
            {t.rich(isBrowser ? "codeBrowser" : "codeComputer", { value: code ?? "", code: (chunks: ReactNode[]) => <code data-pair-code>{chunks}</code> })}
          </p>
          <ul className={styles.list}>
            {(isBrowser ? ["tabs", "control", "act", "stop"] : ["tasks", "remove"]).map((k) => (
              <li key={k}>{t(`may.${k}`)}</li>
            ))}
          </ul>
          <div className={styles.warning} role="note">
            <p>{t("warning")}</p>
            {from && (
              <p className={styles.from} data-pair-from>
                {t("requestedFrom", { where: from })}
              </p>
            )}
          </div>
          <div className={styles.actions}>
            {/* Cancel takes the first focus; Allow needs a press of its own. */}
            <Button autoFocus onClick={() => void cancel()} onKeyDown={noEnter} disabled={view.busy} data-pair-cancel>
              {t("cancel")}
            </Button>
            <Button variant="primary" onClick={() => void allow()} onKeyDown={noEnter} disabled={view.busy} data-pair-allow>
              {t("allow")}
            </Button>
          </div>
        </div>
      );
      break;
    }
  }
  return (
    <Page>
      <PageScroll>
        <div className={styles.page} data-page="connect-browser" data-state={view.kind}>
          <div className={styles.card}>{body}</div>
        </div>
      </PageScroll>
    </Page>
  );
}
