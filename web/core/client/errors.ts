// The one error type of service requests, how answers become it, and how errors become sentences.

import { formatMessage, type MessageParams } from "../i18n/format";
import type { Translator } from "../i18n/translator";
import { isPlainObject } from "../guards";

export interface AmbrelApiErrorInit {
  status: number;
  code: string;
  message: string;
  body?: Record<string, unknown>;
  details?: Record<string, unknown>;
  retryAfterMs?: number;
}

export class AmbrelApiError extends Error {
  readonly status: number;
  readonly code: string;
  /** The parsed answer, when it was a JSON object. */
  readonly body?: Record<string, unknown>;
  /** The answer's `error.details`, when an object. */
  readonly details?: Record<string, unknown>;
  /** From the answer's Retry-After header. */
  readonly retryAfterMs?: number;

  constructor(init: AmbrelApiErrorInit) {
    super(init.message);
    this.name = "AmbrelApiError";
    this.status = init.status;
    this.code = init.code;
    if (init.body !== undefined) this.body = init.body;
    if (init.details !== undefined) this.details = init.details;
    if (init.retryAfterMs !== undefined) this.retryAfterMs = init.retryAfterMs;
  }
}


/** Seconds (negative counts as 0) or an HTTP date, as milliseconds from `now`; anything else is undefined. */
export function parseRetryAfter(value: string | null, now = Date.now()): number | undefined {
  if (value === null) return undefined;
  const text = value.trim();
  if (text === "") return undefined;
  const seconds = Number(text);
  if (Number.isFinite(seconds)) return Math.max(0, seconds * 1000);
  const at = Date.parse(text);
  return Number.isNaN(at) ? undefined : Math.max(0, at - now);
}

/** The error for an answer that is not OK; reads its body. */
export async function errorFromResponse(res: Response): Promise<AmbrelApiError> {
  const init: AmbrelApiErrorInit = {
    status: res.status,
    code: `http_${res.status}`,
    message: res.statusText || "Request failed",
  };
  let text = "";
  try {
    text = await res.text();
  } catch {
    // A body that breaks off leaves the defaults.
  }
  let parsed: unknown;
  try {
    parsed = text ? JSON.parse(text) : undefined;
  } catch {
    parsed = undefined;
  }
  if (isPlainObject(parsed)) {
    init.body = parsed;
    const error = parsed.error;
    if (isPlainObject(error)) {
      if (typeof error.code === "string") init.code = error.code;
      if (typeof error.message === "string") init.message = error.message;
      if (isPlainObject(error.details)) init.details = error.details;
    } else if (typeof error === "string") {
      init.message = error;
    } else if (typeof parsed.message === "string") {
      init.message = parsed.message;
    }
  }
  const retryAfterMs = parseRetryAfter(res.headers.get("retry-after"));
  if (retryAfterMs !== undefined) init.retryAfterMs = retryAfterMs;
  return new AmbrelApiError(init);
}

// ---- texts ------------------------------------------------------------------------------

let translator: Translator | null = null;
let translatorLocale = "en";
let rewriteServiceText: (text: string) => string = (text) => text;

/** Installed by the application once its catalogue is loaded: a translator of "app.lib". */
export function setClientTranslator(t: Translator | null, locale = "en"): void {
  translator = t;
  translatorLocale = t ? locale : "en";
}

/** The locale of the texts the client produces. */
export function clientLocale(): string {
  return translatorLocale;
}

/** Installed by the application: how texts from the service get the product's name. */
export function setServiceTextRewrite(rewrite: (text: string) => string): void {
  rewriteServiceText = rewrite;
}

/** The translated message when the application's translator has it, else the English default. */
export function clientText(key: string, english: string, params?: MessageParams): string {
  if (translator?.has(key)) return translator(key, params);
  return formatMessage("en", english, params);
}

const UPDATE_TEXT = "Please update Quarn AI";
const fieldOf = (v: unknown) => (isPlainObject(v) ? v : undefined);

/** Whether the error says this version of the application is too old for the service. */
export function needsUpdate(error: unknown): boolean {
  if (typeof error === "string") return error.startsWith(UPDATE_TEXT);
  const e = fieldOf(error);
  if (!e) return false;
  return (
    e.code === "client_update_required" ||
    e.status === 426 ||
    (typeof e.message === "string" && e.message.startsWith(UPDATE_TEXT))
  );
}

// Browsers say "Failed to fetch", "NetworkError" or "Load failed"; the desktop's HTTP service says
// "error sending request for url (…)" and Node "fetch failed".
const NETWORK_FAILURE = /failed to fetch|networkerror|load failed|error sending request|fetch failed/i;

/** A user-facing sentence for any error. */
export function errorMessage(error: unknown): string {
  if (needsUpdate(error)) {
    return clientText("errors.updateToSignIn", "Please update Quarn AI to sign in. Refresh this page to get the latest version.");
  }
  const e = fieldOf(error);
  const details = fieldOf(e?.details);
  if (e?.code === "not_verified" && details?.reason === "dns_txt_missing") {
    return clientText(
      "errors.domainNotFoundYet",
      "We couldn't find the record yet. DNS changes can take up to an hour. Check again in a few minutes.",
    );
  }
  if (e?.code === "invalid" && Array.isArray(details?.fields) && details.fields.length > 0) {
    return clientText("errors.checkInput", "Check what you entered and try again.");
  }
  if (e && typeof e.message === "string" && e.message !== "") {
    if (NETWORK_FAILURE.test(e.message)) {
      return clientText("errors.cantReach", "Can't reach Quarn right now. Check your connection and try again.");
    }
    return rewriteServiceText(e.message);
  }
  return clientText("errors.generic", "Something went wrong.");
}

const FIELD_IN_MESSAGE = /(?:^|; )([A-Za-z_][\w.]*): /g;

/** The fields an "invalid" answer names: its `details.fields` paths, else the names its message starts parts with. */
export function invalidFields(error: unknown): string[] {
  if (!(error instanceof AmbrelApiError) || error.code !== "invalid") return [];
  const fields = Array.isArray(error.details?.fields) ? (error.details.fields as unknown[]) : [];
  const paths = new Set<string>();
  for (const field of fields) {
    const path = fieldOf(field)?.path;
    if (typeof path === "string" && path !== "") paths.add(path);
  }
  if (paths.size === 0) for (const m of error.message.matchAll(FIELD_IN_MESSAGE)) paths.add(m[1] as string);
  return [...paths];
}

/** The thing asked for does not exist (404, "not_found", or a 400 saying the request is invalid). */
export function isNotFound(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const e = error as Record<string, unknown>;
  if (e.status === 404 || e.code === "not_found") return true;
  return e.status === 400 && (e.code === "invalid" || e.code === "invalid_request");
}
