// What the user does to an agent from a card or its page: pause (asking first when it works),
// resume, stop, wake, delete. Each answer goes to the list store, which reloads 150 ms later.

import { useEffect, useState } from "react";
import { errorMessage } from "../../core/client/errors";
import { isPlainObject } from "../../core/guards";
import { useTranslations } from "../../core/i18n/provider";
import { useApp } from "../../core/session/context";
import { confirmDialog } from "../../kit/confirm";
import type { Agent } from "../agents";
import { useAgents } from "../hooks";
import { agentOf } from "./model";

export const ACTION_REFRESH_MS = 150;
export const CLOCK_MS = 30_000;

/** The time now, read again every 30 s. */
export function useClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export function useAgentActions(agent: Agent) {
  const t = useTranslations("app.agents");
  const { client, toast } = useApp();
  const { store } = useAgents();
  const name = agent.name || t("fallbackName");
  const id = agent.id;

  const act = async (call: () => Promise<unknown>, done: (answer: unknown) => void): Promise<boolean> => {
    try {
      done(await call());
      return true;
    } catch (err) {
      toast(errorMessage(err), "error");
      return false;
    } finally {
      store.refreshSoon(ACTION_REFRESH_MS);
    }
  };
  const upserted = (answer: unknown) => {
    const next = agentOf(answer);
    if (next) store.upsert(next);
  };

  return {
    pause: async () => {
      const live = isPlainObject(agent.liveRun) ? agent.liveRun : null;
      if (agent.status === "working" && live) {
        const ok = await confirmDialog({ title: t("pauseTitle", { name }), body: t("pauseBody", { what: String(live.title ?? "") }), confirmLabel: t("pause") });
        if (!ok) return false;
      }
      return act(
        () => client.agents.pause(id),
        (answer) => {
          upserted(answer);
          toast(t("paused", { name }), "success");
        },
      );
    },
    resume: () =>
      act(
        () => client.agents.resume(id),
        (answer) => {
          upserted(answer);
          toast(t("resumed", { name }), "success");
        },
      ),
    stop: () =>
      act(
        () => client.agents.stop(id),
        (answer) => {
          const cancelled = isPlainObject(answer) && answer.cancelled === true;
          toast(cancelled ? t("stopped", { name }) : t("nothingToStop"), cancelled ? "success" : "info");
        },
      ),
    wake: (message?: string) =>
      act(
        () => client.agents.wake(id, message ?? null),
        (answer) => {
          upserted(answer);
          toast(message ? t("told", { name }) : t("woken", { name }), "success");
        },
      ),
    remove: async () => {
      const ok = await confirmDialog({ title: t("deleteTitle", { name }), body: t("deleteBody"), confirmLabel: t("delete"), danger: true });
      if (!ok) return false;
      return act(
        () => client.agents.remove(id),
        () => {
          store.remove(id);
          toast(t("deleted", { name }), "success");
        },
      );
    },
  };
}
