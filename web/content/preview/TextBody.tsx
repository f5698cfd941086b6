// Text, Markdown and HTML files: the first bytes of the file (a range request when it is larger
// than the limit), shown as lines, a grid for CSV and TSV, pretty JSON, a Markdown document or
// an HTML page in a sandboxed frame.

import { useEffect, useMemo, useRef, useState } from "react";
import { extensionOf } from "../../core/client/sniff";
import { useTranslations } from "../../core/i18n";
import { Markdown } from "../markdown";
import type { PreviewItem } from "./body";
import type { PreviewClient } from "./client";
import { useLoad } from "./load";
import { Failed, Fallback, LoadState } from "./parts";
import { readBody, withRetries, type ReadBody } from "./source";
import { FIRST_LINES, MORE_LINES, columnWidths, decodeText, parseDelimited, prettyJson, sandboxedHtml, textLines } from "./text";
import styles from "./preview.module.css";

/** The file's first `limit` bytes; `cut` when the file goes on past them. */
export async function readHead(client: PreviewClient, id: string, size: number | null | undefined, limit: number, signal: AbortSignal): Promise<ReadBody> {
  const larger = typeof size === "number" && size > limit;
  const res = await withRetries(() => client.fetchFile(id, { signal, ...(larger ? { headers: { range: `bytes=0-${limit - 1}` } } : {}) }), { signal });
  const read = await readBody(res, { limit });
  return { bytes: read.bytes, cut: read.cut || larger };
}

/** The item's text, or what to show instead. */
function useText(item: PreviewItem, client: PreviewClient, limit: number) {
  return useLoad(item.id ?? "", async (signal) => {
    const { bytes, cut } = await readHead(client, item.id!, item.size, limit, signal);
    return { text: decodeText(bytes, cut), cut };
  });
}

/** How many of `count` rows to draw: a first share, more each time the end comes within 1,200 px. */
function useGrowing(count: number) {
  const [shown, setShown] = useState(FIRST_LINES);
  const end = useRef<HTMLDivElement>(null);
  const more = shown < count;
  useEffect(() => {
    const el = end.current;
    if (!more || !el || typeof IntersectionObserver !== "function") return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setShown((n) => n + MORE_LINES), {
      root: el.closest("[data-preview-scroll]"),
      rootMargin: "0px 0px 1200px 0px",
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [more, shown]);
  return { shown: Math.min(shown, count), end: more ? <div ref={end} className={styles.end} aria-hidden="true" /> : null };
}

function Grid({ rows }: { rows: string[][] }) {
  const widths = useMemo(() => columnWidths(rows), [rows]);
  const { shown, end } = useGrowing(rows.length);
  return (
    <>
      <table className={styles.grid} data-preview-grid="">
        <colgroup>
          {widths.map((w, i) => (
            <col key={i} style={{ width: `${w}ch` }} />
          ))}
        </colgroup>
        <tbody>
          {rows.slice(0, shown).map((row, r) => (
            <tr key={r}>
              {widths.map((_, c) => (
                <td key={c} title={row[c] && [...row[c]].length > 40 ? row[c] : undefined}>
                  {row[c] ?? ""}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {end}
    </>
  );
}

function Lines({ text }: { text: string }) {
  const lines = useMemo(() => textLines(text), [text]);
  const { shown, end } = useGrowing(lines.length);
  const body = useMemo(() => lines.slice(0, shown).join("\n"), [lines, shown]);
  return (
    <>
      <pre className={styles.lines} data-preview-lines="">
        {body}
      </pre>
      {end}
    </>
  );
}

export function TextBody({ item, client, limit }: { item: PreviewItem; client: PreviewClient; limit: number }) {
  const t = useTranslations("app.preview");
  const loaded = useText(item, client, limit);
  const ext = extensionOf(item.name);
  const shown = useMemo(() => {
    if (!loaded.value) return null;
    const { text, cut } = loaded.value;
    if (ext === "csv" || ext === "tsv") return { grid: parseDelimited(text, ext === "tsv" ? "\t" : ","), text: "" };
    const pretty = ext === "json" || ext === "geojson" ? prettyJson(text, cut) : null;
    return { grid: null, text: pretty ?? text };
  }, [loaded.value, ext]);
  if (loaded.error) return <Failed item={item} error={loaded.error} />;
  if (!loaded.value || !shown) return <LoadState loaded={loaded} />;
  return (
    <div className={styles.scroll} data-preview-scroll="" data-preview-body="text" tabIndex={0}>
      {loaded.value.cut && (
        <p className={styles.cutNote} role="note">
          {t("text.cut")}
        </p>
      )}
      {shown.grid ? <Grid rows={shown.grid} /> : <Lines text={shown.text} />}
    </div>
  );
}

export function MarkdownBody({ item, client, limit }: { item: PreviewItem; client: PreviewClient; limit: number }) {
  const loaded = useText(item, client, limit);
  if (loaded.error) return <Failed item={item} error={loaded.error} />;
  if (!loaded.value) return <LoadState loaded={loaded} />;
  // Larger than the limit though its record did not say so.
  if (loaded.value.cut) return <Fallback item={item} reason="tooLarge" />;
  return (
    <div className={styles.scroll} data-preview-scroll="" data-preview-body="markdown" tabIndex={0}>
      <article className={styles.document}>
        <Markdown text={loaded.value.text} document />
      </article>
    </div>
  );
}

export function HtmlBody({ item, client, limit }: { item: PreviewItem; client: PreviewClient; limit: number }) {
  const loaded = useText(item, client, limit);
  const doc = useMemo(() => (loaded.value ? sandboxedHtml(loaded.value.text) : ""), [loaded.value]);
  if (loaded.error) return <Failed item={item} error={loaded.error} />;
  if (!loaded.value) return <LoadState loaded={loaded} />;
  if (loaded.value.cut) return <Fallback item={item} reason="tooLarge" />;
  // An empty sandbox: no scripts, no forms, no popups, an origin of its own, no referrer.
  return <iframe className={styles.page} data-preview-body="html" title={item.name} sandbox="" referrerPolicy="no-referrer" srcDoc={doc} />;
}
