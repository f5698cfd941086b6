// The diff of a changed file from the Git panel, staged or not: one file at a time with the
// others a key away, hunks staged, unstaged or reverted on their own, and review comments on
// lines for the next message.

import { useEffect, useMemo, useState, type KeyboardEvent } from "react";
import { DiffView, hunkPatch, parseDiff, type DiffFile, type DiffLine, type DiffMode } from "../content/diff";
import { useTranslations } from "../core/i18n/provider";
import { Button, IconButton } from "../kit/Button";
import { Segmented, TextArea } from "../kit/controls";
import { Notice } from "../kit/states";
import { addReviewComment, removeReviewComment, useReviewComments } from "./comments";
import { useFactory } from "./FactoryProvider";
import { LossDialog, type LossRequest } from "./LossDialog";
import type { GitStatus } from "./model";
import { useRunner } from "./useRunner";
import styles from "./code.module.css";

export interface DiffPaneProps {
  repoId: string;
  file: string;
  staged: boolean;
  status: GitStatus | null;
  /** Changes with every new status, so the diff is read again. */
  version: number;
  onStatus: (s: GitStatus) => void;
  onOpen: (file: string, staged: boolean) => void;
  onClose: () => void;
}

/** Whether a hunk's text is the file's own: no replacement character stands for bytes that were not UTF-8. */
const exactHunk = (f: DiffFile, hunk: number) => !f.head.some((l) => l.includes("\uFFFD")) && !f.hunks[hunk]!.lines.some((l) => l.text.includes("\uFFFD"));

const typing = (el: EventTarget | null) => el instanceof HTMLElement && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));

export function DiffPane({ repoId, file, staged, status, version, onStatus, onOpen, onClose }: DiffPaneProps) {
  const t = useTranslations("app.code.diff");
  const { git } = useFactory();
  // The user's stage, unstage and revert disable the buttons while they run; loading the diff again
  // (after a refresh, say) does not, or a click landing meanwhile would go nowhere.
  const { run, busy } = useRunner();
  const { run: load } = useRunner();
  const [diff, setDiff] = useState<{ text: string; truncated: boolean } | null>(null);
  const [mode, setMode] = useState<DiffMode>("unified");
  const [draft, setDraft] = useState<{ path: string; line: number; side: "old" | "new"; text: string } | null>(null);
  const [loss, setLoss] = useState<LossRequest | null>(null);
  const comments = useReviewComments();

  const files = (status?.files ?? []).filter((f) => (staged ? f.staged : f.unstaged));
  const at = files.findIndex((f) => f.path === file);
  const totals = files.reduce((s, f) => ({ add: s.add + f.additions, del: s.del + f.deletions }), { add: 0, del: 0 });

  useEffect(() => {
    let live = true;
    load("diff", () => git.diff(repoId, staged, file)).then((d) => live && setDiff(d ?? { text: "", truncated: false }));
    return () => {
      live = false;
    };
  }, [git, repoId, staged, file, load, version]);

  const parsed = useMemo(() => (diff?.truncated ? parseDiff(diff.text) : []), [diff]);
  const lastFile = parsed[parsed.length - 1];
  const after = (s: GitStatus | undefined) => {
    if (s) onStatus(s);
  };
  const step = (by: number) => {
    if (files.length === 0) return;
    const next = files[(Math.max(at, 0) + by + files.length) % files.length]!;
    onOpen(next.path, staged);
  };
  const onKey = (e: KeyboardEvent) => {
    if (typing(e.target) || e.ctrlKey || e.metaKey || e.altKey) return;
    const k = e.key.toLowerCase();
    if (k === "s") setMode((m) => (m === "unified" ? "split" : "unified"));
    else if (k === "n") step(1);
    else if (k === "p") step(-1);
    else return;
    e.preventDefault();
  };

  const wholeFile = async () => after(await run(staged ? "unstage" : "stage", () => (staged ? git.unstage(repoId, [file]) : git.stage(repoId, [file]))));
  const hunkActions = (f: DiffFile, hunk: number) => {
    const patch = () => hunkPatch(f, hunk);
    const cut = diff?.truncated === true && f.path === lastFile?.path && hunk === f.hunks.length - 1;
    // A hunk that cannot be written back byte for byte: its file is not UTF-8 (the bridge sent
    // replacement characters), or the diff was cut inside it. Git would refuse its patch; the
    // whole file can still go.
    if (cut || !exactHunk(f, hunk))
      return (
        <>
          <span className={styles.muted} data-hunk-note={cut ? "cut" : "not-utf8"}>
            {cut ? t("hunkCut") : t("hunkNotText")}
          </span>
          <button type="button" className={styles.hunkButton} data-hunk-action="whole-file" disabled={busy} onClick={() => void wholeFile()}>
            {staged ? t("unstageFile") : t("stageFile")}
          </button>
        </>
      );
    return (
      <>
        <button type="button" className={styles.hunkButton} data-hunk-action={staged ? "unstage" : "stage"} disabled={busy}
          onClick={async () => after(await run("hunk", () => git.apply(repoId, patch(), { cached: true, reverse: staged })))}>
          {staged ? t("unstageHunk") : t("stageHunk")}
        </button>
        {!staged && (
          <button type="button" className={styles.hunkButton} data-hunk-action="revert" disabled={busy}
            onClick={() =>
              setLoss({
                title: t("revertTitle"),
                items: [t("revertLoses", { path: f.path })],
                confirmLabel: t("revertHunk"),
                run: async () => after(await run("hunk", () => git.apply(repoId, patch(), { reverse: true }))),
              })
            }>
            {t("revertHunk")}
          </button>
        )}
      </>
    );
  };

  const onLineNumber = (f: DiffFile, line: DiffLine, side: "old" | "new") => {
    const no = side === "old" ? line.oldNo : line.newNo;
    if (no !== null) setDraft({ path: f.path, line: no, side, text: "" });
  };
  const addComment = () => {
    if (!draft || !draft.text.trim()) return;
    addReviewComment({ path: draft.path, line: draft.line, side: draft.side, text: draft.text });
    setDraft(null);
  };

  return (
    <section className={styles.diffPane} aria-label={file} onKeyDown={onKey} data-diff-pane data-staged={staged}>
      <header className={styles.diffHead}>
        <span className={styles.badge}>{staged ? t("stagedView") : t("unstagedView")}</span>
        <span className={styles.summary} data-diff-summary>
          {t("summary", { files: files.length, add: totals.add, del: totals.del })}
        </span>
        <Segmented<DiffMode> label={t("view")} value={mode} onChange={setMode} options={[{ value: "unified", label: t("unified") }, { value: "split", label: t("split") }]} />
        <IconButton size="sm" label={t("prev")} onClick={() => step(-1)} disabled={files.length < 2}>
          ‹
        </IconButton>
        <IconButton size="sm" label={t("next")} onClick={() => step(1)} disabled={files.length < 2}>
          ›
        </IconButton>
        <Button size="sm" disabled={busy} onClick={() => void wholeFile()} data-file-action={staged ? "unstage" : "stage"}>
          {staged ? t("unstageFile") : t("stageFile")}
        </Button>
        <IconButton size="sm" label={t("close")} onClick={onClose}>
          ×
        </IconButton>
      </header>
      {draft && (
        <div className={styles.commentForm} data-comment-form>
          <span className={styles.muted}>{t("commentOn", { path: draft.path, line: draft.line })}</span>
          <TextArea
            autoFocus
            rows={2}
            value={draft.text}
            placeholder={t("commentPrompt")}
            aria-label={t("commentPrompt")}
            onChange={(e) => setDraft({ ...draft, text: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
                e.preventDefault();
                addComment();
              } else if (e.key === "Escape") setDraft(null);
            }}
          />
          <Button size="sm" variant="primary" disabled={!draft.text.trim()} onClick={addComment}>
            {t("addToMessage")}
          </Button>
        </div>
      )}
      {comments.length > 0 && (
        <ul className={styles.chips} aria-label={t("comments")} data-comments>
          {comments.map((c) => (
            <li key={c.id} className={styles.chip}>
              <span>
                {c.path}:{c.line} — {c.text}
              </span>
              <button type="button" className={styles.chipX} aria-label={t("removeComment")} onClick={() => removeReviewComment(c.id)}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      {diff?.truncated && (
        <Notice tone="warning">
          <span data-diff-cut>{t("cut")}</span>
        </Notice>
      )}
      {diff !== null && <DiffView text={diff.text} mode={mode} hunkActions={hunkActions} onLineNumber={onLineNumber} className={styles.diffView} />}
      <LossDialog request={loss} onClose={() => setLoss(null)} />
    </section>
  );
}
