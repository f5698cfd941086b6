// The signed-in frame's banner of pending class invitations, and the dialog that joins or
// declines one. Read when the frame mounts and again whenever the page is shown: no polling.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n/provider";
import { Button } from "../../kit/Button";
import { Modal } from "../../kit/Modal";
import { Notice } from "../../kit/states";
import styles from "../../kit/dialogs/modals.module.css";
import type { ClassInvite, EduApi } from "../edu-api";
import { useEduApi } from "../use-edu";
import own from "./invites.module.css";

type Toast = (text: string, kind?: "info" | "success" | "error") => void;
type Answer = "accept" | "decline";

/** The pending invites, read again when the page is shown; only the newest answer counts. */
function usePendingInvites(api: EduApi | null) {
  const [invites, setInvites] = useState<ClassInvite[]>([]);
  const asked = useRef(0);
  const load = useCallback(() => {
    if (!api) return;
    const ask = ++asked.current;
    api.invites().then(
      (answer) => ask === asked.current && setInvites(Array.isArray(answer?.invites) ? answer.invites : []),
      () => {}, // a banner that cannot read stays as it was
    );
  }, [api]);
  useEffect(() => {
    load();
    const onShown = () => document.visibilityState === "visible" && load();
    document.addEventListener("visibilitychange", onShown);
    return () => document.removeEventListener("visibilitychange", onShown);
  }, [load]);
  const drop = (classId: string) => {
    asked.current++; // an answer already on its way would bring the invite back
    setInvites((list) => list.filter((i) => i.classId !== classId));
  };
  return { invites, drop };
}

export function ClassInvitesBanner({ toast }: { toast: Toast }) {
  const t = useTranslations("app.learn.invites");
  const api = useEduApi();
  const { invites, drop } = usePendingInvites(api);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState<Answer | null>(null);
  const [error, setError] = useState("");
  const invite = invites[0];
  if (!invite) return null;
  const name = invite.className;
  const teacher = invite.teacher || null;

  const answer = async (choice: Answer) => {
    if (!api || busy) return;
    setBusy(choice);
    setError("");
    try {
      await api.answerInvite(invite.classId, choice);
      toast(choice === "accept" ? t("joined", { name }) : t("declined", { name }), "success");
      setOpen(false);
      drop(invite.classId);
    } catch (err) {
      setError(errorMessage(err));
    }
    setBusy(null);
  };

  return (
    <>
      <div className={styles.banner} role="region" aria-label={t("label")} data-banner="class-invites">
        <span className={styles.bannerText}>
          {invites.length > 1 ? t("several", { count: invites.length }) : teacher ? t("oneFrom", { teacher, name }) : t("one", { name })}
        </span>
        <span className={styles.bannerActions}>
          <Button
            size="sm"
            variant="primary"
            onClick={() => {
              setError("");
              setOpen(true);
            }}
          >
            {t("review")}
          </Button>
        </span>
      </div>
      <Modal
        open={open}
        onClose={() => setOpen(false)}
        size="sm"
        title={t("title", { name })}
        description={teacher ? t("roleFrom", { role: invite.role, teacher }) : t("role", { role: invite.role })}
        footer={
          <>
            <Button variant="plain" disabled={busy !== null} onClick={() => void answer("decline")}>
              {t("decline")}
            </Button>
            <Button variant="primary" disabled={busy !== null} onClick={() => void answer("accept")}>
              {t("join")}
            </Button>
          </>
        }
      >
        {error && <Notice tone="danger">{error}</Notice>}
        <ul className={own.means}>
          <li>{t("seesWork")}</li>
          <li>{t("followsSettings")}</li>
          <li>{t("private")}</li>
        </ul>
      </Modal>
    </>
  );
}
