// The page's side of the diff worker: one module worker made on first use and reused, each diff
// posted with a new id and resolved by the answer with the same id. When the worker fails, every
// diff it still owed fails and it is not used again; a failed diff, and every diff on a page where
// no worker can be made, is highlighted in the page instead, with the same code loaded on demand.
import type { DiffFile } from "./parse";
import type { HighlightSide } from "./markup";
import type { DiffAnswer, DiffRequest } from "./worker";

type Answer = DiffFile[] | string[][];
type Pending = { resolve(answer: Answer): void; reject(err: Error): void };

/** undefined: not made yet; null: none can be used on this page. */
let worker: Worker | null | undefined;
let lastId = 0;
const pending = new Map<number, Pending>();

function failAll(reason: string) {
  worker?.terminate();
  worker = null;
  const owed = [...pending.values()];
  pending.clear();
  for (const p of owed) p.reject(new Error(reason));
}

function diffWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = new Worker(new URL("./worker.ts", import.meta.url), { type: "module", name: "diff" });
  } catch {
    worker = null;
    return null;
  }
  worker.onmessage = ({ data }: MessageEvent<DiffAnswer>) => {
    const p = pending.get(data.id);
    if (!p) return;
    pending.delete(data.id);
    if ("files" in data) p.resolve(data.files);
    else if ("markup" in data) p.resolve(data.markup);
    else p.reject(new Error(data.error));
  };
  worker.onerror = (e) => {
    e.preventDefault();
    failAll(e.message || "the diff worker failed");
  };
  worker.onmessageerror = () => failAll("the diff worker's answer could not be read");
  return worker;
}

function inWorker<T extends Answer>(w: Worker, request: { text: string } | { sides: HighlightSide[] }): Promise<T> {
  const id = ++lastId;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve: resolve as (answer: Answer) => void, reject });
    w.postMessage({ id, ...request } satisfies DiffRequest);
  });
}

/** Where the last diff was highlighted (tests and the benchmark read it). */
export let highlightedIn: "worker" | "page" | null = null;

/** Runs `request` in the worker when it can be, else `inPage` with the same code loaded here. */
async function highlight<T extends Answer>(request: { text: string } | { sides: HighlightSide[] }, inPage: (render: typeof import("./render")) => T): Promise<T> {
  const w = diffWorker();
  if (w) {
    try {
      const answer = await inWorker<T>(w, request);
      highlightedIn = "worker";
      return answer;
    } catch {
      // Highlighted in the page below.
    }
  }
  const render = await import("./render");
  highlightedIn = "page";
  return inPage(render);
}

/** The diff's files with `html` on every line, highlighted off the page's thread when it can be. */
export const highlightDiff = (text: string): Promise<DiffFile[]> => highlight({ text }, (r) => r.renderDiff(text));

/** Each side's markup, one string per line (the hunks a view is about to show). */
export const highlightSides = (sides: HighlightSide[]): Promise<string[][]> => highlight({ sides }, (r) => sides.map(r.sideMarkup));
