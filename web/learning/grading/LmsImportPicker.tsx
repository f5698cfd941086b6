// Bringing work in from Google Classroom or Canvas: the system, one of its courses, one of the
// course's assignments, then Import makes a new assignment with the handed-in work to grade here.
// A system that is not connected says so, with a way to Connections.

import { useEffect, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { useTranslations } from "../../core/i18n";
import { Link } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { Modal } from "../../kit/Modal";
import { LoadingSpinner } from "../../kit/states";
import { LearnSegmented } from "../kit/page";
import { useRelativeDay } from "../kit/time";
import { gradingApiOf, type LmsCourse, type LmsWork } from "./api";
import type { Assignment } from "./logic";
import styles from "./grading.module.css";

export interface LmsImportPickerProps {
  open: boolean;
  onClose: () => void;
  onImported: (assignment: Assignment) => void;
}

type Provider = "classroom" | "canvas";

/** A list's load: its items, or its failure's text. */
type Loaded<T> = { items: T[]; error: null } | { items: null; error: string } | null;

function useList<T>(key: string | null, load: () => Promise<T[]>): { state: Loaded<T>; retry: () => void } {
  const [round, setRound] = useState(0);
  const [state, setState] = useState<{ key: string; loaded: Loaded<T> } | null>(null);
  useEffect(() => {
    if (key === null) return;
    let live = true;
    load().then(
      (items) => live && setState({ key, loaded: { items, error: null } }),
      (err: unknown) => live && setState({ key, loaded: { items: null, error: errorMessage(err) } }),
    );
    return () => {
      live = false;
    };
    // The loader is fixed by the key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, round]);
  return { state: state && state.key === key ? state.loaded : null, retry: () => setRound((r) => r + 1) };
}

export function LmsImportPicker({ open, onClose, onImported }: LmsImportPickerProps) {
  const t = useTranslations("app.learn.grading");
  const app = useApp();
  const api = gradingApiOf(app.client);
  const day = useRelativeDay();
  const [provider, setProvider] = useState<Provider>("classroom");
  const [courseId, setCourseId] = useState<string | null>(null);
  const [workId, setWorkId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [importing, setImporting] = useState(false);
  // Each opening lists afresh.
  const [opening, setOpening] = useState(0);
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setOpening((n) => n + 1);
  }

  const courses = useList<LmsCourse>(open ? `${opening}:${provider}` : null, () => api.lmsCourses(provider));
  const work = useList<LmsWork>(open && courseId ? `${opening}:${provider}:${courseId}` : null, () => api.lmsWork(provider, courseId!));
  const name = t(`providers.${provider}`);
  const chosen = work.state?.items?.find((w) => w.id === workId) ?? null;

  const pickProvider = (next: Provider) => {
    setProvider(next);
    setCourseId(null);
    setWorkId(null);
    setError(null);
  };

  const close = () => {
    pickProvider("classroom");
    onClose();
  };

  const importWork = async () => {
    if (!courseId || !chosen) return;
    setImporting(true);
    setError(null);
    try {
      const assignment = await api.lmsImport(provider, { courseId, workId: chosen.id });
      close();
      onImported(assignment);
    } catch (err) {
      setError(errorMessage(err));
    } finally {
      setImporting(false);
    }
  };

  const failed = (text: string, retry: () => void) => (
    <div className={styles.lmsError} role="alert" data-testid="lms-error">
      <span>{text}</span>
      <span className={styles.lmsErrorActions}>
        {/connect/i.test(text) && (
          <Link href="/app/connections" className={styles.linkButton} onClick={close}>
            {t("lms.connections")}
          </Link>
        )}
        <Button size="sm" onClick={retry}>
          {t("lms.retry")}
        </Button>
      </span>
    </div>
  );

  const courseList = courses.state;
  const workList = work.state;
  return (
    <Modal
      open={open}
      onClose={close}
      title={t("lms.title")}
      description={t("lms.description")}
      size="md"
      footer={
        <>
          <Button onClick={close}>{t("lms.close")}</Button>
          <Button variant="primary" onClick={() => void importWork()} disabled={!chosen || importing} data-testid="lms-import">
            {importing && <LoadingSpinner />}
            {chosen ? t("lms.importCount", { count: chosen.submissionCount }) : t("lms.import")}
          </Button>
        </>
      }
    >
      <div className={styles.lms} data-testid="lms-picker" data-provider={provider}>
        <div className={styles.lmsSection}>
          <h3 className={styles.lmsHead}>{t("lms.from")}</h3>
          <LearnSegmented
            label={t("lms.from")}
            value={provider}
            onChange={pickProvider}
            options={[
              { value: "classroom", label: t("providers.classroom"), testid: "lms-classroom" },
              { value: "canvas", label: t("providers.canvas"), testid: "lms-canvas" },
            ]}
          />
        </div>
        <div className={styles.lmsSection}>
          <h3 className={styles.lmsHead}>{t("lms.course")}</h3>
          {courseList === null ? (
            <LoadingSpinner />
          ) : courseList.error !== null ? (
            failed(courseList.error, courses.retry)
          ) : courseList.items.length === 0 ? (
            <p className={styles.hint}>{t("lms.noCourses", { provider: name })}</p>
          ) : (
            <ul className={styles.lmsList} data-testid="lms-courses">
              {courseList.items.map((c) => (
                <li key={c.id}>
                  <button
                    type="button"
                    className={cx(styles.lmsRow, c.id === courseId && styles.lmsChosen)}
                    aria-pressed={c.id === courseId}
                    onClick={() => {
                      setCourseId(c.id);
                      setWorkId(null);
                    }}
                  >
                    <span className={styles.lmsName}>{c.name}</span>
                    {typeof c.students === "number" && <span className={styles.lmsMeta}>{t("lms.students", { count: c.students })}</span>}
                    {c.id === courseId && (
                      <span className={styles.lmsCheck} aria-hidden="true">
                        ✓
                      </span>
                    )}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        {courseId && (
          <div className={styles.lmsSection}>
            <h3 className={styles.lmsHead}>{t("lms.assignment")}</h3>
            {workList === null ? (
              <LoadingSpinner />
            ) : workList.error !== null ? (
              failed(workList.error, work.retry)
            ) : workList.items.length === 0 ? (
              <p className={styles.hint}>{t("lms.noWork")}</p>
            ) : (
              <ul className={styles.lmsList} data-testid="lms-work">
                {workList.items.map((w) => (
                  <li key={w.id}>
                    <button type="button" className={cx(styles.lmsRow, w.id === workId && styles.lmsChosen)} aria-pressed={w.id === workId} onClick={() => setWorkId(w.id)}>
                      <span className={styles.lmsName}>{w.title}</span>
                      <span className={styles.lmsMeta}>
                        {[t("lms.submissions", { count: w.submissionCount }), typeof w.maxPoints === "number" && t("lms.points", { points: w.maxPoints }), w.dueAt && t("lms.due", { when: day(w.dueAt).toLowerCase() })].filter(Boolean).join(" · ")}
                      </span>
                      {w.id === workId && (
                        <span className={styles.lmsCheck} aria-hidden="true">
                          ✓
                        </span>
                      )}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
        {error && (
          <p className={styles.lmsError} role="alert" data-testid="lms-import-error">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
