// The page's side of the diff worker: one module worker made on first use and reused, each diff
// posted with a new id and resolved by the answer with the same id. When the worker fails, every
// diff it still owed fails and it is not used again; a failed diff, and every diff on a page where
// no worker can be made, is highlighted in the page instead, with the same code loaded on demand.
import type { DiffFile } from "./parse";
import type { DiffAnswer, DiffRequest } from "./worker";

type Pending = { resolve(files: DiffFile[]): void; reject(err: Error): void };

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
    else p.reject(new Error(data.error));
  };
  worker.onerror = (e) => {
    e.preventDefault();
    failAll(e.message || "the diff worker failed");
  };
  worker.onmessageerror = () => failAll("the diff worker's answer could not be read");
  return worker;
}

function inWorker(w: Worker, text: string): Promise<DiffFile[]> {
  const id = ++lastId;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    w.postMessage({ id, text } satisfies DiffRequest);
  });
}

/** Where the last diff was highlighted (tests and the benchmark read it). */
export let highlightedIn: "worker" | "page" | null = null;

/** The diff's files with `html` on every line, highlighted off the page's thread when it can be. */
export async function highlightDiff(text: string): Promise<DiffFile[]> {
  const w = diffWorker();
  if (w) {
    try {
      const files = await inWorker(w, text);
      highlightedIn = "worker";
      return files;
    } catch {
      // Highlighted in the page below.
    }
  }
  const { renderDiff } = await import("./render");
  highlightedIn = "page";
  return renderDiff(text);
}
