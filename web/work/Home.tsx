// The work home ("/app/work"): the organisation's day at a glance — a greeting with the count of
// approvals waiting, the ask box, the approvals themselves, the meeting bot and its meetings, the
// teammates' digests and the knowledge base's health with what the user can settle from here.
// Everything is read once; the approvals list follows the context's count, which live events
// keep current, so an idle home asks the service nothing.

import { useState, type KeyboardEvent } from "react";
import { isPlainObject } from "../core/guards";
import { useTranslations } from "../core/i18n/provider";
import { Link, useRouter } from "../core/router/router";
import { useApp } from "../core/session/context";
import { TextInput } from "../kit/controls";
import { AppIcon } from "../kit/icons/app";
import { useAsync, useBusy } from "./async";
import { useWork } from "./context";
import { approvalTitle } from "./helpers";
import { RiskChips, WorkAvatar, WorkBadge, WorkButton, WorkEmpty, WorkLinkButton, WorkLoader, WorkMeter, WorkPage, WorkPageHeader, WorkSection, WorkStat } from "./kit";
import { workMoney, workRelativeTime } from "./format";
import { dayPart, firstName } from "./meetings";
import { Meetings } from "./MeetingBot";
import styles from "./home.module.css";

type Rec = Record<string, unknown>;
const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export default function WorkHome() {
  const app = useApp();
  const { cur, pendingApprovals } = useWork();
  const t = useTranslations("app.work.home");
  const part = dayPart(new Date());
  const name = firstName(app.user?.name);
  return (
    <WorkPage wide>
      <div data-page="work-home" className={styles.home}>
        <WorkPageHeader
          title={name ? t(`greetingNamed.${part}`, { name }) : t(`greeting.${part}`)}
          lede={pendingApprovals > 0 ? t("waiting", { count: pendingApprovals, org: cur.org.name }) : t("nothingWaiting", { org: cur.org.name })}
        />
        <AskBox />
        <div className={styles.columns}>
          <div className={styles.column}>
            <Approvals />
            <Meetings />
          </div>
          <div className={styles.column}>
            <Digests />
            <Health />
          </div>
        </div>
      </div>
    </WorkPage>
  );
}

function AskBox() {
  const t = useTranslations("app.work.home");
  const { cur } = useWork();
  const router = useRouter();
  const [q, setQ] = useState("");
  const ask = () => {
    const text = q.trim();
    if (text) router.push("/app/work/ask?q=" + encodeURIComponent(text));
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      ask();
    }
  };
  return (
    <div className={styles.ask} data-ask="">
      <label htmlFor="work-home-ask" className="visually-hidden">
        {t("askLabel")}
      </label>
      <TextInput id="work-home-ask" value={q} onChange={(e) => setQ(e.target.value)} onKeyDown={onKey} placeholder={t("askPlaceholder", { org: cur.org.name })} />
      <WorkButton kind="primary" icon="search" onClick={ask} disabled={!q.trim()}>
        {t("askButton")}
      </WorkButton>
    </div>
  );
}

function Approvals() {
  const t = useTranslations("app.work.home");
  const { client, cur, pendingApprovals, who } = useWork();
  // The context's count follows the live events; the list is read again when it moves.
  const load = useAsync(() => client.work.approvals({ status: "pending" }).then(recs), [client, pendingApprovals]);
  return (
    <WorkSection title={t("approvals.title")} sub={t("approvals.sub")} actions={<Link href="/app/work/approvals">{t("approvals.seeAll")}</Link>}>
      <WorkLoader load={load}>
        {(list) =>
          list.length === 0 ? (
            <WorkEmpty icon="check-circle" title={t("approvals.emptyTitle")} body={t("approvals.emptyBody")} />
          ) : (
            <ul className={styles.list}>
              {list.map((a) => {
                const requester = isPlainObject(a.requester) ? a.requester : {};
                const name = who(str(requester.id), str(requester.name));
                return (
                  <li key={str(a.id)}>
                    <Link href={"/app/work/approvals#" + encodeURIComponent(str(a.id))} className={styles.row} data-approval={str(a.id)}>
                      <WorkAvatar name={name} agent={requester.kind === "agent"} size="sm" />
                      <span className={styles.rowMain}>
                        <span className={styles.rowTitle}>{approvalTitle(a)}</span>
                        <span className={styles.muted}>{name}</span>
                        {a.leavesOrg === true && (
                          <span className={styles.tag}>
                            <WorkBadge tone="warning" icon="alert">
                              {t("readOutside", { org: cur.org.name })}
                            </WorkBadge>
                          </span>
                        )}
                        <RiskChips risk={a.risk} compact />
                      </span>
                      <AppIcon name="chevron-right" size={16} />
                    </Link>
                  </li>
                );
              })}
            </ul>
          )
        }
      </WorkLoader>
    </WorkSection>
  );
}

function Digests() {
  const t = useTranslations("app.work.home");
  const { client, can } = useWork();
  const load = useAsync(() => client.work.agents().then((v) => recs(v).filter((a) => a.stage !== "retired")), [client]);
  return (
    <WorkSection title={t("digests.title")} sub={t("digests.sub")} actions={<Link href="/app/work/teammates">{t("digests.all")}</Link>}>
      <WorkLoader load={load}>
        {(agents) =>
          agents.length === 0 ? (
            <WorkEmpty
              icon="agent"
              title={t("digests.emptyTitle")}
              body={t("digests.emptyBody")}
              action={
                can("agents.create") ? (
                  <WorkLinkButton href="/app/work/teammates/new" kind="primary" icon="plus">
                    {t("digests.startFromKit")}
                  </WorkLinkButton>
                ) : undefined
              }
            />
          ) : (
            <ul className={styles.list}>
              {agents.map((a) => (
                <Digest key={str(a.id)} agent={a} />
              ))}
            </ul>
          )
        }
      </WorkLoader>
    </WorkSection>
  );
}

const STAGES = new Set(["shadow", "supervised", "autonomous", "paused", "draft", "retired"]);

function Digest({ agent }: { agent: Rec }) {
  const t = useTranslations("app.work.home");
  const stats = isPlainObject(agent.stats) ? agent.stats : {};
  const budget = isPlainObject(agent.budget) ? agent.budget : {};
  const last = isPlainObject(agent.lastTask) ? agent.lastTask : null;
  const stage = str(agent.stage);
  const done = num(stats.done);
  const accepted = num(stats.proposalsAccepted);
  const waiting = num(stats.waiting);
  const limit = num(budget.monthlyCents);
  const spent = num(budget.spentCents);
  return (
    <li className={styles.card} data-digest={str(agent.id)}>
      <div className={styles.cardHead}>
        <WorkAvatar name={str(agent.name)} agent size="sm" />
        <span className={styles.rowTitle}>{str(agent.name)}</span>
        {STAGES.has(stage) && <WorkBadge tone={stage === "autonomous" ? "success" : stage === "paused" ? "warning" : "neutral"}>{t(`stage.${stage}`)}</WorkBadge>}
      </div>
      <p className={styles.muted}>{last && str(last.title) ? `${t("activeLine", { task: str(last.title) })} · ${workRelativeTime(last.at)}` : t("noWork")}</p>
      <p className={styles.line}>
        {accepted > 0 ? t("tasksDoneProposals", { count: done, accepted }) : t("tasksDone", { count: done })}
        {waiting > 0 && <> · {t("itemsWaiting", { count: waiting })}</>}
      </p>
      {limit > 0 && (
        <div className={styles.budget}>
          <span className={styles.muted}>{t("budgetLine", { spent: workMoney(spent), budget: workMoney(limit) })}</span>
          <WorkMeter value={spent / limit} label={t("budgetLine", { spent: workMoney(spent), budget: workMoney(limit) })} />
        </div>
      )}
    </li>
  );
}

interface HealthData {
  answers: Rec[];
  /** Verified answers whose review date had passed when they were read. */
  due: number;
  gaps: Rec[];
  conflicts: Rec[];
  requests: Rec[];
}

function Health() {
  const t = useTranslations("app.work.home");
  const { client, toast } = useWork();
  const load = useAsync<HealthData>(
    () =>
      Promise.all([client.work.answers("verified"), client.work.gaps(), client.work.conflicts(), client.work.accessRequests()]).then(([answers, gaps, conflicts, requests]) => ({
        answers: recs(answers),
        due: dueForReview(recs(answers), Date.now()),
        gaps: recs(gaps),
        conflicts: recs(conflicts),
        requests: recs(isPlainObject(requests) ? requests.requests : requests),
      })),
    [client],
  );
  const { busy, run } = useBusy();
  const onError = (message: string) => void toast(message, "error");
  const patch = (key: "gaps" | "requests", id: string, next: Rec) => load.setData((d) => ({ ...d!, [key]: d![key].map((r) => (str(r.id) === id ? { ...r, ...next } : r)) }));
  const decide = (r: Rec, allow: boolean) =>
    run(`access:${str(r.id)}`, async () => {
      const answer = await client.work.decideAccess(str(r.id), allow);
      const request = isPlainObject(answer) && isPlainObject(answer.request) ? answer.request : { status: allow ? "approved" : "denied" };
      patch("requests", str(r.id), request);
    }, onError);
  const draft = (g: Rec) =>
    run(`gap:${str(g.id)}`, async () => {
      const answer = await client.work.draftGap(str(g.id));
      patch("gaps", str(g.id), isPlainObject(answer) && isPlainObject(answer.gap) ? answer.gap : { status: "drafted" });
    }, onError);
  return (
    <WorkSection title={t("health.title")} sub={t("health.sub")}>
      <WorkLoader load={load}>
        {({ answers, due, gaps, conflicts, requests }) => {
          const openGaps = gaps.filter((g) => g.status === "open" || g.status === "drafted");
          const openConflicts = conflicts.filter((c) => c.status === "open");
          return (
            <div className={styles.health}>
              <div className={styles.stats} data-health="">
                <WorkStat label={t("health.verified")} value={answers.filter((a) => a.status === "verified").length} />
                <WorkStat label={t("health.openGaps")} value={gaps.filter((g) => g.status === "open").length} />
                <WorkStat label={t("health.conflicts")} value={openConflicts.length} />
                <WorkStat label={t("health.dueReview")} value={due} />
              </div>
              {requests.length > 0 && (
                <ul className={styles.list}>
                  {requests.map((r) => (
                    <AccessRequest key={str(r.id)} request={r} busy={busy} onDecide={(allow) => void decide(r, allow)} />
                  ))}
                </ul>
              )}
              {openGaps.length > 0 && (
                <>
                  <h3 className={styles.subhead}>{t("gaps.title")}</h3>
                  <ul className={styles.list}>
                    {openGaps.map((g) => (
                      <li key={str(g.id)} className={styles.item} data-gap={str(g.id)}>
                        <span className={styles.rowMain}>
                          <span className={styles.rowTitle}>{str(g.question)}</span>
                          <span className={styles.muted}>{t("gaps.asked", { count: num(g.askCount) })}</span>
                        </span>
                        {g.status === "drafted" ? (
                          <WorkBadge tone="success" icon="check">
                            {t("gaps.drafted")}
                          </WorkBadge>
                        ) : (
                          <WorkButton size="sm" icon="edit" busy={busy === `gap:${str(g.id)}`} disabled={busy !== null} onClick={() => void draft(g)}>
                            {t("gaps.draftIt")}
                          </WorkButton>
                        )}
                      </li>
                    ))}
                  </ul>
                </>
              )}
              {openConflicts.slice(0, 2).map((c) => (
                <p key={str(c.id)} className={styles.conflict} data-conflict={str(c.id)}>
                  <AppIcon name="alert" size={16} />
                  {t("conflictLine", { a: titleOf(c.a), b: titleOf(c.b) })}
                </p>
              ))}
            </div>
          );
        }}
      </WorkLoader>
    </WorkSection>
  );
}

/** Verified answers whose `reviewAt` is past. */
export const dueForReview = (answers: readonly Rec[], now: number): number => answers.filter((a) => a.status === "verified" && Date.parse(str(a.reviewAt)) < now).length;

const titleOf = (v: unknown): string => (isPlainObject(v) ? str(v.title) : str(v));

function AccessRequest({ request, busy, onDecide }: { request: Rec; busy: string | null; onDecide: (allow: boolean) => void }) {
  const t = useTranslations("app.work.home");
  const { who } = useWork();
  const requester = isPlainObject(request.requester) ? request.requester : {};
  const name = who(str(requester.id), str(requester.name));
  const doc = titleOf(request.document) || t("docYouOwn");
  const key = `access:${str(request.id)}`;
  return (
    <li className={styles.item} data-access-request={str(request.id)} data-status={str(request.status)}>
      <WorkAvatar name={name} size="sm" />
      <span className={styles.rowMain}>
        <span className={styles.rowTitle}>{t("accessAsked", { who: name, doc })}</span>
        {str(request.reason) && <span className={styles.muted}>{t("reasonLine", { reason: str(request.reason) })}</span>}
      </span>
      {request.status === "approved" ? (
        <WorkBadge tone="success" icon="check">
          {t("sharedWith", { who: name })}
        </WorkBadge>
      ) : request.status === "denied" ? (
        <WorkBadge>{t("declined")}</WorkBadge>
      ) : (
        <span className={styles.actions}>
          <WorkButton size="sm" kind="primary" busy={busy === key} disabled={busy !== null} onClick={() => onDecide(true)}>
            {t("shareIt")}
          </WorkButton>
          <WorkButton size="sm" kind="ghost" disabled={busy !== null} onClick={() => onDecide(false)}>
            {t("decline")}
          </WorkButton>
        </span>
      )}
    </li>
  );
}
