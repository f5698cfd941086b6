// The gate over pages that need the cloud instance: a full-screen status while it is not
// running (in line, being created, waking, failed, and the short "ready" moment), nothing on
// pages that do not need it, and the chat page left usable while it wakes ("inline").

import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import type { AmbrelClient } from "../../core/client/client";
import { getHost } from "../../core/host/current";
import { useTranslations } from "../../core/i18n/provider";
import { Mascot, type MascotPoseName, type MascotState } from "../../kit/mascot/Mascot";
import { usePathname } from "../../core/router/router";
import { useApp } from "../../core/session/context";
import type { InstanceRecord } from "../../core/session/instance";
import { AppIcon } from "../../kit/icons/app";
import { Button } from "../../kit/Button";
import { cx } from "../../kit/cx";
import { Spinner } from "../../kit/states";
import { prefersReducedMotion } from "../../kit/motion";
import { useNotifySetup } from "../notify/setup";
import { CREATING_STEPS, creatingStep, gateMode, gatePhase, isFirstWake, queueAhead, queueEstimate, READY_MS, type GateMode, type GatePhase } from "./logic";
import styles from "./gate.module.css";

/** The creating steps' clock ticks this often. */
export const STEP_TICK_MS = 500;

export interface GateState {
  mode: GateMode;
}

const GateContext = createContext<GateState>({ mode: "none" });

/** The gate's mode for the page inside it: "inline" tells the chat page the instance still wakes. */
export const useGate = (): GateState => useContext(GateContext);

/** The gate's mode for the current path, for the frame around it. */
export function useGateMode(): GateMode {
  const app = useApp();
  return gateMode(usePathname(), app.instance);
}

/** What the chat page shows while, inline, it waits for the instance: the history or an upload. */
export function GateWaitingNote({ kind, className }: { kind: "history" | "upload"; className?: string }) {
  const t = useTranslations("app.gate.inline");
  return (
    <span className={cx(styles.waitingNote, className)} role="status" data-gate-waiting={kind}>
      <Spinner />
      {t(kind)}
    </span>
  );
}

interface Tracked {
  status: string | null;
  mode: GateMode;
  phase: GatePhase | null;
}

export interface GateView {
  mode: GateMode;
  /** The full-screen status to show, or null for the page. */
  phase: GatePhase | null;
  /** The creating steps: counting in the current status, all done (the ready moment), or none. */
  steps: "counting" | "done" | null;
}

/** The gate for a path and record, with the ready moment after the instance starts running. */
export function useGateView(pathname: string, instance: InstanceRecord | null): GateView {
  const mode = gateMode(pathname, instance);
  const status = instance?.status ?? null;
  const phase = mode === "full" && instance ? gatePhase(instance) : null;
  const [tracked, setTracked] = useState<Tracked>({ status, mode, phase });
  // The phase that gave way to the ready moment.
  const [ready, setReady] = useState<GatePhase | null>(null);
  if (tracked.status !== status || tracked.mode !== mode || tracked.phase !== phase) {
    const started = status === "running" && tracked.status !== null && tracked.status !== "running";
    // Only a covered page gets the moment: the inline chat is already in view.
    if (started && tracked.mode === "full" && !prefersReducedMotion()) setReady(tracked.phase);
    setTracked({ status, mode, phase });
  }
  useEffect(() => {
    if (ready === null) return;
    const timer = setTimeout(() => setReady(null), READY_MS);
    return () => clearTimeout(timer);
  }, [ready]);

  if (ready !== null && status === "running") return { mode, phase: "ready", steps: ready === "creating" ? "done" : null };
  const counting = phase === "creating" && (status === "provisioning" || status === "waking");
  return { mode, phase, steps: counting ? "counting" : null };
}

/** Covers the page while the gate is full; the chat page stays in view inline. */
export function InstanceGate({ children }: { children?: ReactNode }) {
  const app = useApp();
  const pathname = usePathname();
  const view = useGateView(pathname, app.instance);
  if (view.phase && app.instance) {
    return (
      <GateScreen
        phase={view.phase}
        instance={app.instance}
        steps={view.steps}
        wakeError={app.wakeError}
        onRetry={app.retryWake}
        notify={view.phase === "queued" ? <QueueNotify client={app.client} /> : null}
      />
    );
  }
  return <GateContext.Provider value={{ mode: view.mode }}>{children}</GateContext.Provider>;
}

function mascotFor(phase: GatePhase, status: string): { state?: MascotState; pose?: MascotPoseName } {
  switch (phase) {
    case "error":
      return { state: "error" };
    case "queued":
      return { pose: "peek" };
    case "creating":
      return { state: "working", pose: "build" };
    case "waking":
      return { state: status === "waking" ? "thinking" : "sleep" };
    case "ready":
      return { state: "done", pose: "celebrate" };
  }
}

export interface GateScreenProps {
  phase: GatePhase;
  instance: InstanceRecord;
  steps: GateView["steps"];
  wakeError: string | null;
  onRetry: () => void;
  /** The "Notify me" part of the queue, where notifications can be set up. */
  notify?: ReactNode;
}

export function GateScreen({ phase, instance, steps, wakeError, onRetry, notify }: GateScreenProps) {
  const t = useTranslations("app.gate");
  const first = isFirstWake(instance);
  const body =
    phase === "queued" ? t(first ? "queued.bodyFirst" : "queued.body") : t(`${phase}.body`);
  return (
    <section className={styles.gate} data-gate={phase} data-status={instance.status} aria-labelledby="gate-title">
      <div className={styles.center}>
        <Mascot size={104} {...mascotFor(phase, instance.status)} />
        <h1 id="gate-title" className={styles.title} aria-live="polite">
          {t(`${phase}.title`)}
        </h1>
        <p className={styles.body}>{body}</p>
        {phase === "error" && (
          <Button variant="primary" className={styles.action} onClick={onRetry}>
            {t("error.retry")}
          </Button>
        )}
        {phase === "queued" && <Queue instance={instance} notify={notify} />}
        {steps === "done" && <Steps running={CREATING_STEPS.length} />}
        {/* The clock starts again with each status. */}
        {steps === "counting" && <CountingSteps key={instance.status} />}
        {wakeError && phase !== "error" && phase !== "ready" && (
          <div className={styles.wakeError} role="alert" data-wake-error="">
            <AppIcon name="alert" className={styles.wakeErrorIcon} />
            <span>
              {wakeError} {t("wakeError.keepTrying")}
            </span>
            <button type="button" className={styles.link} onClick={onRetry}>
              {t("wakeError.tryNow")}
            </button>
          </div>
        )}
      </div>
    </section>
  );
}

function Queue({ instance, notify }: { instance: InstanceRecord; notify?: ReactNode }) {
  const t = useTranslations("app.gate.queued");
  const eta = queueEstimate(instance.queue?.etaSec);
  const etaText = eta.kind === "unknown" ? t("etaUnknown") : eta.kind === "moment" ? t("etaMoment") : t("etaMinutes", { minutes: eta.minutes });
  return (
    <>
      <div className={styles.queueRow} data-queue="">
        <span className={styles.ahead}>{t("ahead", { ahead: queueAhead(instance.queue?.position) })}</span>
        <span className={styles.dot} aria-hidden="true" />
        <span className={styles.eta}>{etaText}</span>
      </div>
      {notify}
      <p className={styles.hint}>{t("leave")}</p>
    </>
  );
}

function QueueNotify({ client }: { client: AmbrelClient }) {
  const t = useTranslations("app.gate.queued");
  const setup = useNotifySetup(getHost(), client);
  if (setup.mode === "none") return null;
  if (setup.on) {
    return (
      <p className={styles.notifyOn} role="status">
        <AppIcon name="check-circle" className={styles.notifyIcon} />
        {t(setup.mode === "local" ? "notifyOnLocal" : "notifyOn")}
      </p>
    );
  }
  return (
    <Button className={styles.action} disabled={setup.busy} onClick={() => void setup.set(true).catch(() => {})}>
      <AppIcon name="bell" />
      <span>{t("notify")}</span>
    </Button>
  );
}

/** The steps, the running one advancing every 9 s from when this status began. */
function CountingSteps() {
  const [since] = useState(() => Date.now());
  const [now, setNow] = useState(since);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), STEP_TICK_MS);
    return () => clearInterval(timer);
  }, []);
  return <Steps running={creatingStep(now - since)} />;
}

function Steps({ running }: { running: number }) {
  const t = useTranslations("app.gate.creating");
  return (
    <ol className={styles.steps} data-steps="">
      {CREATING_STEPS.map((id, i) => {
        const state = i < running ? "done" : i === running ? "running" : "todo";
        return (
          <li key={id} className={cx(styles.step, styles[state])} data-step={state} aria-current={state === "running" ? "step" : undefined}>
            <span className={styles.stepMark} aria-hidden="true">
              {state === "done" ? <AppIcon name="check" /> : state === "running" ? <Spinner /> : null}
            </span>
            <span className={styles.stepText}>{t(`steps.${id}`)}</span>
            <span className={styles.srOnly}>{t(`stepState.${state}`)}</span>
          </li>
        );
      })}
    </ol>
  );
}
