// Connecting a Shopify store: its address, then one tap through Shopify's own approval (watched
// like any sign-in) or, where this server has no one-tap app, an Admin API token pasted here.

import { useState } from "react";
import { AmbrelApiError, errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { getHost } from "../../core/host/current";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import { safeUrl } from "../../kit/safe-url";
import { normaliseShop, shopAdminAppsUrl, shopifyTokenLooksRight, type Connection } from "./catalogue";
import { openSignInWindow, showSignIn } from "./popup";
import { patchConnection } from "./store";
import styles from "./connections.module.css";

export function ShopifyConnectDialog({
  c,
  oneTap,
  onClose,
  onSignIn,
  onDone,
}: {
  c: Connection;
  /** The server can connect a store in one tap (its own Shopify app). */
  oneTap: boolean;
  onClose: () => void;
  /** The approval page is open (or blocked): the sign-in watcher takes over. */
  onSignIn: (url: string, win: Window | null) => void;
  onDone: (store: string) => void;
}) {
  const t = useTranslations("app.connections.shopify");
  const tf = useTranslations("app.connections.flow");
  const { client, bumpConnections } = useApp();
  const [input, setInput] = useState(c.account ?? "");
  const [mode, setMode] = useState<"oneTap" | "token">(oneTap ? "oneTap" : "token");
  const [fellBack, setFellBack] = useState(false);
  const [token, setToken] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const shop = normaliseShop(input);
  const typed = input.trim() !== "";

  const continueOneTap = async () => {
    if (!shop) return;
    // The window opens with the click, before the service is asked.
    const win = openSignInWindow();
    setSending(true);
    setError(null);
    try {
      const answer = await client.shopify.connectStart(shop);
      const url = isPlainObject(answer) && typeof answer.url === "string" ? safeUrl(answer.url) : null;
      if (!url || url.startsWith("/")) throw new Error(tf("failed", { name: c.name }));
      await showSignIn(url, win);
      onSignIn(url, win);
    } catch (e) {
      win?.close();
      if (e instanceof AmbrelApiError && (e.status === 501 || e.code === "not_configured")) {
        setMode("token");
        setFellBack(true);
      } else setError(errorMessage(e));
    } finally {
      setSending(false);
    }
  };

  const connectToken = async () => {
    if (!shop || !token.trim()) return;
    setSending(true);
    setError(null);
    try {
      const store = await client.shopify.connectToken({ shop, token: token.trim() });
      const name = isPlainObject(store) ? (typeof store.name === "string" && store.name) || (typeof store.shop === "string" && store.shop) : null;
      patchConnection(c.id, { state: "connected", account: shop });
      bumpConnections();
      onDone(name || shop);
    } catch (e) {
      // The token stays in its field for another try.
      setError(errorMessage(e));
    } finally {
      setSending(false);
    }
  };

  const tokenMode = mode === "token";
  const looksOff = tokenMode && token.trim() !== "" && !shopifyTokenLooksRight(token.trim());
  return (
    <Modal
      open
      onClose={onClose}
      size="sm"
      title={tf("connectTitle", { name: c.name })}
      footer={
        <>
          <Button onClick={onClose}>{tf("cancel")}</Button>
          {tokenMode ? (
            <Button variant="primary" disabled={!shop || !token.trim() || sending} onClick={() => void connectToken()} data-shopify-connect>
              {t("connectStore")}
            </Button>
          ) : (
            <Button variant="primary" disabled={!shop || sending} onClick={() => void continueOneTap()} data-shopify-continue>
              {t("continue")}
            </Button>
          )}
        </>
      }
    >
      <div data-flow="shop_install" data-mode={mode} className={styles.flowBody}>
        <label className={styles.field}>
          <span>{t("store")}</span>
          <input value={input} onChange={(e) => setInput(e.target.value)} placeholder="acme.myshopify.com" autoComplete="off" spellCheck={false} data-autofocus data-shop-field />
        </label>
        <p className={typed && !shop ? styles.error : styles.muted} data-shop-hint>
          {shop ? t("willConnect", { shop }) : typed ? t("invalidShop") : t("approveHint")}
        </p>
        {tokenMode ? (
          <>
            {fellBack && (
              <p role="status" className={styles.muted} data-one-tap-unavailable>
                {t("oneTapUnavailable")}
              </p>
            )}
            <p>{t("tokenIntro")}</p>
            {shop && (
              <button type="button" className={styles.linkButton} onClick={() => void getHost().openExternal(shopAdminAppsUrl(shop))} data-shop-settings>
                {t("openSettings")}
              </button>
            )}
            <label className={styles.field}>
              <span>{t("token")}</span>
              <input type="password" autoComplete="off" value={token} onChange={(e) => setToken(e.target.value)} placeholder="shpat_…" data-shop-token />
            </label>
            {looksOff && (
              <p className={styles.muted} data-token-looks-off>
                {t("tokenLooksOff")}
              </p>
            )}
            {oneTap && !fellBack && (
              <button type="button" className={styles.linkButton} onClick={() => setMode("oneTap")}>
                {t("backOneTap")}
              </button>
            )}
          </>
        ) : (
          <button type="button" className={styles.linkButton} onClick={() => setMode("token")} data-use-token>
            {t("useToken")}
          </button>
        )}
        {error && (
          <p role="alert" className={styles.error}>
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
