// The chat's context meter: how full the model's window is, and the store that keeps the newest
// reading per chat.

import { isPlainObject } from "../guards";

export interface ContextMeter {
  v: 2;
  session_id: string | null;
  source: string;
  stale: boolean;
  updated_at: number;
  used_tokens: number | null;
  window_tokens: number;
  compact_at_tokens: number;
  percent: number | null;
  percent_to_compaction: number | null;
  images: number;
  image_tokens_each: number;
  model: string | null;
  last_call: Record<string, number> | null;
  breakdown: unknown;
  compactions: { count: number; last: { before: number; after: number } | null };
  totals: unknown;
  helpers: unknown;
  cache_ttl_s: number;
  cache_warm: boolean;
}

export const emptyMeter = (session: string | null = null): ContextMeter => ({
  v: 2,
  session_id: session,
  source: "none",
  stale: false,
  updated_at: 0,
  used_tokens: null,
  window_tokens: 1_048_576,
  compact_at_tokens: 250_000,
  percent: null,
  percent_to_compaction: null,
  images: 0,
  image_tokens_each: 1_500,
  model: null,
  last_call: null,
  breakdown: null,
  compactions: { count: 0, last: null },
  totals: null,
  helpers: null,
  cache_ttl_s: 300,
  cache_warm: false,
});

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** A meter the service sent, or null when it is not one this view understands. */
export function acceptMeter(raw: unknown): ContextMeter | null {
  if (!isPlainObject(raw) || raw.v !== 2 || !isNum(raw.window_tokens) || !isNum(raw.compact_at_tokens)) return null;
  if (!(raw.used_tokens === null || isNum(raw.used_tokens)) || !isPlainObject(raw.compactions)) return null;
  const base = emptyMeter(typeof raw.session_id === "string" ? raw.session_id : null);
  return { ...base, ...raw, updated_at: isNum(raw.updated_at) ? raw.updated_at : 0, compactions: { ...base.compactions, ...raw.compactions } } as ContextMeter;
}

export interface Pending {
  images?: number;
  chars?: number;
}

export type MeterLevel = "ok" | "warn" | "high" | "full";

/** Tokens in use, counting what the composer is about to send. */
export function meterUsage(meter: ContextMeter | null, pending: Pending = {}): { used: number; estimate: boolean } {
  const m = meter ?? emptyMeter();
  const images = pending.images ?? 0;
  const chars = pending.chars ?? 0;
  const used = Math.round((m.used_tokens ?? 0) + images * m.image_tokens_each + chars / 3.6);
  return { used, estimate: !meter || m.used_tokens === null || m.source !== "exact" || images > 0 || chars > 0 };
}

export function meterLevel(meter: ContextMeter, used: number, flagged = false): MeterLevel {
  if (flagged || used / meter.compact_at_tokens >= 0.95) return "full";
  const share = used / meter.window_tokens;
  return share >= 0.9 ? "high" : share >= 0.75 ? "warn" : "ok";
}

export function percentText(percent: number): string {
  if (percent < 0.1) return "<0.1%";
  return percent < 10 ? `${percent.toFixed(1)}%` : `${Math.round(percent)}%`;
}

export function costText(usd: number, approximate = false): string {
  const text = usd < 0.001 ? "<$0.001" : usd < 1 ? `$${usd.toFixed(3)}` : `$${usd.toFixed(2)}`;
  return approximate ? `~${text}` : text;
}

const MAX_SESSIONS = 32;

/** The newest meter per chat, for the few chats open lately. */
export class ContextMeterStore {
  private readonly meters = new Map<string, ContextMeter>();
  private readonly busy = new Set<string>();
  private readonly listeners = new Set<(session: string) => void>();

  constructor(private readonly read: (session: string) => Promise<unknown> = async () => null) {}

  subscribe(listener: (session: string) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  latest(session: string): ContextMeter | null {
    return this.meters.get(session) ?? null;
  }

  compactingNow(session: string): boolean {
    return this.busy.has(session);
  }

  /** Keeps the meter unless a newer one is already held. */
  set(session: string, meter: ContextMeter): void {
    const held = this.meters.get(session);
    if (held && held.updated_at > meter.updated_at) return;
    this.meters.delete(session);
    this.meters.set(session, meter);
    // The least recently updated chat goes first.
    while (this.meters.size > MAX_SESSIONS) this.meters.delete(this.meters.keys().next().value as string);
    this.emit(session);
  }

  /** A meter as the service sent it; anything else is ignored. */
  push(session: string, raw: unknown): void {
    const meter = acceptMeter(raw);
    if (meter) this.set(session, meter);
  }

  compacting(session: string, on: boolean): void {
    if (on === this.busy.has(session)) return;
    if (on) this.busy.add(session);
    else this.busy.delete(session);
    this.emit(session);
  }

  async refresh(session: string): Promise<void> {
    this.push(session, await this.read(session));
  }

  private emit(session: string): void {
    for (const l of [...this.listeners]) l(session);
  }
}

/** The one store of the page. */
export const contextMeters = new ContextMeterStore();
