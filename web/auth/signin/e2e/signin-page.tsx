// Test page for the sign-in pages' browser test (signin.e2e.mjs): the real boot of the main
// window with a stand-in for the desktop that keeps its secrets in memory, records the addresses
// it is asked to open and sends the events the test gives it; the local service for the network.

import "../../../core/theme/tokens.css";
import "../../../core/theme/base.css";
import { E2E_INFO, standInDesktop } from "../../../e2e/desktop-standin";
import { bootWindow } from "../../../app/start/boot-window";

interface StandIn {
  emit(event: string, payload: unknown): void;
  opened: string[];
  secrets: Record<string, string>;
}

// What the test sets before any script, and what it drives the stand-in through.
const page = window as unknown as { __e2eConfig?: { apiUrl: string }; __e2eDesktop?: StandIn };
const apiUrl = page.__e2eConfig?.apiUrl ?? E2E_INFO.apiUrl;
const opened: string[] = [];

const { bridge, secrets, emit } = standInDesktop(
  { ...E2E_INFO, apiUrl, edgeUrl: apiUrl },
  {
    open_external: (args) => {
      opened.push(String(args.url));
    },
  },
);

page.__e2eDesktop = { opened, secrets, emit };

bootWindow({ desktop: true, bridge, fetch: (input, init) => window.fetch(input, init) });
