// The browser replay: the turns in which the agent used a browser, and for the focused one its
// steps one at a time: the page's picture, a pointer where the step acted and typed text as it
// was typed (secrets masked). "Play" steps through on its own.

import { useEffect, useMemo, useState } from "react";
import { useTranslations } from "../../../core/i18n/provider";
import { IconButton } from "../../../kit/Button";
import { cx } from "../../../kit/cx";
import { LiveGlyph } from "../../../kit/icons/live";
import { stepSummary } from "../../tools";
import { useDock, useWorkspace } from "../provider";
import type { DockSectionProps } from "../SidePanel";
import { browserActions, clampIndex, focusedTurn, STEP_MS, TYPE_START_MS, turnFrames, typedShown, typingDelay, urlHost } from "./logic";
import { ToolImage } from "../../tools/ToolImage";
import styles from "./sections.module.css";

const reducedMotion = () => typeof matchMedia !== "undefined" && matchMedia("(prefers-reduced-motion: reduce)").matches;

/** The typed text appearing letter by letter, after a short pause. */
function useTyped(text: string): string {
  const [shown, setShown] = useState(0);
  const [was, setWas] = useState(text);
  if (was !== text) {
    setWas(text);
    setShown(0);
  }
  useEffect(() => {
    if (!text) return;
    if (reducedMotion()) {
      setShown(text.length);
      return;
    }
    let n = 0;
    let timer = setTimeout(function tick() {
      n++;
      setShown(n);
      if (n < text.length) timer = setTimeout(tick, typingDelay(text.length));
    }, TYPE_START_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return [...text].slice(0, shown).join("");
}

export function BrowserSection(_props: DockSectionProps) {
  const t = useTranslations("app.dock.replay");
  const dock = useDock();
  const { focusTick } = useWorkspace();
  const turns = useMemo(() => turnFrames(dock.feed.messages, dock.feed.runs), [dock.feed.messages, dock.feed.runs]);
  const [chosenTurn, setChosenTurn] = useState<string | null>(null);
  const [step, setStep] = useState<number | null>(null);
  const [playing, setPlaying] = useState(false);
  const turn = focusedTurn(turns, dock.focusedCallId, chosenTurn);
  const frames = useMemo(() => turn?.frames ?? [], [turn]);
  const points = useMemo(() => browserActions(frames), [frames]);

  // A call focused from the chat shows its step.
  const focused = dock.focusedCallId;
  const [seen, setSeen] = useState({ focused: null as string | null, tick: -1 });
  if (seen.focused !== focused || seen.tick !== focusTick) {
    setSeen({ focused, tick: focusTick });
    const at = focused && turn ? turn.frames.findIndex((f) => f.callId === focused) : -1;
    if (at >= 0) setStep(at);
  }

  // While the turn streams and no step was chosen, the newest frame shows.
  const index = clampIndex(step ?? frames.length - 1, frames.length);

  // Playing stops by itself at the last step.
  const running = playing && index < frames.length - 1;
  if (playing && !running) setPlaying(false);
  useEffect(() => {
    if (!running) return;
    const timer = setTimeout(() => setStep(index + 1), STEP_MS);
    return () => clearTimeout(timer);
  }, [running, index]);

  const frame = frames[index] ?? null;
  const typed = useTyped(frame && frame.action.kind === "type" ? typedShown(frame) : "");
  if (!turn || !frame) return <p className={styles.note}>{t("none")}</p>;
  const point = points[index]!;
  const call = dock.feed.messages.find((m) => m.id === turn.id)?.tools.find((c) => c.id === frame.callId);
  const d = call ? stepSummary(call.name, call.args, call.preview) : null;
  const image = frame.image ? (frame.image.startsWith("data:") || frame.image.startsWith("http") ? frame.image : `data:image/png;base64,${frame.image}`) : null;
  return (
    <div className={styles.replay} data-replay={turn.id}>
      {turns.length > 1 && (
        <ul className={styles.turnList}>
          {turns.map((x) => (
            <li key={x.id}>
              <button
                type="button"
                className={cx(styles.turnPick, x.id === turn.id && styles.filterOn)}
                aria-pressed={x.id === turn.id}
                data-turn={x.index}
                onClick={() => {
                  setChosenTurn(x.id);
                  setStep(null);
                  setPlaying(false);
                }}
              >
                {t("turn", { index: x.index })}
                <span className={styles.meta}> {t("steps", { name: x.prompt.slice(0, 40), count: x.frames.length })}{x.streaming ? t("live") : ""}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <figure className={styles.stage} data-step-index={index}>
        {image ? <ToolImage image={image} alt={frame.url ? t("screenshot", { host: urlHost(frame.url) }) : ""} /> : <div className={styles.noPicture}><LiveGlyph name="globe" /></div>}
        <span className={styles.pointer} style={{ left: `${point.x * 100}%`, top: `${point.y * 100}%` /* physical: a point on the page's screenshot */ }} data-pointer={`${point.x.toFixed(3)},${point.y.toFixed(3)}`} aria-hidden="true" />
        {typed && (
          <span className={styles.typed} style={{ left: `${point.x * 100}%`, top: `${point.y * 100}%` /* physical: a point on the page's screenshot */ }} data-typed="">
            {typed}
          </span>
        )}
        <figcaption className={styles.caption}>
          <span className={styles.stepLabel}>{[d?.done, d?.target ?? frame.target].filter(Boolean).join(" ")}</span>
          {frame.url && <span className={styles.meta}>{urlHost(frame.url)}</span>}
        </figcaption>
      </figure>
      <div className={styles.controls}>
        <IconButton size="sm" label={t("previous")} disabled={index === 0} onClick={() => (setPlaying(false), setStep(index - 1))}>
          <LiveGlyph name="step-back" />
        </IconButton>
        {running ? (
          <IconButton size="sm" label={t("pause")} onClick={() => setPlaying(false)}>
            <LiveGlyph name="pause" />
          </IconButton>
        ) : index >= frames.length - 1 && frames.length > 1 ? (
          <IconButton
            size="sm"
            label={t("replay")}
            onClick={() => {
              setStep(0);
              setPlaying(true);
            }}
            data-replay-start=""
          >
            <LiveGlyph name="replay" />
          </IconButton>
        ) : (
          <IconButton size="sm" label={t("play")} disabled={frames.length < 2} onClick={() => (setStep(index), setPlaying(true))}>
            <LiveGlyph name="play" />
          </IconButton>
        )}
        <IconButton size="sm" label={t("next")} disabled={index >= frames.length - 1} onClick={() => (setPlaying(false), setStep(index + 1))} data-replay-next="">
          <LiveGlyph name="step-fwd" />
        </IconButton>
        <span className={styles.meta} data-step-of="">
          {t("stepOf", { index: index + 1, total: frames.length })}
        </span>
      </div>
    </div>
  );
}
