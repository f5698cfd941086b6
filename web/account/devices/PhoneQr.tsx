// The application on a phone: a QR code of this service's address, drawn on first opening. It
// carries no sign-in, so it is safe to show.

import { useEffect, useState } from "react";
import { getHost } from "../../core/host/current";
import type { Host } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import { Button } from "../../kit/Button";
import { PageSection } from "../../kit/page";
import { qrPath, type QrShape } from "../../kit/qr";
import styles from "./devices.module.css";

export const PHONE_QR_PX = 148;

/** A QR code of `url`, black on white; a blank square while it is drawn. */
export function PhoneQr({ url, label, size = PHONE_QR_PX }: { url: string; label: string; size?: number }) {
  const [shape, setShape] = useState<{ url: string; qr: QrShape } | null>(null);
  useEffect(() => {
    let live = true;
    qrPath(url).then(
      (qr) => live && setShape({ url, qr }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [url]);
  const qr = shape?.url === url ? shape.qr : null;
  if (!qr) return <span className={styles.qrBlank} aria-hidden="true" />;
  return (
    <svg width={size} height={size} viewBox={`0 0 ${qr.size} ${qr.size}`} role="img" aria-label={label} shapeRendering="crispEdges" className={styles.qr} data-phone-qr={url}>
      <rect width={qr.size} height={qr.size} fill="#fff" />
      <path d={qr.path} fill="#000" />
    </svg>
  );
}

export function PhoneSection({ host = getHost() }: { host?: Host }) {
  const t = useTranslations("app.devices.phone");
  const [open, setOpen] = useState(false);
  const url = `${host.origin().replace(/\/+$/, "")}/app`;
  return (
    <PageSection
      title={t("title")}
      actions={
        <Button size="sm" aria-expanded={open} onClick={() => setOpen((v) => !v)} data-phone-toggle>
          {t(open ? "hide" : "show")}
        </Button>
      }
    >
      {open && (
        <div className={styles.phone} data-phone>
          <PhoneQr url={url} label={t("qrLabel", { url })} />
          <div className={styles.phoneText}>
            <p>{t("body")}</p>
            <p className={styles.note}>{t("note")}</p>
          </div>
        </div>
      )}
    </PageSection>
  );
}
