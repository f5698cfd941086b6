// The agents client for this window: the service, this computer's keyring when the desktop has
// one, and the helper while the bridge answers.

import { useMemo } from "react";
import { getHost } from "../core/host/current";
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
