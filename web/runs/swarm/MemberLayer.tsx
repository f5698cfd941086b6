// One helper's own chat, over the chat's rows: where it sits in the team, what it was asked, what
// it wrote and did, the notes the user sent it, and the approvals of the other helpers pinned on
// top. The composer below writes to this helper while the layer is open.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { AmbrelClient } from "../../core/client";
import { useTranslations } from "../../core/i18n";
import { isTerminal, type HelperApproval, type Run, type SwarmState } from "../../core/schemas/swarm";
import type { TranscriptRow } from "../../core/schemas/swarm-transcript";
import { Button, IconButton } from "../../kit";
import { ContextRing, useContextMeter } from "../../conversation";
import { AppIcon } from "../../kit/icons/app";
import { LiveHelperApproval } from "../approval/helper/HelperApprovalCard";
import type { AnswerResult } from "../approval/helper/helper";
import { MemberTranscript, TRANSCRIPT_GONE } from "../state/member";
import { activityText } from "./labels";
import type { SwarmTree, TreeNode } from "./tree";
import { breadcrumb, useCrumbFold } from "./crumbs";
import { useNarrow } from "./TeamDock";
import { useRevealCount } from "./reveal";
import { useLingering } from "./linger";
import { revealParts, splitAtSteers, SteerMarks } from "./steers";
import styles from "./ChatHelpers.module.css";

export interface MemberLayerProps {
  client: AmbrelClient;
  state: SwarmState;
  tree: SwarmTree;
  node: TreeNode;
  onUp(): void;
  onClose(): void;
  onOpen(key: string): void;
  /** "More need you": the layer closes and the chat shows the first open ask. */
  onAll(): void;
  answerApproval(a: HelperApproval, choice: string, reason: string | null): Promise<AnswerResult>;
  /** Stops this helper (its team goes on). */
  onStop(): void;
}

/** The text of a transcript row's content (text, or a list of text parts). */
function textOf(content: unknown): string {
  if (typeof content === "string") return content;
  if (Array.isArray(content)) return content.map((p) => (p && typeof p === "object" && typeof (p as { text?: unknown }).text === "string" ? (p as { text: string }).text : "")).join("");
  return "";
}

/** The task as the helper got it: after "YOUR TASK:" in a run's context block, product markers removed. */
export function taskText(text: string): string {
  const body = /^\s*RUN CONTEXT/.test(text) && text.includes("YOUR TASK:") ? text.slice(text.indexOf("YOUR TASK:") + "YOUR TASK:".length) : text;
  return body.replace(/\[[A-Z][A-Z_ ]{2,}\]/g, "").trim();
}

function useTranscript(client: AmbrelClient, node: TreeNode, liveText: string, working: boolean): MemberTranscript {
  const runId = node.runId ?? "";
  const memberId = node.memberId ?? "";
  const reader = useMemo(() => new MemberTranscript(client, (run, member, o) => client.swarm.transcript(run, member, o), runId, memberId), [client, runId, memberId]);
  useEffect(() => {
    reader.start();
    return () => reader.close();
  }, [reader]);
  // Streamed text that just changed already shows what a re-read would.
  useEffect(() => reader.setActivity({ working, liveTextAt: liveText ? Date.now() : null }), [reader, working, liveText]);
  return reader;
}

/** Within this of the bottom, the helper's chat keeps following its newest words. */
const FOLLOW_SLACK_PX = 48;

/** A page hidden this long is no longer looked at (a quick switch away does not count). */
const HIDDEN_GRACE_MS = 10_000;

function usePageSeen(): boolean {
  const [seen, setSeen] = useState(true);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const changed = () => {
      clearTimeout(timer);
      if (document.visibilityState === "hidden") timer = setTimeout(() => setSeen(false), HIDDEN_GRACE_MS);
      else setSeen(true);
    };
    document.addEventListener("visibilitychange", changed);
    return () => {
      document.removeEventListener("visibilitychange", changed);
      clearTimeout(timer);
    };
  }, []);
  return seen;
}

export function MemberLayer({ client, state, tree, node, onUp, onClose, onOpen, onAll, answerApproval, onStop }: MemberLayerProps) {
  const t = useTranslations("app.swarm");
  const run = node.runId ? state.runs[node.runId] : undefined;
  const member = run && node.memberId ? run.members[node.memberId] : undefined;
  const active = !isTerminal(node.status);
  const working = active && node.status !== "waiting";
  const liveText = member?.liveText ?? "";
  const reader = useTranscript(client, node, liveText, working);
  const revealed = useRevealCount(liveText, working);
  const view = useSyncExternalStore(reader.subscribe, reader.getView);
  // How full the helper's own context is, read again as it takes steps and when it ends.
  const meter = useContextMeter(client, member?.sessionId ?? null, (member?.toolCount ?? 0) + (active ? 0 : 1));
  // The layer is drawn anew for each helper (keyed by it), so these are this helper's notes.
  const [marks] = useState(() => new SteerMarks());

  // Watched while open, looked at and at work, so the instance keeps its screen fresh.
  const seen = usePageSeen();
  useEffect(() => {
    if (!active || !seen || !node.runId || !node.memberId) return;
    return client.swarm.watchLoop(node.runId, node.memberId);
  }, [client, active, seen, node.runId, node.memberId]);

  const crumbLine = useRef<HTMLElement>(null);
  // The helper's chat follows its newest words, as the chat does, until the user scrolls up.
  const body = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const onBodyScroll = () => {
    const el = body.current;
    if (el) following.current = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_SLACK_PX;
  };
  useLayoutEffect(() => {
    const el = body.current;
    if (el && following.current && el.scrollHeight > el.clientHeight) el.scrollTop = el.scrollHeight;
  });
  const fold = useCrumbFold(crumbLine, tree, node);

  const [task, ...rest] = view.rows;
  const parent = node.parentKey ? tree.nodes[node.parentKey] : undefined;
  const steers = (run?.messages ?? []).filter((m) => m.kind === "steer" && m.to_id === node.memberId);
  // Notes sent while the helper was writing sit in its text where they were sent.
  const { parts, placed } = splitAtSteers(
    liveText,
    marks.note(
      // A note just sent from here shows as a local echo first: that is when it was sent.
      steers.filter((m) => m.id < 0).map((m) => m.body.trim()),
      steers.map((m) => m.body.trim()),
      liveText,
    ),
  );
  const recorded = new Set(rest.filter((r) => r.role === "user").map((r) => textOf(r.content).trim()));
  const pending = steers.filter((m) => !recorded.has(m.body.trim()) && !placed.has(m.body.trim()));

  return (
    <section className={styles.layer} aria-label={node.name} data-member-layer={node.key}>
      <header className={styles.layerHead}>
        <nav ref={crumbLine} className={styles.crumbs} aria-label={t("path")}>
          {breadcrumb(tree, node, fold).map((c, i) => (
            <span key={`${c.key}-${i}`} className={styles.crumb} title={c.title}>
              {i > 0 && <span className={styles.sep} aria-hidden="true" data-crumb-sep="">›</span>}
              {c.key && c.key !== node.key && c.key !== tree.root.key ? (
                <button type="button" className={styles.crumbLink} onClick={() => onOpen(c.key)}>
                  {c.name}
                </button>
              ) : (
                <span>{c.key === tree.root.key ? t("root") : c.name}</span>
              )}
            </span>
          ))}
        </nav>
        {meter && <ContextRing meter={meter} className={styles.layerMeter} />}
        {active && (
          <Button size="sm" variant="plain" onClick={onStop} data-stop-helper="">
            {t("stopHelper")}
          </Button>
        )}
        <Button size="sm" variant="quiet" onClick={onUp} data-layer-up="">
          {t("up")}
        </Button>
        <IconButton label={t("close")} onClick={onClose} data-layer-close="">
          <AppIcon name="x" size={16} />
        </IconButton>
      </header>
      <PinnedAsks state={state} focus={node} onAll={onAll} answerApproval={answerApproval} />
      <div ref={body} className={styles.layerBody} onScroll={onBodyScroll}>
        <p className={styles.layerStatus} data-member-status={node.status}>
          {t(`status.${node.status}`)}
          {node.activity ? ` · ${activityText(node, t)}` : ""}
        </p>
        {view.error && <p className={styles.layerError}>{t(view.error === TRANSCRIPT_GONE ? "gone" : "loadFailed")}</p>}
        {task && (
          <div className={styles.task} data-task="">
            <p className={styles.asker}>{t("taskFrom", { name: parent && parent.key !== tree.root.key ? parent.name : t("root") })}</p>
            <p className={styles.body}>{taskText(textOf(task.content))}</p>
          </div>
        )}
        {rest.map((r: TranscriptRow) => {
          const text = textOf(r.content).trim();
          if (!text || (r.role === "user" && placed.has(text))) return null;
          return (
            <p key={String(r.id)} className={r.role === "user" ? styles.note : styles.said} data-row-role={r.role}>
              {text}
            </p>
          );
        })}
        {pending.map((m) => (
          <p key={m.id} className={styles.note} data-pending="">
            {m.body}
          </p>
        ))}
        {revealParts(parts, revealed).map((p, i) =>
          p.kind === "text" ? (
            <p key={i} className={styles.said} data-live="">
              {p.text}
            </p>
          ) : (
            <p key={i} className={styles.note} data-steer-in-text="">
              {p.body}
            </p>
          ),
        )}
      </div>
    </section>
  );
}

const pinKey = (x: { a: HelperApproval; runId: string }) => `${x.runId}:${x.a.request_id}`;

/** Other helpers' approvals, pinned on top of the layer: two (one on a narrow screen), the rest counted. */
function PinnedAsks({ state, focus, onAll, answerApproval }: { state: SwarmState; focus: TreeNode; onAll(): void; answerApproval: MemberLayerProps["answerApproval"] }) {
  const t = useTranslations("app.swarm");
  const narrow = useNarrow();
  const listed = Object.values(state.runs).flatMap((r) => r.approvals.filter((a) => !(r.id === focus.runId && a.member_id === focus.memberId)).map((a) => ({ a, runId: r.id })));
  // One answered stays a moment with what came of it; its run is read as it is now.
  const others = useLingering(listed, pinKey)
    .map(({ a, runId }) => ({ a, r: state.runs[runId] }))
    .filter((x): x is { a: HelperApproval; r: Run } => x.r !== undefined);
  if (others.length === 0) return null;
  const room = narrow ? 1 : 2;
  const shown = others.slice(0, room);
  const more = others.slice(room).filter(({ a, r }) => r.approvals.some((x) => x.request_id === a.request_id)).length;
  return (
    <div className={styles.pinned} data-pinned-asks="">
      {shown.map(({ a, r }) => (
        <LiveHelperApproval key={a.request_id} approval={a} run={r} compact onAnswer={answerApproval} />
      ))}
      {more > 0 && (
        <Button size="sm" variant="quiet" onClick={onAll} data-pinned-more="">
          {t("moreNeedYou", { count: more })}
        </Button>
      )}
    </div>
  );
}
