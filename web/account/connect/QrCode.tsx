// A QR code to scan with a phone: near-black on white with a quiet zone of two modules, in a
// white plate so it reads in the dark theme too. A blank square while the encoder loads.

import { useEffect, useState } from "react";
import { qrPath, type QrShape } from "../../kit/qr";
import styles from "./links.module.css";

export const QR_DARK = "#0b0b0e";
export const QR_LIGHT = "#ffffff";

export const QR_PX = 184;

export function QrCode({ value, label, testId }: { value: string; label: string; testId?: string }) {
  const [shape, setShape] = useState<{ value: string; qr: QrShape } | null>(null);
  useEffect(() => {
    let live = true;
    qrPath(value, 2).then(
      (qr) => live && setShape({ value, qr }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [value]);
  const qr = shape?.value === value ? shape.qr : null;
  return (
    <div className={styles.qrPlate} data-qr={testId ?? ""}>
      {qr ? (
        <svg width={QR_PX} height={QR_PX} viewBox={`0 0 ${qr.size} ${qr.size}`} role="img" aria-label={label} shapeRendering="crispEdges" data-qr-value={value}>
          <rect width={qr.size} height={qr.size} fill={QR_LIGHT} />
          <path d={qr.path} fill={QR_DARK} />
        </svg>
      ) : (
        <span className={styles.qrBlank} aria-hidden="true" />
      )}
    </div>
  );
}
