// Test page of the memory browser suite (memory.e2e.mjs): the real boot of a desktop window
// against the local service, with a stand-in desktop whose save dialog records what it was asked
// to save and whose file picker hands over the file the suite puts in `window.__e2ePick`.

import "../../core/theme/tokens.css";
import "../../core/theme/base.css";
import type { Bridge } from "../../core/bridge";
import { E2E_INFO, standInDesktop } from "../../e2e/desktop-standin";
import { bootWindow } from "../../app/start/boot-window";

interface Saved {
  /** The name the page suggested to the save dialog. */
  name: string;
  path: string;
  text: string;
}

declare global {
  interface Window {
    __e2eConfig?: { apiUrl: string; edgeUrl?: string };
    __e2ePick?: { name: string; text: string } | null;
    __e2eSaved?: Saved[];
  }
}

const config = window.__e2eConfig ?? { apiUrl: "http://127.0.0.1:9" };
const saved: Saved[] = (window.__e2eSaved = []);
const suggested: string[] = [];
const encoder = new TextEncoder();

const desktop = standInDesktop(
  { ...E2E_INFO, apiUrl: config.apiUrl, edgeUrl: config.edgeUrl ?? config.apiUrl },
  {
    save_file_target: ({ name }) => {
      suggested.push(String(name));
      return `/home/e2e/Downloads/${String(name)}`;
    },
    pick_files: () => {
      const pick = window.__e2ePick;
      return pick ? [{ name: pick.name, size: encoder.encode(pick.text).length, mime: "application/json", path: `/home/e2e/${pick.name}` }] : [];
    },
    read_picked: () => encoder.encode(window.__e2ePick?.text ?? ""),
  },
);

const bridge: Bridge = {
  invoke: (command, args) => desktop.bridge.invoke(command, args),
  async invokeRaw<T>(command: string, bytes: Uint8Array | ArrayBuffer | Blob, headers: Record<string, string> = {}): Promise<T> {
    if (command === "save_file") {
      const text = await new Blob([bytes as BlobPart]).text();
      saved.push({ name: suggested.shift() ?? "", path: decodeURIComponent(headers["x-save-path"] ?? ""), text });
    }
    return null as T;
  },
  listen: (event, fn) => desktop.bridge.listen(event, fn),
};

bootWindow({ desktop: true, bridge, fetch: (input, init) => window.fetch(input, init) });
