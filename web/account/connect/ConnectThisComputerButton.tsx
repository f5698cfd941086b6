// "Connect this computer": on the desktop it asks the desktop to pair; in a browser it opens the
// desktop application by its deep link and guides an install when none answers. Either way it
// then waits until the account lists a new online computer.

import { useEffect, useRef, useState } from "react";
import { getHost } from "../../core/host/current";
import type { Host } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import { errorMessage } from "../../core/client/errors";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { browserOs, DOWNLOAD_PATHS, downloadUrl, pollUntil, waitForAppSwitch, type BrowserOs } from "./logic";
import styles from "./connect.module.css";

export const POLL_MS = 1_500;
export const HINT_MS = 10_000;
export const GIVE_UP_MS = 120_000;
export const CONNECT_LINK = "ferolt://connect-computer";

export interface ConnectHints {
  /** At the click: "already" with a name when this device's own computer is paired and online. */
  check?: () => Promise<{ kind: "already"; name: string } | null> | { kind: "already"; name: string } | null;
  /** Once, after 10 s of waiting: the name of a computer that is likely this one. */
  maybeThis?: () => Promise<string | null> | string | null;
}

export interface ConnectThisComputerButtonProps {
  /** Asked on each poll while waiting. */
  isConnected: () => Promise<boolean>;
  onConnected: () => void;
  /** Called as the waiting starts, so the caller can note which computers are online now. */
  onStart?: () => void;
  hints?: ConnectHints;
  /** Laid out as a row. */
  row?: boolean;
  /** The host; the installed one by default. */
  host?: Host;
  /** How a browser opens the deep link and learns whether an application took it. */
  appSwitch?: (url: string) => Promise<boolean>;
}

type Hint = { kind: "already" | "maybe"; name: string } | null;

export function ConnectThisComputerButton({ isConnected, onConnected, onStart, hints, row = false, host = getHost(), appSwitch = waitForAppSwitch }: ConnectThisComputerButtonProps) {
  const t = useTranslations("app.connectComputer");
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [hint, setHint] = useState<Hint>(null);
  const [guide, setGuide] = useState(false);
  // The current wait's stop; a stale wait's callbacks find it replaced and do nothing.
  const run = useRef<{ stop: () => void } | null>(null);
  const desktop = typeof host.connectThisComputer === "function";

  useEffect(() => () => run.current?.stop(), []);

  const stopWaiting = () => {
    run.current?.stop();
    run.current = null;
    setWaiting(false);
  };

  const start = async () => {
    run.current?.stop();
    run.current = null;
    setError(null);
    setHint(null);
    setGuide(false);
    const already = await Promise.resolve(hints?.check?.()).catch(() => null);
    if (already?.kind === "already") {
      setHint({ kind: "already", name: already.name });
      return;
    }

    const timers: ReturnType<typeof setTimeout>[] = [];
    let stopPoll = () => {};
    const me = {
      stop: () => {
        timers.forEach(clearTimeout);
        stopPoll();
      },
    };
    const live = () => run.current === me;
    run.current = me;
    setWaiting(true);
    onStart?.();

    let named = false;
    stopPoll = pollUntil(async () => {
      const done = await isConnected();
      if (done && live()) {
        stopWaiting();
        onConnected();
      }
      return done;
    }, POLL_MS);
    timers.push(
      setTimeout(() => {
        if (!live()) return;
        if (!desktop) setGuide(true);
        void Promise.resolve(hints?.maybeThis?.())
          .catch(() => null)
          .then((name) => {
            if (name && live()) {
              named = true;
              setHint({ kind: "maybe", name });
            }
          });
      }, HINT_MS),
      setTimeout(() => {
        if (!live()) return;
        stopWaiting();
        if (!named) setError(t("noAnswer"));
      }, GIVE_UP_MS),
    );

    if (desktop) {
      host.connectThisComputer!().catch((err: unknown) => {
        if (!live()) return;
        stopWaiting();
        const text = errorMessage(err);
        if (text !== "cancelled") setError(text);
      });
    } else {
      const switched = await appSwitch(CONNECT_LINK);
      if (!switched && live()) {
        stopWaiting();
        setGuide(true);
      }
    }
  };

  return (
    <div className={cx(styles.connect, row && styles.row)} data-connect-this>
      <div className={styles.controls}>
        {waiting ? (
          <>
            <span className={styles.status} role="status" data-connect-waiting>
              {t(desktop ? "waitingDesktop" : "waitingBrowser")}
            </span>
            <Button size="sm" onClick={stopWaiting}>
              {t("cancel")}
            </Button>
          </>
        ) : (
          <Button variant="primary" onClick={() => void start()} data-connect-start>
            {t("button")}
          </Button>
        )}
      </div>
      {hint && (
        <p className={styles.hint} data-connect-hint={hint.kind}>
          {t(hint.kind === "already" ? "already" : "maybe", { name: hint.name })}
        </p>
      )}
      {error && (
        <p className={styles.error} role="alert" data-connect-error>
          {error}
        </p>
      )}
      {guide && <InstallGuide system={browserOs()} host={host} />}
    </div>
  );
}

const DOWNLOAD_LABEL: Record<BrowserOs, string> = { mac: "downloadMac", windows: "downloadWindows", linux: "downloadLinux", other: "allDownloads" };
const STEP2: Record<BrowserOs, string> = { mac: "step2Mac", windows: "step2Windows", linux: "step2Linux", other: "step2" };

/** Three steps to install the desktop application on this system. */
export function InstallGuide({ system, host = getHost() }: { system: BrowserOs; host?: Host }) {
  const t = useTranslations("app.connectComputer.guide");
  return (
    <div className={styles.guide} data-install-guide={system}>
      <p className={styles.guideTitle}>{t("title")}</p>
      <ol className={styles.steps}>
        <li>{t(system === "other" ? "step1Other" : "step1")}</li>
        <li>{t(STEP2[system])}</li>
        <li>{t("step3")}</li>
      </ol>
      <div className={styles.downloads}>
        <a className={styles.download} href={downloadUrl(DOWNLOAD_PATHS[system], host)} data-download={system}>
          {t(DOWNLOAD_LABEL[system])}
        </a>
        {system === "linux" && (
          <a className={styles.link} href={downloadUrl(DOWNLOAD_PATHS.linuxDeb, host)}>
            {t("alsoDeb")}
          </a>
        )}
      </div>
    </div>
  );
}
