// Releasing grades to the students: everyone reviewed, or the rows picked in the grid (which can
// include Quarn's drafts: the press is the teacher's approval), and for a class linked to a
// learning management system the grades can go there too. A system that refuses them turns the
// dialog into releasing in Quarn only until it closes.

import { useId, useState } from "react";
import { AmbrelApiError, errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { Toggle } from "../../kit/controls";
import { Modal } from "../../kit/Modal";
import { Notice } from "../../kit/states";
import type { GradingApi } from "./api";
import { gradeableSubmissions, type Assignment, type Submission } from "./logic";
import { lmsName, providerOf, refusedPassback, releaseCandidates } from "./release-logic";
import styles from "./grading.module.css";

export interface ReleaseContext {
  api: GradingApi;
  assignment: Assignment;
  submissions: readonly Submission[];
  /** The class's learning management system, when it is linked to one. */
  classLms: string | null;
}

export interface ReleaseDialogProps {
  context: ReleaseContext;
  selected: ReadonlySet<string>;
  onClose: () => void;
  /** After a release: the caller reloads the submissions and clears the selection. */
  onDone: () => void;
}

type Who = "everyone" | "selected";

const guidanceOf = (err: unknown): string | null => {
  const error = err instanceof AmbrelApiError ? (err.body?.error as { guidance?: unknown } | undefined) : undefined;
  return typeof error?.guidance === "string" && error.guidance.trim() !== "" ? error.guidance : null;
};

export function ReleaseDialog({ context, selected, onClose, onDone }: ReleaseDialogProps) {
  const t = useTranslations("app.learn.grading");
  const { toast } = useApp();
  const { api, assignment, submissions, classLms } = context;
  const [who, setWho] = useState<Who>(selected.size > 0 ? "selected" : "everyone");
  const posted = providerOf(assignment.lms) !== null;
  const [send, setSend] = useState(posted);
  // Set once the system refused: the guidance shown, and releasing here only from then on.
  const [refused, setRefused] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const name = useId();

  const provider = lmsName(classLms === "canvas" ? "canvas" : "classroom", t);
  const gradeable = gradeableSubmissions(submissions);
  const everyone = releaseCandidates(submissions, new Set());
  const chosen = who === "selected" ? releaseCandidates(submissions, selected) : everyone;
  const drafts = gradeable.filter((s) => s.status === "graded" || s.status === "grading" || s.status === "submitted").length;
  const withLms = classLms !== null && send && refused === null;

  const release = async () => {
    setBusy(true);
    try {
      const answer = await api.release(assignment.id, { ...(who === "selected" ? { submissionIds: [...selected] } : {}), lms: withLms });
      const count = typeof answer?.released === "number" ? answer.released : chosen.length;
      toast(withLms ? t("release.doneSent", { count, provider }) : t("release.done", { count }), "success");
      onDone();
      onClose();
    } catch (err) {
      if (withLms && err instanceof AmbrelApiError && refusedPassback(err.code)) setRefused(guidanceOf(err) ?? t("release.refused", { provider }));
      else toast(errorMessage(err), "error");
    } finally {
      setBusy(false);
    }
  };

  const choice = (value: Who, title: string, detail: string | null, hint: string | null, disabled = false) => (
    <label className={styles.choice} data-checked={who === value || undefined} data-disabled={disabled || undefined} data-testid={`release-${value}`}>
      <input type="radio" name={name} value={value} checked={who === value} disabled={disabled} onChange={() => setWho(value)} />
      <span className={styles.choiceText}>
        <span className={styles.choiceTitle}>
          {title}
          {detail !== null && <span className={styles.choiceCount}>{detail}</span>}
        </span>
        {hint && <span className={styles.hint}>{hint}</span>}
      </span>
    </label>
  );

  return (
    <Modal
      open
      onClose={onClose}
      title={t("release.title")}
      description={t("release.description")}
      size="sm"
      footer={
        <>
          <Button onClick={onClose}>{t("release.cancel")}</Button>
          <Button variant="primary" onClick={() => void release()} disabled={busy || chosen.length === 0} data-testid="release-confirm">
            {refused !== null ? t("release.localOnly") : t("release.confirm", { count: chosen.length })}
          </Button>
        </>
      }
    >
      <div className={styles.release} data-testid="release-dialog">
        <fieldset className={styles.choices}>
          <legend className={styles.srOnly}>{t("release.who")}</legend>
          {choice("everyone", t("release.everyone"), t("release.everyoneCount", { count: everyone.length }), drafts > 0 ? t("release.drafts", { count: drafts }) : null)}
          {choice("selected", t("release.selected"), selected.size > 0 ? t("release.selectedCount", { count: selected.size, total: gradeable.length }) : null, t("release.selectedHint"), selected.size === 0)}
        </fieldset>
        {classLms !== null && refused === null && (
          <div className={styles.sendRow}>
            <span>{t("release.send", { provider })}</span>
            <Toggle checked={send} onChange={setSend} label={t("release.send", { provider })} />
          </div>
        )}
        {classLms !== null && !posted && refused === null && <p className={styles.hint}>{t("release.notLinked", { provider })}</p>}
        {refused !== null && (
          <Notice tone="warning">
            <strong data-testid="release-refused">{t("release.refusedTitle", { provider })}</strong>
            <br />
            {refused}
          </Notice>
        )}
      </div>
    </Modal>
  );
}
