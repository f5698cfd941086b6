// One step's details: what went in and what came out, a terminal's output with its exit code,
// and what can be done with it (copy, see it in the browser replay, pin it as its own section).
// Secret-looking text is masked before it is drawn.

import { useTranslations } from "../../../core/i18n/provider";
import { copyText } from "../../../kit/clipboard";
import { Button } from "../../../kit/Button";
import { LiveGlyph } from "../../../kit/icons/live";
import { ToolIcon } from "../../../kit/icons/tool";
import type { ToolCall } from "../../chat-model/types";
import { isBrowserTool, stepSummary, terminalResult } from "../../tools";
import { maskSnapshot } from "../state";
import { dataUrlLabel, maskSecretLike } from "./logic";
import styles from "./sections.module.css";
import { imageSrc } from "../../../content/markdown/image-src";

/** A value as the details show it: data URLs and long texts shortened, secrets masked. */
function shown(value: unknown): string {
  const walk = (v: unknown): unknown =>
    typeof v === "string" ? dataUrlLabel(v) : Array.isArray(v) ? v.map(walk) : v && typeof v === "object" ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, walk(x)])) : v;
  const text = typeof value === "string" ? dataUrlLabel(value) : JSON.stringify(walk(value), null, 2);
  return maskSecretLike(text ?? "");
}

export function detailsText(raw: ToolCall): string {
  const call = maskSnapshot(raw);
  const parts = [`${call.name}`, shown(call.args ?? {})];
  const result = call.result;
  if (result?.text) parts.push(shown(result.text));
  else if (result?.json !== undefined) parts.push(shown(result.json));
  if (call.error) parts.push(maskSecretLike(call.error));
  return parts.join("\n\n");
}

export interface StepDetailsProps {
  call: ToolCall;
  onShowInBrowser?: () => void;
  onPin?: () => void;
  /** Off where the step's own row already names it. */
  head?: boolean;
}

export function StepDetails({ call: raw, onShowInBrowser, onPin, head = true }: StepDetailsProps) {
  // Typed passwords and card numbers never show, whatever the step.
  const call = maskSnapshot(raw);
  const t = useTranslations("app.dock.step");
  const d = stepSummary(call.name, call.args, call.preview);
  const terminal = terminalResult(call.result);
  const image = imageSrc(call.result?.images[call.result.images.length - 1]);
  return (
    <div className={styles.details} data-step-details={call.id}>
      {head && (
      <div className={styles.detailsHead}>
        <ToolIcon name={d.icon} className={styles.stepIcon} />
        <span className={styles.stepLabel}>{call.status === "running" ? d.running : d.done}</span>
        {d.target && <span className={styles.stepTarget}>{maskSecretLike(d.target)}</span>}
      </div>
      )}
      <h4 className={styles.detailsTitle}>{t("input")}</h4>
      <pre className={styles.code}>{shown(call.args ?? {})}</pre>
      {terminal ? (
        <>
          <h4 className={styles.detailsTitle}>{t("output")}</h4>
          <pre className={styles.code} data-terminal="">
            {maskSecretLike([terminal.stdout, terminal.stderr].filter(Boolean).join("\n"))}
          </pre>
          {terminal.exitCode !== null && <p className={styles.meta}>{t("exit", { code: terminal.exitCode })}</p>}
        </>
      ) : call.result && (call.result.text || call.result.json !== undefined) ? (
        <>
          <h4 className={styles.detailsTitle}>{t("result")}</h4>
          <pre className={styles.code}>{shown(call.result.text ?? call.result.json)}</pre>
        </>
      ) : null}
      {call.error && <p className={styles.error}>{maskSecretLike(call.error)}</p>}
      {image && <img className={styles.stepImage} src={image} alt="" />}
      <div className={styles.actions}>
        <Button size="sm" variant="quiet" onClick={() => void copyText(detailsText(call))}>
          <LiveGlyph name="copy" /> {t("copy")}
        </Button>
        {onShowInBrowser && isBrowserTool(call.name) && (
          <Button size="sm" variant="quiet" onClick={onShowInBrowser}>
            <LiveGlyph name="globe" /> {t("openBrowser")}
          </Button>
        )}
        {onPin && (
          <Button size="sm" variant="quiet" onClick={onPin} data-pin-step={call.id}>
            <LiveGlyph name="pin" /> {t("pin")}
          </Button>
        )}
      </div>
    </div>
  );
}
