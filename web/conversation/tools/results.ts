// Readers of tool results for the step details and the side panel: a command's output, a web
// search's hits and the screenshots of computer use.

import { stripConnectorPrefix } from "./browser";
import { objectOf } from "./text";

/** What the readers need of a parsed tool result. */
export interface ReadableResult {
  json?: unknown;
  text?: string | null;
  screenshotFile?: string | null;
}

export interface TerminalOutput {
  stdout: string;
  stderr: string;
  exitCode: number | null;
  durationMs: number | null;
  cwd: string | null;
}

const strOr = (v: unknown, fallback: string): string => (typeof v === "string" ? v : fallback);
const numOrNull = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const holdsOutput = (o: Record<string, unknown> | null): o is Record<string, unknown> =>
  o !== null && ("stdout" in o || "output" in o || "exit_code" in o);

/** A command's output from its result, or null when the result holds none. */
export function terminalResult(result: ReadableResult | null | undefined): TerminalOutput | null {
  if (!result) return null;
  const top = objectOf(result.json);
  const inner = objectOf(top?.result);
  const o = holdsOutput(top) ? top : holdsOutput(inner) ? inner : null;
  if (o) {
    return {
      stdout: strOr(o.stdout, strOr(o.output, "")),
      stderr: strOr(o.stderr, ""),
      exitCode: numOrNull(o.exit_code) ?? numOrNull(o.returncode),
      durationMs: numOrNull(o.duration_ms),
      cwd: typeof o.cwd === "string" ? o.cwd : null,
    };
  }
  if (typeof result.text === "string") return { stdout: result.text, stderr: "", exitCode: null, durationMs: null, cwd: null };
  return null;
}

export interface WebSearchHit {
  title: string;
  url: string;
  snippet: string;
}

const SEARCH_HITS_MAX = 8;

/** The hits of a web search (at most 8, each with an address). */
export function webSearchResults(result: ReadableResult | null | undefined): WebSearchHit[] {
  const top = objectOf(result?.json);
  const data = top?.data;
  const list = Array.isArray(top?.results) ? top.results : Array.isArray(objectOf(data)?.web) ? (objectOf(data)?.web as unknown[]) : Array.isArray(data) ? data : [];
  const hits: WebSearchHit[] = [];
  for (const entry of list) {
    const e = objectOf(entry);
    if (!e) continue;
    const url = typeof e.url === "string" && e.url !== "" ? e.url : typeof e.link === "string" && e.link !== "" ? e.link : null;
    if (url === null) continue;
    const snippet = [e.description, e.snippet, e.content].find((v) => typeof v === "string");
    hits.push({ title: typeof e.title === "string" && e.title !== "" ? e.title : url, url, snippet: (snippet as string | undefined) ?? "" });
    if (hits.length === SEARCH_HITS_MAX) break;
  }
  return hits;
}

export interface ComputerScreenshot {
  callId: string;
  fileId: string;
  /** The call's number among the computer-use calls, from 1. */
  step: number;
}

/** The screenshots that computer-use calls saved as files, numbered by their step. */
export function computerScreenshots(
  calls: readonly { id: string; callId?: string | null; name: string; result?: ReadableResult | null }[],
): ComputerScreenshot[] {
  const out: ComputerScreenshot[] = [];
  let step = 0;
  for (const call of calls) {
    if (stripConnectorPrefix(call.name) !== "computer_use") continue;
    step++;
    const fileId = call.result?.screenshotFile;
    if (typeof fileId === "string" && fileId !== "") out.push({ callId: call.callId ?? call.id, fileId, step });
  }
  return out;
}
