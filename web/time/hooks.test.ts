import { describe, expect, it, vi } from "vitest";
import { createTranslator } from "../core/i18n/translator";
import messages from "../locales/en/app/time.common.json";
import { showTimeNotice } from "./hooks";
import type { TimeNotice } from "./store";

const t = createTranslator("en", { app: { time: { common: messages } } }, "app.time.common");
const undo = () => {};

describe("the store's notices as toasts", () => {
  it.each<[string, TimeNotice, unknown[]]>([
    ["needs access", { kind: "needsAccess", path: "/app/connections?connect=google&access=calendar_edit" }, ["Quarn needs permission to edit this calendar.", "error", { ms: 8_000, key: "time-access", label: "Allow" }]],
    ["a move", { kind: "undo", verb: "moved", title: "Stand-up", undo }, ["Moved “Stand-up”", "info", { ms: 6_000, key: "time-undo", label: "Undo" }]],
    ["a deletion without a way back", { kind: "undo", verb: "deleted", title: " ", undo: null }, ["Deleted “(no title)”", "info", { ms: 6_000, key: "time-undo" }]],
    ["a retry", { kind: "retry", title: "Plan", retry: undo }, ["Couldn’t save “Plan”.", "error", { ms: 10_000, key: "time-retry", label: "Try again" }]],
    ["accepted suggestions", { kind: "undoText", text: "2 tasks added", undo }, ["2 tasks added", "success", { ms: 6_000, key: "time-undo", label: "Undo" }]],
    ["an error", { kind: "error", text: "No." }, ["No.", "error", {}]],
  ])("%s", (_name, notice, [text, kind, { label, ...options }]) => {
    const toast = vi.fn((..._args: unknown[]) => 1);
    const navigate = vi.fn();
    showTimeNotice(notice, { t, toast, navigate });
    const [shownText, shownKind, shown = {}] = toast.mock.calls[0]!;
    const { action, ...rest } = shown as { action?: { label: string; onClick: () => void } };
    expect([shownText, shownKind, rest]).toEqual([text, kind, options]);
    expect(action?.label).toBe(label);
    if (notice.kind === "needsAccess") {
      action!.onClick();
      expect(navigate).toHaveBeenCalledWith(notice.path);
    }
  });
});
