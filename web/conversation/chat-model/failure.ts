// What the user reads when a run fails, and which failures mean the chat grew too long.

import LIB from "../../locales/en/app/lib.json";
import MODEL from "../../locales/en/app/lib.chatModel.json";
import { clientText } from "../../core/client/errors";
import { list, nonEmpty, objectOf } from "./read";
import { messageText } from "./texts";
import type { HistoryMessage, RunRecord } from "./types";

type FailureCode = keyof typeof LIB.runFailed;
const CODES = LIB.runFailed;
const isFailureCode = (code: unknown): code is FailureCode => typeof code === "string" && Object.hasOwn(CODES, code);

// Wording of model providers and the agent's own tools that means nothing to the user.
const PROVIDER_WORDING = /rejected this request|ambrel doctor|provider said:|start a clean session with \/new|switch models with \/model|litellm\./i;

const CONTEXT_FULL_TEXT =
  "This chat is too long for Quarn to keep going, even after summarizing it. Continue in a new chat: it starts with a summary of this one, and this chat stays as it is.";
const CONTEXT_FULL =
  /has grown too long for[^\n]*to read|has grown too large to send to|no longer fits the model['’]s context window|Context compression timed out without reducing|automatic shrinking is turned off/i;

export const codeText = (code: FailureCode): string => clientText(`runFailed.${code}`, CODES[code]);

/** The raw detail of a failure: its error text, the error's message, its message, or the last message text. */
function detailOf(raw: unknown): string {
  if (typeof raw === "string") return raw.trim();
  const o = objectOf(raw);
  if (!o) return "";
  const direct = [o.error, objectOf(o.error)?.message, o.message].find((v) => nonEmpty(v) && v.trim() !== "");
  if (typeof direct === "string") return direct.trim();
  const messages = list(o.messages);
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = objectOf(messages[i]);
    const t = m ? messageText(m as HistoryMessage).trim() : "";
    if (t !== "") return t;
  }
  return "";
}

/** The text shown for a failed run. */
export function runFailureText(raw: unknown): string {
  const detail = detailOf(raw);
  const code = objectOf(raw)?.code;
  if (isFailureCode(code) && !(code === "agent_error" && detail !== "")) return codeText(code);
  if (detail !== "" && PROVIDER_WORDING.test(detail)) return codeText("agent_error");
  return detail !== "" ? detail : clientText("chatModel.runFailed", MODEL.runFailed);
}

/** The failure (a text, or a record with a code and texts) says the chat has grown too long. */
export function isContextFullFailure(failure: unknown): boolean {
  const o = objectOf(failure);
  if (o?.code === "context_full") return true;
  const texts = o ? [o.error, objectOf(o.error)?.message, o.message, o.content] : [failure];
  return texts.some((t) => typeof t === "string" && (t.trim() === CONTEXT_FULL_TEXT || CONTEXT_FULL.test(t)));
}

const STALE_MIN = 40;
const STALE_HEAD = 200;

/** The stored answer only repeats the run's error, so the run's failure is old news. */
export function isStaleFailureText(run: RunRecord, text: string): boolean {
  const error = detailOf({ error: run.error }).trim();
  const t = text.trim();
  if (error === "" || t === "") return false;
  if (t === error) return true;
  const long = [...error].length >= STALE_MIN;
  if (t.endsWith(error) && (long || t.slice(0, t.length - error.length).endsWith("\n"))) return true;
  return long && t.startsWith([...error].slice(0, STALE_HEAD).join(""));
}

