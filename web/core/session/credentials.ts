// The agent's credential requests waiting for the user, first come first served. Answered ids
// are remembered in this browser (the last 100), so a request the service still lists or an
// event that arrives again does not bring back a dialog the user already answered.

export const HANDLED_KEY = "quarn:credential-requests-handled";
export const HANDLED_MAX = 100;

export interface CredentialField {
  name: string;
  label: string;
  secret?: boolean;
}

export interface CredentialRequest {
  id: string;
  service: string;
  /** "site_login" for a website's sign-in; anything else is details for a service. */
  kind: string;
  scope?: string | null;
  origin?: string | null;
  fields: CredentialField[];
  reason?: string | null;
  status?: string;
  createdAt?: string | number | null;
  /** The social sign-in providers the service offers for this site, if any. */
  social?: string[] | null;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function handledIds(): string[] {
  try {
    const list: unknown = JSON.parse(storage()?.getItem(HANDLED_KEY) ?? "[]");
    return Array.isArray(list) ? list.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

function storeHandled(ids: string[]): void {
  try {
    storage()?.setItem(HANDLED_KEY, JSON.stringify(ids.slice(-HANDLED_MAX)));
  } catch {
    // Storage refused: the request may be shown again after a reload, nothing worse.
  }
}

const isPending = (r: { status?: unknown }) => r.status === undefined || r.status === "pending";

/** A request as the service sent it, or null when it lacks what the dialog needs. */
export function parseCredentialRequest(raw: unknown): CredentialRequest | null {
  if (typeof raw !== "object" || raw === null) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.id !== "string" || !r.id) return null;
  const fields = Array.isArray(r.fields)
    ? r.fields.flatMap((f) => {
        const o = f as Record<string, unknown> | null;
        if (!o || typeof o.name !== "string" || !o.name) return [];
        return [{ name: o.name, label: typeof o.label === "string" && o.label ? o.label : o.name, secret: o.secret === true }];
      })
    : [];
  const text = (v: unknown) => (typeof v === "string" && v.trim() ? v.trim() : null);
  return {
    id: r.id,
    service: text(r.service) ?? "",
    kind: text(r.kind) ?? "",
    scope: text(r.scope),
    origin: text(r.origin),
    fields,
    reason: text(r.reason),
    status: typeof r.status === "string" ? r.status : undefined,
    createdAt: typeof r.createdAt === "string" || typeof r.createdAt === "number" ? r.createdAt : null,
    social: Array.isArray(r.social) ? r.social.filter((p): p is string => typeof p === "string" && p !== "") : null,
  };
}

/** The queue, kept as a small store for useSyncExternalStore. */
export class CredentialQueue {
  private items: readonly CredentialRequest[] = [];
  private readonly listeners = new Set<() => void>();

  get = (): readonly CredentialRequest[] => this.items;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(items: readonly CredentialRequest[]): void {
    this.items = items;
    for (const l of this.listeners) l();
  }

  /** Replaces the queue with a list loaded from the service (pending, not yet answered here). */
  load(list: readonly unknown[]): void {
    const handled = new Set(handledIds());
    this.set(list.map(parseCredentialRequest).filter((r): r is CredentialRequest => r !== null && isPending(r) && !handled.has(r.id)));
  }

  /** A live event: a pending request joins the queue; any other status takes it out and forgets it. */
  apply(raw: unknown): void {
    const request = parseCredentialRequest(raw);
    if (!request) return;
    if (isPending(request)) {
      if (handledIds().includes(request.id) || this.items.some((r) => r.id === request.id)) return;
      this.set([...this.items, request]);
      return;
    }
    storeHandled(handledIds().filter((id) => id !== request.id));
    this.set(this.items.filter((r) => r.id !== request.id));
  }

  /** The user answered it: out of the queue, and remembered. */
  resolve(id: string): void {
    const handled = handledIds().filter((h) => h !== id);
    storeHandled([...handled, id]);
    this.set(this.items.filter((r) => r.id !== id));
  }
}
