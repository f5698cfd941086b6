// The memory review ("checkup"): its status, read again every 1,500 ms while one runs; the card
// that offers it; and the dialog that lists the suggestions to tick and apply.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../core/client/errors";
import { useLocale, useTranslations } from "../core/i18n/provider";
import { useApp } from "../core/session/context";
import { Button } from "../kit/Button";
import { cx } from "../kit/cx";
import { Modal } from "../kit/Modal";
import { Spinner } from "../kit/states";
import { formatDate } from "../kit/text";
import { applyOutcome, initialTicks, openProposals, readProposal, readReview, REVIEW_POLL_MS, reviewCard, SNOOZE_DAYS, startsOnOpen, type Proposal, type ReviewStatus } from "./review";
import { toSecondPerson } from "./wording";
import type { Run } from "./load";
import { ago } from "./when";
import styles from "./knows.module.css";


export function useReview() {
  const { client, toast } = useApp();
  const t = useTranslations("app.knows.sweep");
  const [status, setStatus] = useState<ReviewStatus | null>(null);
  const [asked, setAsked] = useState(0);
  const refresh = useCallback(() => setAsked((n) => n + 1), []);

  useEffect(() => {
    let on = true;
    client.memoryReview().then(
      (answer) => on && setStatus(readReview(answer)),
      () => {
        // The card is an offer: without a status there is none to show.
      },
    );
    return () => {
      on = false;
    };
  }, [client, asked]);

  // While a review runs, its status is read again; the next read is planned once this one ended.
  useEffect(() => {
    if (!status?.running) return;
    const timer = setTimeout(refresh, REVIEW_POLL_MS);
    return () => clearTimeout(timer);
  }, [status, refresh]);

  const start = useCallback(async () => {
    try {
      setStatus(readReview(await client.startMemoryReview()));
    } catch {
      toast(t("startFailed"), "error");
      refresh();
    }
  }, [client, toast, t, refresh]);

  return { status, setStatus, refresh, start };
}

export type ReviewState = ReturnType<typeof useReview>;

export function ReviewCard({ review, run, onOpen }: { review: ReviewState; run: Run; onOpen: (startNow: boolean) => void }) {
  const t = useTranslations("app.knows.sweep");
  const { client } = useApp();
  const card = reviewCard(review.status);
  if (!card) return null;
  const later = () => run("snooze", () => client.snoozeMemoryReview(SNOOZE_DAYS)).then(review.refresh);
  return (
    <div className={styles.reviewCard} data-review-card={card} role="region" aria-label={t("title")}>
      <div className={styles.reviewText}>
        <strong>{card === "running" ? t("runningTitle") : card === "pending" ? t("pendingTitle") : t("offerTitle")}</strong>
        <span className={styles.muted}>{card === "running" ? t("runningHint") : card === "pending" ? t("pendingBody", { count: review.status!.pending }) : t("offerBody")}</span>
      </div>
      <div className={styles.reviewActions}>
        {card === "running" ? (
          <span className={styles.running} role="status">
            <Spinner size={16} /> {t("running")}
          </span>
        ) : (
          <>
            <Button size="sm" variant="quiet" onClick={() => void later()}>
              {t("later")}
            </Button>
            <Button
              size="sm"
              variant="primary"
              onClick={() => onOpen(card === "due")}
            >
              {card === "pending" ? t("open") : t("start")}
            </Button>
          </>
        )}
      </div>
    </div>
  );
}

export function ReviewDialog({ review, run, busy, startNow, onClose }: { review: ReviewState; run: Run; busy: boolean; startNow: boolean; onClose: () => void }) {
  const t = useTranslations("app.knows.sweep");
  const locale = useLocale();
  const [openedAt] = useState(Date.now);
  const { client, toast } = useApp();
  const status = review.status;
  const proposals = status ? openProposals(status) : [];
  const [ticked, setTicked] = useState<Set<string>>(() => initialTicks(proposals));
  const [seen, setSeen] = useState(status?.id ?? null);
  // A review that arrives while the dialog is open starts with its own ticks.
  if ((status?.id ?? null) !== seen) {
    setSeen(status?.id ?? null);
    setTicked(initialTicks(proposals));
  }

  // Opening the review starts one when asked to (the card's "Start checkup"), or when nothing
  // waits and there was none before; once per opening.
  const { start } = review;
  const [starting, setStarting] = useState(false);
  const started = useRef(false);
  const wanted = status !== null && (startNow || startsOnOpen(status));
  useEffect(() => {
    if (!wanted || started.current) return;
    started.current = true;
    setStarting(true);
    void start().finally(() => setStarting(false));
  }, [wanted, start]);

  const notNow = async () => {
    if (proposals.length > 0) await run("snooze", () => client.snoozeMemoryReview(SNOOZE_DAYS));
    review.refresh();
    onClose();
  };
  const apply = async () => {
    const approve = proposals.filter((p) => ticked.has(p.id)).map((p) => p.id);
    const dismiss = proposals.filter((p) => !ticked.has(p.id)).map((p) => p.id);
    const ok = await run("apply", () => client.applyMemoryReview(approve, dismiss), (answer) => {
      const { count, failed } = applyOutcome(approve, answer);
      return failed > 0 ? t("appliedSome", { count: count - failed, failed }) : t("applied", { count });
    });
    review.refresh();
    if (ok) onClose();
  };
  const swap = async (p: Proposal) => {
    try {
      const answer = (await client.swapMemoryReview(p.id)) as { proposal?: unknown } | undefined;
      const swapped = readProposal(answer?.proposal);
      if (swapped && status) review.setStatus({ ...status, proposals: status.proposals.map((x) => (x.id === swapped.id ? swapped : x)) });
      else review.refresh();
    } catch (err) {
      toast(errorMessage(err), "error");
    }
  };

  const running = !status || status.running || starting;
  return (
    <Modal
      open
      onClose={onClose}
      size="lg"
      title={t("title")}
      description={t("description")}
      footer={
        <>
          <Button variant="plain" onClick={() => void notNow()}>
            {t("notNow")}
          </Button>
          {proposals.length > 0 ? (
            <Button variant="primary" disabled={busy || ticked.size === 0} onClick={() => void apply()} data-apply="">
              {t("apply", { count: proposals.filter((p) => ticked.has(p.id)).length })}
            </Button>
          ) : (
            !running && (
              <Button
                variant="primary"
                onClick={() => {
                  setStarting(true);
                  void start().finally(() => setStarting(false));
                }}
              >
                {t("start")}
              </Button>
            )
          )}
        </>
      }
    >
      <div data-review-dialog={running ? "running" : proposals.length ? "proposals" : "tidy"}>
        {running ? (
          <p className={styles.running} role="status">
            <Spinner size={16} /> {t("runningTitle")} <span className={styles.muted}>{t("runningHint")}</span>
          </p>
        ) : proposals.length === 0 ? (
          <div className={styles.tidy}>
            <strong>{t("tidyTitle")}</strong>
            <span className={styles.muted}>{t("tidyBody")}</span>
            {status.nextDue !== null && <span className={styles.muted}>{t("tidyNext", { date: formatDate(status.nextDue, locale) })}</span>}
            {status.lastRun !== null && <span className={styles.muted}>{t("lastRun", { when: ago(status.lastRun, openedAt, locale) })}</span>}
          </div>
        ) : (
          <>
            <ul className={styles.proposals}>
              {proposals.map((p) => (
                <ProposalRow
                  key={p.id}
                  proposal={p}
                  checked={ticked.has(p.id)}
                  onCheck={(on) =>
                    setTicked((s) => {
                      const next = new Set(s);
                      if (on) next.add(p.id);
                      else next.delete(p.id);
                      return next;
                    })
                  }
                  onSwap={() => void swap(p)}
                />
              ))}
            </ul>
            <p className={styles.hint}>{t("archiveNote")}</p>
          </>
        )}
      </div>
    </Modal>
  );
}

function ProposalRow({ proposal: p, checked, onCheck, onSwap }: { proposal: Proposal; checked: boolean; onCheck: (on: boolean) => void; onSwap: () => void }) {
  const t = useTranslations("app.knows.sweep");
  const reason = p.reason === "duplicate" ? t("reasonDuplicate") : p.reason === "conflict" ? t("reasonConflict") : p.reason;
  const other = (p.kind === "merge" || p.kind === "resolve") && p.facts.some((f) => f.text !== p.text);
  const id = `proposal-${p.id}`;
  return (
    <li className={cx(styles.proposal, checked && styles.proposalOn)} data-proposal={p.kind}>
      <input id={id} type="checkbox" checked={checked} onChange={(e) => onCheck(e.target.checked)} className={styles.check} />
      <div className={styles.proposalMain}>
        <label htmlFor={id} className={styles.proposalHead}>
          <span className={cx(styles.badge, p.kind === "remove" ? styles.danger : styles.accent)}>{t(`kind.${p.kind}`)}</span>
          {reason && <span className={styles.muted}>{reason}</span>}
        </label>
        <ul className={styles.proposalFacts}>
          {p.facts.map((f) => (
            <li key={f.path + f.text} className={cx(p.kind !== "update" && f.text === p.text && styles.kept)}>
              {toSecondPerson(f.text)}
              {f.path && <span className={styles.muted}> · {f.path.split("/").join(" / ")}</span>}
            </li>
          ))}
        </ul>
        {p.kind !== "remove" && p.text && (
          <p className={styles.becomes}>
            <span className={styles.muted}>{t("becomes")}</span> {toSecondPerson(p.text)}
          </p>
        )}
        {other && (
          <Button size="sm" variant="quiet" onClick={onSwap} className={styles.keepOther}>
            {t("keepOther")}
          </Button>
        )}
      </div>
    </li>
  );
}
