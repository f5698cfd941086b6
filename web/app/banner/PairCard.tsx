// The pairing card: the code to approve on another device, as text and as a QR code of the
// devices page that approves it, with the time it has left.

import { useEffect, useState } from "react";
import { Button } from "../../kit/Button";
import { copyText } from "../../kit/clipboard";
import { useEscape } from "../../kit/escape";
import { Modal } from "../../kit/Modal";
import { qrPath, type QrShape } from "../../kit/qr";
import { useTranslations } from "../../core/i18n/provider";
import { remainingText } from "./need";
import type { PairCode } from "./store";
import styles from "./PairCard.module.css";

export const QR_PX = 156;

/** The address a phone opens to approve the code. */
export function pairAddress(webUrl: string, code: string): string {
  return `${webUrl.replace(/\/+$/, "")}/app/devices?pair=${encodeURIComponent(code)}`;
}

/** Time left as "m:ss", once a second; null when run out or unknown. */
export function useRemaining(code: PairCode, now: () => number = Date.now): string | null {
  const [left, setLeft] = useState(() => remainingText(code.shownAt, code.expiresIn, now()));
  useEffect(() => {
    const update = () => setLeft(remainingText(code.shownAt, code.expiresIn, now()));
    update();
    const timer = setInterval(update, 1000);
    return () => clearInterval(timer);
  }, [code.shownAt, code.expiresIn, now]);
  return left;
}

export interface PairCardProps {
  code: PairCode;
  webUrl: string;
  onCancel: () => void;
}

export default function PairCard({ code, webUrl, onCancel }: PairCardProps) {
  const t = useTranslations("app.desktop.pair");
  const left = useRemaining(code);
  const [copied, setCopied] = useState(false);
  const [qr, setQr] = useState<{ text: string; shape: QrShape } | null>(null);
  const address = pairAddress(webUrl, code.code);
  useEscape(true, onCancel);

  useEffect(() => {
    let live = true;
    qrPath(address).then(
      (shape) => live && setQr({ text: address, shape }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [address]);

  // A new code has not been copied yet.
  const [copiedCode, setCopiedCode] = useState(code.code);
  if (copiedCode !== code.code) {
    setCopiedCode(code.code);
    setCopied(false);
  }

  const copy = async () => {
    if (await copyText(code.code)) setCopied(true);
  };

  const shape = qr?.text === address ? qr.shape : null;
  return (
    <Modal
      open
      onClose={onCancel}
      dismissable={false}
      size="sm"
      title={t("title")}
      className={styles.card}
      footer={
        <>
          <Button variant="quiet" onClick={onCancel}>
            {t("cancel")}
          </Button>
          <Button variant="primary" data-autofocus onClick={() => void copy()}>
            {copied ? t("copied") : t("copy")}
          </Button>
        </>
      }
    >
      <div className={styles.body} data-pair-card>
        <p className={styles.code} data-code>
          {code.code}
        </p>
        <div className={styles.qr}>
          {shape ? (
            <svg width={QR_PX} height={QR_PX} viewBox={`0 0 ${shape.size} ${shape.size}`} role="img" aria-label={address} data-qr={address} shapeRendering="crispEdges">
              <rect width={shape.size} height={shape.size} className={styles.qrLight} />
              <path d={shape.path} className={styles.qrDark} />
            </svg>
          ) : (
            <span className={styles.qrPlaceholder} aria-hidden="true" />
          )}
        </div>
        <p className={styles.hint}>{t("hint")}</p>
        {left && (
          <p className={styles.expires} data-expires>
            {t("expiresIn", { time: left })}
          </p>
        )}
      </div>
    </Modal>
  );
}
