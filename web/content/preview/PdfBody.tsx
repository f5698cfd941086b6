// PDFs and office files (which the service converts to PDF): the preview is opened in ranges,
// with the waiting notes, a retry through passing faults and "File deleted" for a file that is
// gone; then the page renderer shows it, after its password when it is locked.

import { useEffect, useState, type FormEvent } from "react";
import type { PDFDocumentLoadingTask, PDFDocumentProxy } from "pdfjs-dist";
import { useTranslations } from "../../core/i18n";
import { Button, TextInput } from "../../kit";
import { kindOf, type PreviewItem } from "./body";
import type { PreviewClient } from "./client";
import { useLoad, type Loaded } from "./load";
import { Failed, Fallback, LoadState } from "./parts";
import { openPreviewSource, type PreviewSource } from "./source";
import { openPdf, PasswordNeeded } from "./pdf/loader";
import { PdfView, type PdfViewHandle } from "./pdf/PdfView";
import styles from "./pdf/pdf.module.css";
import type { Ref } from "react";

export function openItemSource(client: PreviewClient, item: PreviewItem, signal: AbortSignal): Promise<PreviewSource> {
  return openPreviewSource((init) => client.fetchFile(item.id!, { preview: true, ...init }), {
    knownSize: item.size ?? null,
    nativePdf: kindOf(item) === "pdf",
    signal,
  });
}

export interface PdfOpening {
  doc: PDFDocumentProxy;
  task: PDFDocumentLoadingTask;
}

/** Opens the item's PDF; a locked one settles with its password request instead. */
export function usePdf(client: PreviewClient, item: PreviewItem): Loaded<PdfOpening> & { ask: PasswordNeeded | null } {
  const [ask, setAsk] = useState<PasswordNeeded | null>(null);
  const loaded = useLoad(item.id ?? "", async (signal) => {
    const source = await openItemSource(client, item, signal);
    const opened = await openPdf(source, { signal, onPassword: setAsk });
    setAsk(null);
    return opened;
  });
  const task = loaded.value?.task ?? null;
  useEffect(() => () => void task?.destroy(), [task]);
  return { ...loaded, ask: loaded.value ? null : ask };
}

/** The locked note with a field for the password; a wrong one says so. */
export function PasswordForm({ ask }: { ask: PasswordNeeded }) {
  const t = useTranslations("app.preview");
  const [password, setPassword] = useState("");
  // Sent for this request; a new request (after a wrong password) takes the field again.
  const [sentFor, setSentFor] = useState<PasswordNeeded | null>(null);
  const sent = sentFor === ask;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!password || sent) return;
    setSentFor(ask);
    ask.retry(password);
  };
  return (
    <form className={styles.locked} onSubmit={submit} data-pdf-locked="">
      <p>{t("fallback.locked")}</p>
      <TextInput type="password" autoFocus value={password} onChange={(e) => setPassword(e.target.value)} aria-label={t("pdf.password")} placeholder={t("pdf.password")} autoComplete="off" />
      {ask.wrong && !sent && (
        <p className={styles.wrong} role="alert">
          {t("pdf.wrongPassword")}
        </p>
      )}
      <Button type="submit" variant="primary" disabled={!password || sent}>
        {t("pdf.unlock")}
      </Button>
    </form>
  );
}

export function PdfBody({ item, client, viewRef }: { item: PreviewItem; client: PreviewClient; viewRef?: Ref<PdfViewHandle> }) {
  const loaded = usePdf(client, item);
  if (loaded.ask) return <PasswordForm ask={loaded.ask} />;
  if (loaded.error) return isPasswordError(loaded.error) ? <Fallback item={item} reason="locked" /> : <Failed item={item} error={loaded.error} />;
  if (!loaded.value) return <LoadState loaded={loaded} />;
  return (
    <div className={styles.pdf} data-preview-body="pdf">
      <PdfView doc={loaded.value.doc} id={item.id ?? item.name} startPage={item.page ?? null} ref={viewRef} />
    </div>
  );
}

const isPasswordError = (err: unknown) => err instanceof Error && err.name === "PasswordException";
