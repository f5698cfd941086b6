// The agents client for this window: the service, this computer's keyring when the desktop has
// one, and the helper while the bridge answers.

import { useEffect, useMemo, useState } from "react";
import { getHost } from "../core/host/current";
import { installedAgents } from "./agents";
import { agentsClient, type AgentsClient } from "./agentsModel";
import { useFactory } from "./FactoryProvider";

export function useAgentsApi(): AgentsClient {
  const { fx, computer } = useFactory();
  return useMemo(() => {
    const c = fx.coding;
    const service = { agents: c.agents, usage: c.usage, connect: c.connect, setKey: c.setKey, clearKey: c.clearKey, check: c.check, setEnabled: c.setEnabled };
    return agentsClient(service, getHost().codingKeys ?? null, computer ? { op: (name, params) => fx.op(name, params) } : null);
  }, [fx, computer]);
}

/** The coding agents installed on this computer (null while the helper is asked; none without it). */
export function useInstalledAgents(): string[] | null {
  const { fx, computer } = useFactory();
  const [installed, setInstalled] = useState<string[] | null>(null);
  useEffect(() => {
    if (!computer) return;
    let live = true;
    fx.op("coder.detect").then(
      (d) => live && setInstalled(installedAgents(d)),
      () => live && setInstalled([]),
    );
    return () => {
      live = false;
    };
  }, [fx, computer]);
  return computer ? installed : [];
}
