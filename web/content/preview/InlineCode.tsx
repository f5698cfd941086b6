// A short code file shown highlighted under its card: its first 64 KiB as a fenced block of the
// Markdown renderer's document flavour.

import { isNotFound } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { Markdown } from "../markdown";
import { INLINE_CODE_MAX, codeFence, codeLang } from "./code";
import { usePreviewClient } from "./client";
import { useLoad } from "./load";
import { readBody, withRetries } from "./source";
import { decodeText } from "./text";
import styles from "./preview.module.css";

export function InlineCode({ id, name }: { id: string; name: string }) {
  const t = useTranslations("app.preview");
  const client = usePreviewClient();
  const loaded = useLoad(`${id}:${client ? 1 : 0}`, async (signal) => {
    if (!client) return null;
    const res = await withRetries(() => client.fetchFile(id, { signal, headers: { range: `bytes=0-${INLINE_CODE_MAX - 1}` } }), { signal });
    const { bytes, cut } = await readBody(res, { limit: INLINE_CODE_MAX });
    return codeFence(decodeText(bytes, cut), codeLang(name));
  });
  if (loaded.error) {
    return (
      <p className={styles.inlineNote} data-inline-code="failed">
        {t(isNotFound(loaded.error) ? "fallback.deleted" : "fallback.failed")}
      </p>
    );
  }
  if (!loaded.value) return <div className={styles.inlineWait} aria-busy="true" data-inline-code="loading" />;
  return (
    <div className={styles.inlineCode} data-inline-code="">
      <Markdown text={loaded.value} document />
    </div>
  );
}

export default InlineCode;
