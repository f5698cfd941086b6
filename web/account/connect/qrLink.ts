// Linking a Telegram account or WhatsApp by QR code, run by the cloud instance: start, then the
// status every 2 s until it is connected or failed; a failed read says so and asks again after
// 3 s. Answers are numbered so a slow read never overwrites a newer one (a password's answer).

import { errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { repeat, REAL_TIMERS, type Timers } from "./poll";

export const QR_STATUS_MS = 2_000;
export const QR_RETRY_MS = 3_000;

export type QrService = "telegram" | "whatsapp";
export type QrStatus = "waking" | "starting" | "qr" | "password" | "linking" | "connected" | "error";

export interface QrLinkView {
  status: QrStatus;
  qr: string | null;
  hint: string | null;
  error: string | null;
  account: string | null;
  /** The last read failed: its text, shown while the next read is awaited. */
  reconnecting: string | null;
}

const STATUSES: readonly QrStatus[] = ["waking", "starting", "qr", "password", "linking", "connected", "error"];
const str = (v: unknown): string | null => (typeof v === "string" && v ? v : null);

/** The instance's answer; an unknown status reads as starting. */
export function readQrStatus(v: unknown): Omit<QrLinkView, "reconnecting"> {
  const a = isPlainObject(v) ? v : {};
  const status = (STATUSES as readonly unknown[]).includes(a.status) ? (a.status as QrStatus) : "starting";
  return { status, qr: str(a.qr), hint: str(a.hint), error: str(a.error), account: str(a.account) };
}

export type QrDisplay = "qr" | "password" | "connected" | "error" | "waking" | "linking" | "preparing";

/** What the dialog shows for a status ("qr" only once there is a code to draw; a password only for Telegram). */
export function qrDisplay(view: Pick<QrLinkView, "status" | "qr">, service: QrService): QrDisplay {
  switch (view.status) {
    case "qr":
      return view.qr ? "qr" : "preparing";
    case "password":
      return service === "telegram" ? "password" : "preparing";
    case "connected":
    case "error":
    case "waking":
    case "linking":
      return view.status;
    default:
      return "preparing";
  }
}

/** Closing in these steps leaves a half-made link at the instance, so it is undone. */
export const unlinksOnClose = (status: QrStatus | null): boolean => status === null || status === "waking" || status === "starting" || status === "qr" || status === "password";

export interface QrLinkApi {
  start(): Promise<unknown>;
  status(): Promise<unknown>;
  password?(password: string): Promise<unknown>;
  unlink(): Promise<unknown>;
}

export class QrLinkRun {
  private view: QrLinkView | null = null;
  private started = false;
  private stopLoop: (() => void) | null = null;
  /** The newest request sent, and the newest whose answer was applied. */
  private sent = 0;
  private applied = 0;
  private closed = false;

  constructor(
    private readonly api: QrLinkApi,
    private readonly onChange: (view: QrLinkView | null) => void,
    private readonly timers: Timers = REAL_TIMERS,
  ) {}

  get current(): QrLinkView | null {
    return this.view;
  }

  private apply(seq: number, answer: unknown) {
    if (this.closed || seq < this.applied) return;
    this.applied = seq;
    this.view = { ...readQrStatus(answer), reconnecting: null };
    this.onChange(this.view);
  }

  /** Starts (or starts again after a failure) and reads the status until it settles. */
  begin(): void {
    this.stopLoop?.();
    this.started = false;
    this.view = null;
    this.onChange(null);
    this.stopLoop = repeat(
      async (live) => {
        const seq = ++this.sent;
        try {
          const answer = this.started ? await this.api.status() : await this.api.start();
          if (!live()) return null;
          this.started = true;
          this.apply(seq, answer);
        } catch (err) {
          if (!live() || this.closed) return null;
          const base: QrLinkView = this.view ?? { status: "starting", qr: null, hint: null, error: null, account: null, reconnecting: null };
          this.view = { ...base, reconnecting: errorMessage(err) };
          this.onChange(this.view);
          return QR_RETRY_MS;
        }
        const status = this.view?.status;
        return status === "connected" || status === "error" ? null : QR_STATUS_MS;
      },
      { timers: this.timers },
    );
  }

  /** Sends Telegram's cloud password; its answer is the next status. Throws the failure for the form to show. */
  async sendPassword(password: string): Promise<void> {
    if (!this.api.password) return;
    const seq = ++this.sent;
    const answer = await this.api.password(password);
    this.apply(seq, answer);
  }

  /** Stops reading; a link not yet made is undone at the instance (a failure there changes nothing). */
  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.stopLoop?.();
    if (unlinksOnClose(this.view?.status ?? null)) void this.api.unlink().catch(() => undefined);
  }
}
