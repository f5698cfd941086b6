// Test page of the approval window (approval.e2e.mjs): the real boot of a window whose address
// ends in "#approval", with a stand-in desktop whose current approval, answers and events the
// test sets through window.e2e. ?consent=1: the desktop has a consent prompt.

import "../../../core/theme/tokens.css";
import "../../../core/theme/base.css";
import { E2E_INFO, standInDesktop } from "../../../e2e/desktop-standin";
import { bootWindow } from "../../../app/start/boot-window";

const params = new URLSearchParams(location.search);
const e2e = {
  current: null as unknown,
  decisions: [] as unknown[],
  /** The desktop's next answer to approval_decide: null (done) or the error text it fails with. */
  answer: null as string | null,
  emit: (_event: string, _payload: unknown) => {},
};
(window as unknown as { e2e: typeof e2e }).e2e = e2e;

const { bridge, emit } = standInDesktop(
  { ...E2E_INFO, nativeApproval: params.get("consent") === "1" },
  {
    approval_current: () => e2e.current,
    approval_decide: (args) => {
      e2e.decisions.push(args);
      if (e2e.answer !== null) throw new Error(e2e.answer);
      return null;
    },
  },
);
e2e.emit = emit;
e2e.current = JSON.parse(params.get("current") ?? "null");

bootWindow({ desktop: true, bridge });
