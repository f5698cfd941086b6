// Undo and redo of a turn's file changes with the service's answers: a conflict with later
// changes offers a cascade once, files changed since offer force; everything else is a short
// sentence. `ask` is the confirm dialog (a stand-in in tests).

import type { ChangeOutcome } from "../../core/client";
import type { T } from "./steps";

export interface UndoApi {
  undoChange(chat: string, change: string, body?: Record<string, unknown>): Promise<ChangeOutcome>;
  redoChange(chat: string, change: string, body?: Record<string, unknown>): Promise<ChangeOutcome>;
}

export type Ask = (q: { title: string; body: string; confirmLabel: string }) => Promise<boolean>;

export type UndoResult = { kind: "done" } | { kind: "cancelled" } | { kind: "error"; text: string; reload: boolean };

/** Runs one undo (or redo) to its end, asking the user where the service wants more. */
export async function undoOutcome(api: UndoApi, chat: string, change: string, redo: boolean, ask: Ask, t: T): Promise<UndoResult> {
  const options: { cascade?: true; force?: true } = {};
  for (;;) {
    const out = redo ? await api.redoChange(chat, change, { ...options }) : await api.undoChange(chat, change, { ...options });
    if (out.ok) return { kind: "done" };
    if (out.code === "conflict" && !redo && !options.cascade) {
      const count = out.later?.length ?? 1;
      const yes = await ask({ title: t("undo.cascadeTitle", { count }), body: t("undo.cascadeBody"), confirmLabel: t("undo.undo") });
      if (!yes) return { kind: "cancelled" };
      options.cascade = true;
      continue;
    }
    if (out.code === "changed_since" && !options.force) {
      const yes = await ask({
        title: redo ? t("undo.redoAnyway") : t("undo.undoAnyway"),
        body: t("undo.overwriteBody"),
        confirmLabel: redo ? t("undo.redo") : t("undo.undo"),
      });
      if (!yes) return { kind: "cancelled" };
      options.force = true;
      continue;
    }
    if (out.code === "busy") return { kind: "error", text: t("undo.wait"), reload: false };
    if (out.code === "not_found") return { kind: "error", text: t("undo.tooOld"), reload: true };
    return { kind: "error", text: t("undo.failed"), reload: false };
  }
}
