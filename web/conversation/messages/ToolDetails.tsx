// A step opened: what it did, chosen by its kind, with the images it returned and its error.

import { useTranslations } from "../../core/i18n";
import type { ToolCall } from "../chat-model";
import { browserFrames, describeToolCall, host, parseBrowserTool, stripConnectorPrefix, terminalResult, webSearchResults } from "../tools";
import { ToolImage } from "../tools/ToolImage";
import { lookupTable } from "../../core/guards";
import { inertLink } from "../../kit";
import { useToolOutput } from "./hooks";
import { COMMAND_FOLD, FoldedText, type Fold } from "./FoldedText";
import { TimeCardsSlot } from "./placeholders";
import { rowSlots } from "./slots";
import { toolErrorText, type T } from "./steps";
import styles from "./messages.module.css";

// The personal agents' own tools (not the helpers' agent steps): their results draw as time cards.
const AGENT_TOOL = /^agent_(?!manage$)[a-z_]+$/;

const DETAIL_FOLD: Fold = { lines: 14, chars: 4_000 };
const TEXT_MAX = 20_000;
const DATA_URL_MAX = 120;

/** JSON indented by two, long data URLs shortened, the whole cut at 20,000 characters. */
export function detailText(value: unknown): string {
  let text: string;
  if (typeof value === "string") text = value;
  else {
    try {
      text = JSON.stringify(
        value,
        (_k, v: unknown) =>
          typeof v === "string" && v.startsWith("data:") && v.length > DATA_URL_MAX ? `${v.slice(0, 40)}… (${Math.round((v.length * 3) / 4 / 1024)} KB)` : v,
        2,
      );
    } catch {
      text = String(value);
    }
  }
  return text.length > TEXT_MAX ? `${text.slice(0, TEXT_MAX)}\n…` : text;
}

/** Output or arguments folded to their first lines (and characters), with "Show all". */
function Folded({ text }: { text: string }) {
  const t = useTranslations("app.messages") as T;
  const lines = lineCount(text);
  return (
    <div>
      <FoldedText text={text} fold={DETAIL_FOLD} className={styles.detailPre} count={lines > 1 ? t("lineCount", { count: lines }) : undefined} />
    </div>
  );
}

function lineCount(text: string): number {
  let n = 1;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

function TerminalDetails({ call }: { call: ToolCall }) {
  const t = useTranslations("app.messages") as T;
  const whole = useToolOutput(call);
  const out = terminalResult(call.result ?? null);
  const text = whole.state === "loaded" ? whole.text : [out?.stdout, out?.stderr].filter(Boolean).join("\n");
  const cmd = typeof call.args?.command === "string" ? call.args.command : typeof call.args?.code === "string" ? call.args.code : (call.preview ?? "");
  return (
    <>
      <div className={styles.detailLabel}>{call.args?.node || call.name === "node_run" ? t("yourComputer") : t("quarnComputer")}</div>
      <FoldedText text={cmd} fold={COMMAND_FOLD} className={styles.detailPre} />
      {whole.state === "loading" && <div className={styles.muted}>{t("loadingOutput")}</div>}
      {whole.state === "failed" && <div className={styles.muted}>{t("outputFailed")}</div>}
      {text ? <Folded text={text} /> : call.status !== "running" && <div className={styles.muted}>{t("noOutput")}</div>}
      {typeof out?.exitCode === "number" && out.exitCode !== 0 && <span className={styles.badge} data-tone="bad">{t("exit", { code: out.exitCode })}</span>}
    </>
  );
}

function SearchDetails({ call }: { call: ToolCall }) {
  const t = useTranslations("app.messages") as T;
  if (call.status === "running") return <div className={styles.muted}>{t("searching")}</div>;
  const hits = webSearchResults(call.result ?? null);
  if (!hits.length) return <GenericDetails call={call} />;
  return (
    <ul className={styles.hits}>
      {hits.map((h) => {
        // Addresses come from the web: only safe ones become links, and none that would act in the app.
        const href = inertLink(h.url);
        return (
          <li key={h.url}>
            {href ? (
              <a href={href} target="_blank" rel="noreferrer noopener">
                {h.title}
              </a>
            ) : (
              h.title
            )}
            {h.snippet && <p>{h.snippet}</p>}
          </li>
        );
      })}
    </ul>
  );
}

const ACTIONS: Readonly<Record<string, string>> = lookupTable({ click: "clicked", type: "typedInto", select: "choseIn", press: "pressed", scroll: "scrolled" });

function BrowserDetails({ call, calls }: { call: ToolCall; calls: readonly ToolCall[] }) {
  const t = useTranslations("app.messages") as T;
  const frame = browserFrames(calls).find((f) => f.callId === (call.callId ?? call.id));
  const step = parseBrowserTool(call.name, call.args);
  const action = step ? ACTIONS[step.kind] : undefined;
  // The address is the agent's: it may be no URL at all, which shows as its cut text.
  const page = frame?.title ?? (frame?.url ? host(frame.url) : null);
  return (
    <>
      {page && (
        <div className={styles.detailLabel} data-step-page="">
          {page}
        </div>
      )}
      {action && (
        <div>
          {t(`browser.${action}`)} {frame?.target ?? ""}
        </div>
      )}
      {frame?.image && (
        <ToolImage className={styles.shot} image={frame.image} alt={frame.title ? t("screenshotOf", { title: frame.title }) : t("screenshotOfPage")} />
      )}
    </>
  );
}

function GenericDetails({ call }: { call: ToolCall }) {
  const t = useTranslations("app.messages") as T;
  const result = call.result?.json ?? call.result?.text;
  return (
    <>
      <div className={styles.detailLabel}>{t("input")}</div>
      <Folded text={detailText(call.args ?? {})} />
      <div className={styles.detailLabel}>{t("resultHead")}</div>
      {call.status === "running" ? (
        <div className={styles.muted}>{t("working")}</div>
      ) : result === undefined ? (
        <div className={styles.muted}>{t("noDetails")}</div>
      ) : (
        <Folded text={detailText(result)} />
      )}
    </>
  );
}

/** The details of one step; `calls` are the turn's calls (for the browser's pages). */
export function ToolDetails({ call, calls = [call] }: { call: ToolCall; calls?: readonly ToolCall[] }) {
  const t = useTranslations("app.messages") as T;
  const d = describeToolCall(call.name, call.args, call.preview);
  const computerUse = call.name.endsWith("computer_use");
  // A screen the step names by a path on the instance comes from the files; the newest while a run goes.
  const screens = rowSlots().useComputerScreens(calls, calls.some((c) => c.status === "running"));
  let body;
  if (computerUse) {
    const image = call.result?.images[0] ?? screens.get(call.callId ?? call.id)?.url;
    body = image ? <ToolImage className={styles.shot} image={image} alt={t("screenAfter")} /> : <GenericDetails call={call} />;
  } else if (d.category === "browser") body = <BrowserDetails call={call} calls={calls} />;
  else if (d.category === "terminal" || d.category === "code") body = <TerminalDetails call={call} />;
  else if (d.category === "search") body = <SearchDetails call={call} />;
  else if (d.category === "calendar" || d.category === "todo" || d.category === "automation" || AGENT_TOOL.test(stripConnectorPrefix(call.name))) body = <TimeCardsSlot call={call} fallback={<GenericDetails call={call} />} />;
  else body = <GenericDetails call={call} />;
  const images = d.category === "browser" || (computerUse && call.result?.images.length) ? [] : (call.result?.images ?? []);
  const error = call.status === "failed" ? toolErrorText(call) : null;
  return (
    <div className={styles.details} data-testid="tool-details">
      {body}
      {images.map((src, i) => (
        <ToolImage key={i} className={styles.shot} image={src} alt="" />
      ))}
      {error && <div className={styles.termError}>{error}</div>}
    </div>
  );
}
