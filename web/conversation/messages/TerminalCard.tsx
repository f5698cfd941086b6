// A command step as a terminal: where it ran, its approval, a badge with its state or exit code,
// the command after a prompt, and its output folded to three lines.

import { useContext, useState } from "react";
import { useTranslations } from "../../core/i18n";
import type { ApprovalCard, ToolCall } from "../chat-model";
import { formatDuration } from "../helpers";
import { OsIcon, osOf } from "../../kit/icons";
import { IconButton, copyText, cx } from "../../kit";
import { CopyIcon } from "../../kit/glyphs";
import { terminalResult } from "../tools";
import { ToolOutputContext, TranscriptContext, useRowServices } from "./context";
import { useNow } from "../../kit/now";
import { useToolOutput } from "./hooks";
import { MessageIdContext } from "./row-id";
import { COMMAND_FOLD, FoldedText } from "./FoldedText";
import { approvalResult, commandOf, isNotStartedMark, shortFolder, terminalBadge, toolErrorText, type T } from "./steps";
import styles from "./messages.module.css";

const FOLD_LINES = 3;
const FOLDERS_PATH = "/app/settings#this-computer-folders";
const FOLDER_ERROR = /no folder is allowed|outside (of )?the allowed workspaces?/i;

function whereRan(call: ToolCall, chat: { name: string; os: string } | null, t: T): { name: string; os: string } {
  const json = call.result?.json as Record<string, unknown> | undefined;
  const node = call.args?.node ?? json?.node;
  const named = typeof node === "string" ? node : typeof node === "object" && node ? (node as { name?: unknown }).name : null;
  if (call.name === "node_run" || node !== undefined) {
    const name = typeof named === "string" && named !== "" ? named : call.name === "node_run" && chat ? chat.name : t("yourComputer");
    const os = typeof (node as { os?: unknown })?.os === "string" ? (node as { os: string }).os : (chat?.os ?? "");
    return { name, os };
  }
  return { name: t("cloud"), os: "cloud" };
}

export function TerminalCard({ call, card }: { call: ToolCall; card?: ApprovalCard }) {
  const t = useTranslations("app.messages") as T;
  const chat = useContext(ToolOutputContext);
  const waiting = useContext(TranscriptContext);
  const services = useRowServices();
  const messageId = useContext(MessageIdContext);
  const running = call.status === "running";
  const now = useNow(running);
  const [open, setOpen] = useState(false);
  const whole = useToolOutput(call, open);
  const out = terminalResult(call.result ?? null);
  const cmd = commandOf(call);
  const where = whereRan(call, chat, t);
  const badge = terminalBadge(call, card, waiting);
  const cwd = out?.cwd ?? (typeof call.args?.cwd === "string" ? call.args.cwd : null);
  const duration = out?.durationMs ?? (call.startedAt !== null ? Math.max(0, (running ? now : (call.endedAt ?? now)) - call.startedAt) : null);
  const stdout = whole.state === "loaded" ? whole.text : (out?.stdout ?? "");
  const shownOut = isNotStartedMark(stdout) ? "" : stdout;
  const stderr = out?.stderr ?? "";
  const lines = [shownOut, stderr].filter((s) => s !== "").join("\n").split("\n").length;
  const foldable = lines > FOLD_LINES || call.partial === true;
  const approval = !running && card && card.state !== "denied" ? approvalResult(card, t) : null;
  const badgeText =
    badge.kind === "waiting" ? badge.text : badge.kind === "exit" ? t("exit", { code: badge.code }) : t(`badge.${badge.kind}`);
  const tone = badge.kind === "exit" ? (badge.code === 0 ? "good" : "bad") : badge.kind === "denied" ? "bad" : badge.kind === "stopped" ? "muted" : "live";
  const errorText = !shownOut && !stderr && call.status === "failed" && badge.kind !== "stopped" && badge.kind !== "denied" ? toolErrorText(call) : null;

  const copy = async () => {
    let text = stdout;
    if (call.partial && services?.chatId && messageId) text = await services.toolOutput({ sessionId: services.chatId, messageId }).catch(() => stdout);
    const parts = [`$ ${cmd ?? ""}`];
    if (text && !isNotStartedMark(text)) parts.push(text);
    if (stderr) parts.push(stderr);
    void copyText(parts.join("\n"));
  };

  return (
    <div className={styles.terminal} data-testid="terminal-card">
      <div className={styles.termHead}>
        <OsIcon os={where.os === "cloud" ? "cloud" : osOf(where.os)} size={14} />
        <span className={styles.termWhere}>
          {where.name}
          {cwd ? ` · ${shortFolder(cwd)}` : ""}
        </span>
        {approval && <span className={styles.termApproval}>{approval}</span>}
        <span className={styles.badge} data-tone={tone} data-testid="exit-badge">
          {badgeText}
        </span>
        {duration !== null && <span className={styles.muted}>{formatDuration(duration)}</span>}
        <IconButton label={t("copyCommand")} size="sm" onClick={() => void copy()}>
          <CopyIcon size={14} />
        </IconButton>
        {services?.pin && (
          <button type="button" className={styles.linkButton} onClick={() => services.pin?.(call.id)}>
            {t("pin")}
          </button>
        )}
      </div>
      <FoldedText
        text={cmd ?? "…"}
        fold={COMMAND_FOLD}
        className={styles.termCommand}
        before={
          <span className={styles.prompt} aria-hidden="true">
            ${" "}
          </span>
        }
      />
      {(shownOut || stderr || running) && (
        <div className={cx(styles.termOutput, foldable && !open && styles.folded)} data-testid="terminal-output">
          {shownOut && <pre>{shownOut}</pre>}
          {stderr && <pre className={styles.stderr}>{stderr}</pre>}
          {running && call.progress?.message && <pre className={styles.muted}>{call.progress.message}</pre>}
          {running && <span className={styles.caret} aria-hidden="true" />}
        </div>
      )}
      {foldable && (shownOut || stderr) && (
        <div className={styles.termFoot}>
          <button type="button" className={styles.linkButton} aria-expanded={open} onClick={() => setOpen(!open)}>
            {open ? t("hideOutput") : t("showOutput")}
          </button>
          <span className={styles.muted}>
            {whole.state === "loading" ? t("loadingOutput") : whole.state === "failed" ? t("outputFailed") : t("lines", { count: lines })}
          </span>
        </div>
      )}
      {errorText && (
        <div className={styles.termError}>
          {errorText}
          {FOLDER_ERROR.test(errorText) && (
            <button type="button" className={styles.linkButton} onClick={() => services?.navigate(FOLDERS_PATH)}>
              {t("openFolderSettings")}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
