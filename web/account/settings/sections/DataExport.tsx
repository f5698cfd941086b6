// "Download your data": the export's state, read at mount and on each "account_export" event
// (and every 15 s while it is being prepared); a ready export downloads under its own name.

import { useCallback, useEffect, useState } from "react";
import { AmbrelApiError, errorMessage } from "../../../core/client/errors";
import { useLocale, useTranslations } from "../../../core/i18n/provider";
import { useApp } from "../../../core/session/context";
import { Button } from "../../../kit/Button";
import { fileNameFromDisposition } from "../../../kit/file-names";
import { saveBlob } from "../../../kit/files";
import { SettingsRow } from "../../../kit/page";
import { ErrorNotice } from "../../../kit/states";
import { exportSize, parseExport, type ExportState } from "../logic";
import styles from "../settings.module.css";

export const EXPORT_POLL_MS = 15_000;
const FALLBACK_NAME = "quarn-ai-data.zip";

export function DataExportSection() {
  const t = useTranslations("app.settings.account.export");
  const locale = useLocale();
  const app = useApp();
  const [state, setState] = useState<ExportState | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const read = useCallback(async () => {
    try {
      const next = parseExport(await app.client.dataExport());
      setLoadError(null);
      setState((prev) => {
        if (prev && prev.status !== "ready" && next.status === "ready") app.toast(t("readyToast"), "success");
        return next;
      });
    } catch (err) {
      setLoadError(errorMessage(err));
    }
  }, [app, t]);

  useEffect(() => {
    const first = setTimeout(() => void read(), 0);
    const off = app.onEvent("account_export", () => void read());
    return () => {
      clearTimeout(first);
      off();
    };
  }, [app, read]);
  useEffect(() => {
    if (state?.status !== "preparing") return;
    const timer = setInterval(() => void read(), EXPORT_POLL_MS);
    return () => clearInterval(timer);
  }, [state?.status, read]);

  const request = async () => {
    setBusy(true);
    try {
      setState(parseExport(await app.client.requestDataExport()));
    } catch (err) {
      app.toast(errorMessage(err), "error");
    } finally {
      setBusy(false);
    }
  };
  const download = async (id: string) => {
    setBusy(true);
    try {
      const res = await app.client.downloadDataExport(id);
      const name = fileNameFromDisposition(res.headers.get("content-disposition")) || FALLBACK_NAME;
      await saveBlob(name, await res.blob());
    } catch (err) {
      if (err instanceof AmbrelApiError && err.status === 404) void read();
      else app.toast(errorMessage(err), "error");
    } finally {
      setBusy(false);
    }
  };

  let hint: string = t("hint");
  let action = null;
  if (loadError) return <div id="data"><SettingsRow label={t("title")} hint={<ErrorNotice text={loadError} onRetry={() => void read()} />} /></div>;
  if (state?.status === "preparing") hint = t("preparing");
  else if (state?.status === "failed") {
    hint = t("failed");
    action = <Button size="sm" onClick={() => void request()} disabled={busy}>{t("tryAgain")}</Button>;
  } else if (state?.status === "ready") {
    const size = exportSize(state.size);
    const until = state.expiresAt ? new Date(state.expiresAt).toLocaleDateString(locale, { month: "short", day: "numeric" }) : null;
    if (until) hint = t("readyUntil", { date: until });
    action = (
      <span className={styles.actions}>
        <Button size="sm" variant="quiet" onClick={() => void request()} disabled={busy}>{t("again")}</Button>
        <Button size="sm" variant="primary" onClick={() => void download(state.id)} disabled={busy} data-export-download>
          {t(size.unit === "KB" ? "downloadKb" : "downloadMb", { size: size.value })}
        </Button>
      </span>
    );
  } else if (state) action = <Button size="sm" onClick={() => void request()} disabled={busy} data-export-request>{t("request")}</Button>;
  return (
    <div id="data" data-export={state?.status ?? "loading"}>
      <SettingsRow label={t("title")} hint={hint}>{action}</SettingsRow>
    </div>
  );
}
