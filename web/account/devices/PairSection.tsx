// Adding a computer: in a browser, the connect-this-computer button; everywhere, a field for the
// code (or pairing link) the desktop application shows, approved after the user confirms.

import { useRef, useState, type FormEvent } from "react";
import { getHost } from "../../core/host/current";
import type { Host, LocalNode } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import type { Computer } from "../../core/session/devices";
import { Button } from "../../kit/Button";
import { confirmDialog } from "../../kit/confirm";
import { PageSection } from "../../kit/page";
import { ConnectThisComputerButton } from "../connect/ConnectThisComputerButton";
import { connectModes, firstNewOnline, likelyThisComputer, onlineIds } from "../connect/logic";
import { hostOf, PAIR_HOSTS, parsePairInput } from "./logic";
import { confirmPairing, pairErrorText } from "./pairing";
import styles from "./devices.module.css";

/** Hosts whose links carry a code here: the production ones, and the signed-in service's own. */
function pairHosts(host: Host): string[] {
  const own = [hostOf(host.origin()), typeof location === "undefined" ? null : location.host].filter((h): h is string => !!h);
  return [...PAIR_HOSTS, ...own];
}

export function PairSection({ host = getHost(), computers, localNode }: { host?: Host; computers: Computer[] | null; localNode: LocalNode | null }) {
  const t = useTranslations("app.devices");
  const tp = useTranslations("app.lib.pairConfirm");
  const app = useApp();
  const modes = connectModes(host);
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState(modes.codeOpen);
  // The computers online when the connect button started waiting, and the one that then came.
  const before = useRef<Set<string>>(new Set());
  const added = useRef("");

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const code = parsePairInput(text, pairHosts(host)) ?? text.trim();
    if (!code || busy) return;
    setBusy(true);
    setError(null);
    try {
      const outcome = await confirmPairing(app.client, code, { confirm: confirmDialog, t: tp });
      if (outcome.status === "approved") {
        setText("");
        app.toast(t("toast.added", { name: outcome.name }), "success");
        app.bumpConnections();
        void app.devices.refresh();
      }
    } catch (err) {
      setOpen(true);
      setError(pairErrorText(err, tp));
    } finally {
      setBusy(false);
    }
  };

  const current = () => app.devices.getState().computers;
  return (
    <PageSection title={t("pair.title")} description={t("pair.description")}>
      <p className={styles.note}>{t("pair.note")}</p>
      {modes.connect && (
        <div className={styles.connectRow}>
          <ConnectThisComputerButton
            row
            host={host}
            onStart={() => {
              before.current = onlineIds(current());
            }}
            isConnected={async () => {
              await app.devices.refresh();
              const fresh = firstNewOnline(current(), before.current);
              if (fresh) added.current = fresh.name ?? "";
              return fresh !== null;
            }}
            onConnected={() => {
              app.toast(t("toast.added", { name: added.current }), "success");
              app.bumpConnections();
            }}
            hints={{
              check: () => {
                const mine = localNode && (computers ?? []).find((c) => c.online && (c.node_id ?? c.id) === localNode.nodeId);
                return mine ? { kind: "already", name: mine.name ?? localNode.name } : null;
              },
              maybeThis: () => likelyThisComputer(current()),
            }}
          />
        </div>
      )}
      <details className={styles.fold} open={open} onToggle={(e) => setOpen(e.currentTarget.open)} data-pair-fold>
        <summary>{t("pair.fold")}</summary>
        <form className={styles.pairForm} onSubmit={(e) => void submit(e)}>
          <input
            className={styles.codeField}
            value={text}
            onChange={(e) => setText(e.target.value)}
            placeholder={t("pair.placeholder")}
            aria-label={t("pair.placeholder")}
            autoComplete="off"
            autoCapitalize="characters"
            spellCheck={false}
            data-pair-code
          />
          <Button type="submit" variant="primary" disabled={busy || !text.trim()} data-pair-approve>
            {t("pair.approve")}
          </Button>
        </form>
        {error && (
          <p className={styles.error} role="alert" data-pair-error>
            {error}
          </p>
        )}
      </details>
    </PageSection>
  );
}
