// A Notion source's change updates: while the review is open and the hook is not yet verified,
// its state is read every 3 seconds; each waiting request (newest first) can be confirmed or
// rejected by its verification token.

import { useState } from "react";
import { useTranslations } from "../../core/i18n/provider";
import { isPlainObject } from "../../core/guards";
import { usePoll, useBusy } from "../async";
import { useWork } from "../context";
import { CopyField, WorkBadge, WorkButton, WorkDialog } from "../kit";
import { workDateTime } from "../format";
import { recs, str } from "./data";
import styles from "./spaces.module.css";

interface HookState {
  status: "on" | "pending" | "off";
  url: string;
  requests: { token: string; receivedAt: string }[];
}

function readHook(v: unknown): HookState {
  const r = isPlainObject(v) ? v : {};
  const status = r.status === "on" || r.status === "pending" ? r.status : "off";
  return { status, url: str(r.url), requests: recs(r.requests).map((q) => ({ token: str(q.verificationToken), receivedAt: str(q.receivedAt) })).filter((q) => q.token) };
}

export function NotionHook({ sourceId, editable }: { sourceId: string; editable: boolean }) {
  const t = useTranslations("app.work.notionHook");
  const { client, toast } = useWork();
  const [open, setOpen] = useState(false);
  const [hook, setHook] = useState<HookState | null>(null);
  const { busy, run } = useBusy();
  usePoll(
    async () => {
      const next = readHook(await client.work.notionWebhook(sourceId));
      setHook(next);
      return next.status === "on";
    },
    { everyMs: 3_000, active: open && hook?.status !== "on", pauseWhileHidden: true },
  );
  const settle = (token: string, confirm: boolean) =>
    run(
      token,
      async () => {
        const answer = confirm ? await client.work.confirmNotionWebhook(sourceId, token) : await client.work.rejectNotionWebhook(sourceId, token);
        setHook((h) => (h ? { ...h, status: isPlainObject(answer) && (answer.status === "on" || answer.status === "pending" || answer.status === "off") ? answer.status : h.status, requests: confirm ? [] : h.requests.filter((q) => q.token !== token) } : h));
        toast(confirm ? t("confirmed") : t("rejected"), "success");
      },
      (message) => void toast(message, "error"),
    );
  return (
    <>
      <WorkButton size="sm" kind="ghost" icon="bell" onClick={() => setOpen(true)}>
        {hook?.status === "on" ? t("on") : hook?.status === "pending" ? t("review") : t("setUp")}
      </WorkButton>
      <WorkDialog open={open} onClose={() => setOpen(false)} title={t("title")} sub={t("sub")} footer={<WorkButton onClick={() => setOpen(false)}>{t("close")}</WorkButton>}>
        <div className={styles.form} data-notion-hook={hook?.status ?? "loading"}>
          {hook?.status === "on" ? (
            <>
              <WorkBadge tone="success" icon="check">
                {t("onTitle")}
              </WorkBadge>
              <p className={styles.muted}>{t("onBodyNoDate")}</p>
            </>
          ) : (
            <>
              <div>
                <p className={styles.rowTitle}>{t("step1Title")}</p>
                <p className={styles.muted}>{t("step1Body")}</p>
              </div>
              {hook?.url && <CopyField value={hook.url} label={t("urlLabel")} />}
              <div>
                <p className={styles.rowTitle}>{t("step2Title")}</p>
                <p className={styles.muted}>{t("step2Body")}</p>
              </div>
              {!hook || hook.requests.length === 0 ? (
                <p className={styles.muted} role="status">
                  {t("waiting")}
                </p>
              ) : (
                <>
                  {hook.requests.length > 1 && <p className={styles.muted}>{t("several")}</p>}
                  <ul className={styles.list}>
                    {hook.requests.map((q) => (
                      <li key={q.token} className={styles.item} data-hook-request={q.token}>
                        <span className={styles.rowMain}>
                          <span className={styles.rowTitle}>{t("received", { when: workDateTime(q.receivedAt) })}</span>
                          <span className={styles.muted}>{t("tokenLabel")}</span>
                          <span className={styles.token}>{q.token}</span>
                        </span>
                        {editable && (
                          <span className={styles.actions}>
                            <WorkButton size="sm" kind="primary" busy={busy === q.token} disabled={busy !== null} onClick={() => void settle(q.token, true)}>
                              {t("confirm")}
                            </WorkButton>
                            <WorkButton size="sm" kind="ghost" disabled={busy !== null} onClick={() => void settle(q.token, false)}>
                              {t("reject")}
                            </WorkButton>
                          </span>
                        )}
                      </li>
                    ))}
                  </ul>
                  <p className={styles.muted}>{t("safety")}</p>
                </>
              )}
            </>
          )}
        </div>
      </WorkDialog>
    </>
  );
}
