// The work context every page of the area reads (`useWork`): the organisation and what the user
// may do in it, the people and groups by id, and the count of approvals waiting, kept current on
// start, after each reconnection and on every organisation approval event.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { isPlainObject } from "../core/guards";
import { useTranslations } from "../core/i18n/provider";
import { useApp, type AppContextValue } from "../core/session/context";
import type { AmbrelClient } from "../core/client/client";
import { canOf, type Can } from "./roles";
import { loadCurrentOrg, setCurrentOrg, type CurrentOrg } from "./store";
import { isOrgApprovalEvent } from "./helpers";

export interface Person {
  name: string;
  kind: "user" | "agent";
}

export interface WorkContextValue {
  client: AmbrelClient;
  cur: CurrentOrg;
  can: Can;
  toast: AppContextValue["toast"];
  myId: string;
  pendingApprovals: number;
  refreshApprovals: () => Promise<void>;
  people: ReadonlyMap<string, Person>;
  groups: ReadonlyMap<string, string>;
  /** "You" for the user, else the person's name, else the fallback or "Someone". */
  who: (id: string | null | undefined, fallback?: string) => string;
  refreshPeople: () => Promise<void>;
  /** Loads the organisation again. */
  reload: () => Promise<void>;
  setCur: (answer: unknown) => void;
}

const WorkContext = createContext<WorkContextValue | null>(null);

export function useWork(): WorkContextValue {
  const work = useContext(WorkContext);
  if (!work) throw new Error("useWork outside WorkProvider");
  return work;
}

/** The work context, or null outside the area. */
export const useWorkOptional = (): WorkContextValue | null => useContext(WorkContext);

const listOf = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter(isPlainObject) : []);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const safe = <T,>(p: Promise<T>): Promise<T | null> => p.then((v) => v, () => null);

export function WorkProvider({ cur, children }: { cur: CurrentOrg; children: ReactNode }) {
  const app = useApp();
  const t = useTranslations("app.work.org.who");
  const { client, toast } = app;
  const myId = text(app.user?.id);
  const can = useMemo(() => canOf(cur.permissions), [cur.permissions]);
  const [pendingApprovals, setPending] = useState(0);
  const [people, setPeople] = useState<ReadonlyMap<string, Person>>(new Map());
  const [groups, setGroups] = useState<ReadonlyMap<string, string>>(new Map());
  const approvalsRound = useRef(0);
  const peopleRound = useRef(0);

  const refreshApprovals = useCallback((): Promise<void> => {
    if (!can("chat.personal")) return Promise.resolve();
    const mine = ++approvalsRound.current;
    return client.work.approvals({ status: "pending" }).then(
      (list) => {
        if (mine === approvalsRound.current) setPending(Array.isArray(list) ? list.length : 0);
      },
      // The count stays as it was until the next event or reconnection.
      () => {},
    );
  }, [client, can]);

  const refreshPeople = useCallback((): Promise<void> => {
    const mine = ++peopleRound.current;
    const readMembers = can("members.read");
    return Promise.all([
      readMembers ? safe(client.work.members()) : null,
      readMembers ? safe(client.work.groups()) : null,
      can("chat.personal") ? safe(client.work.agents()) : null,
    ]).then(([members, groupList, agents]) => {
      if (mine !== peopleRound.current) return;
      const next = new Map<string, Person>();
      for (const m of listOf(members)) {
        const id = text(m.userId) || text(m.id);
        if (id) next.set(id, { name: text(m.name) || text(m.email), kind: "user" });
      }
      for (const a of listOf(agents)) if (text(a.id)) next.set(text(a.id), { name: text(a.name), kind: "agent" });
      setPeople(next);
      setGroups(new Map(listOf(groupList).filter((g) => text(g.id)).map((g) => [text(g.id), text(g.name)])));
    });
  }, [client, can]);

  useEffect(() => {
    void refreshApprovals();
    void refreshPeople();
  }, [refreshApprovals, refreshPeople]);
  useEffect(() => app.onReconnect(() => void refreshApprovals()), [app, refreshApprovals]);
  useEffect(
    () =>
      app.onEventPrefix("org_approval", (body, kind) => {
        if (isOrgApprovalEvent({ kind, body })) void refreshApprovals();
      }),
    [app, refreshApprovals],
  );

  const who = useCallback(
    (id: string | null | undefined, fallback?: string) => {
      if (id && id === myId) return t("you");
      const name = id ? people.get(id)?.name : undefined;
      return name || fallback || t("someone");
    },
    [myId, people, t],
  );

  const reload = useCallback(() => loadCurrentOrg(client, myId, true), [client, myId]);
  const setCur = useCallback((answer: unknown) => void setCurrentOrg(answer), []);

  const value = useMemo<WorkContextValue>(
    () => ({ client, cur, can, toast, myId, pendingApprovals, refreshApprovals, people, groups, who, refreshPeople, reload, setCur }),
    [client, cur, can, toast, myId, pendingApprovals, refreshApprovals, people, groups, who, refreshPeople, reload, setCur],
  );
  return <WorkContext.Provider value={value}>{children}</WorkContext.Provider>;
}
