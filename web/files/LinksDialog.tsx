// Public download links of a file: the live ones (copy, when they expire and how often they were
// opened, who made them, stop) and a new one for 1, 7 or 30 days, copied when made. An address
// from the service is copied or opened only when it is a web address.

import { useCallback, useEffect, useState } from "react";
import { useTranslations } from "../core/i18n";
import { getAmbrelClient } from "../core/client";
import { AmbrelApiError, errorMessage } from "../core/client/errors";
import { Button, Modal, confirmDialog, copyText, formatDate, safeUrl } from "../kit";
import { useApp } from "../core/session/context";
import type { CardFile } from "./FileCard";
import styles from "./files.module.css";

export const LINK_EXPIRY_DAYS = [1, 7, 30] as const;
export const DEFAULT_EXPIRY_DAYS = 7;

export interface FileLink {
  id: string;
  url: string;
  expiresAt: string;
  opens: number;
  createdBy: string;
}

export type LinkState = "live" | "expired" | "stopped";

/** Expired when its time is past, stopped when no longer listed, else live. */
export function fileLinkState(link: FileLink, current: readonly { id: string }[], now = Date.now()): LinkState {
  if (Date.parse(link.expiresAt) <= now) return "expired";
  return current.some((l) => l.id === link.id) ? "live" : "stopped";
}

/** The link's address when it is a web address (http or https); null for anything else. */
export function linkAddress(url: unknown): string | null {
  const safe = typeof url === "string" ? safeUrl(url) : null;
  return safe && /^https?:/i.test(safe) ? safe : null;
}

function parseLink(raw: unknown): FileLink | null {
  const r = raw as Record<string, unknown> | null;
  if (!r || typeof r.id !== "string" || typeof r.url !== "string") return null;
  return {
    id: r.id,
    url: r.url,
    expiresAt: typeof r.expiresAt === "string" ? r.expiresAt : "",
    opens: typeof r.opens === "number" ? r.opens : 0,
    createdBy: typeof r.createdBy === "string" ? r.createdBy : "",
  };
}

const tooMany = (err: unknown) => err instanceof AmbrelApiError && (err.status === 409 || err.code === "too_many_links");

export function LinksDialog({ file, onClose }: { file: CardFile; onClose(): void }) {
  const t = useTranslations("app.files.links");
  const { toast } = useApp();
  const [links, setLinks] = useState<FileLink[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [days, setDays] = useState<number>(DEFAULT_EXPIRY_DAYS);
  const [busy, setBusy] = useState(false);

  const load = useCallback(async () => {
    try {
      const client = await getAmbrelClient();
      setLinks((await client.listFileLinks(file.id)).map(parseLink).filter((l): l is FileLink => l !== null));
      setFailed(false);
    } catch {
      setFailed(true);
    }
  }, [file.id]);
  useEffect(() => {
    const timer = setTimeout(() => void load(), 0);
    return () => clearTimeout(timer);
  }, [load]);

  const copy = async (url: string) => {
    const safe = linkAddress(url);
    if (!safe) return toast(t("unsafe"), "error");
    if (await copyText(safe)) toast(t("copied"), "success", { key: "file-link" });
    else toast(t("notCopied"), "error", { key: "file-link" });
  };

  const create = async () => {
    setBusy(true);
    try {
      const client = await getAmbrelClient();
      const made = parseLink(await client.createFileLink(file.id, { expiresInDays: days }));
      await load();
      if (made) await copy(made.url);
    } catch (err) {
      toast(tooMany(err) ? t("tooMany") : t("failed", { error: errorMessage(err) }), "error");
    } finally {
      setBusy(false);
    }
  };

  const stop = async (link: FileLink) => {
    if (!(await confirmDialog({ title: t("stopTitle"), body: t("stopBody"), confirmLabel: t("stop"), danger: true }))) return;
    try {
      const client = await getAmbrelClient();
      await client.revokeFileLink(link.id);
      await load();
    } catch (err) {
      toast(t("failed", { error: errorMessage(err) }), "error");
    }
  };

  return (
    <Modal open onClose={onClose} title={t("title")} description={t("lead", { name: file.name })} size="md">
      <div className={styles.links} data-links-dialog={file.id}>
        {failed ? <p className={styles.muted}>{t("loadFailed")}</p> : null}
        {links && links.length === 0 ? <p className={styles.muted}>{t("none")}</p> : null}
        {links?.map((link) => (
          <div key={link.id} className={styles.linkRow} data-link={link.id}>
            <div className={styles.linkText}>
              <span className={styles.linkUrl}>{link.url}</span>
              <span className={styles.muted}>
                {t("expires", { date: formatDate(link.expiresAt), opens: link.opens })}
                {link.createdBy === "agent" ? ` · ${t("byQuarn")}` : ""}
              </span>
            </div>
            <Button size="sm" onClick={() => void copy(link.url)}>
              {t("copy")}
            </Button>
            <Button size="sm" variant="quiet" onClick={() => void stop(link)}>
              {t("stop")}
            </Button>
          </div>
        ))}
        <div className={styles.linkCreate}>
          <label className={styles.muted} htmlFor={`link-days-${file.id}`}>
            {t("expiry")}
          </label>
          <select id={`link-days-${file.id}`} className={styles.select} value={days} onChange={(e) => setDays(Number(e.target.value))}>
            {LINK_EXPIRY_DAYS.map((d) => (
              <option key={d} value={d}>
                {t("days", { count: d })}
              </option>
            ))}
          </select>
          <Button variant="primary" disabled={busy} onClick={() => void create()}>
            {t("create")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
