// The client's service methods, grouped by area and hung on the client's prototype, with the
// sub-objects (`screens`, ...) built once per client on first use.

import type { ClientCore } from "../core";
import { accountMethods } from "./account";
import { conversationMethods } from "./conversations";
import { fileMethods, screensOf } from "./files";
import { liveMethods } from "./live";
import { factoryOf } from "./factory";
import { memoryMethods } from "./memory";
import { swarmOf } from "./swarm";
import { agentsOf, shopifyOf, timeOf } from "./time";
import { workOf } from "./work";

export const clientMethods = { ...liveMethods, ...accountMethods, ...conversationMethods, ...memoryMethods, ...fileMethods };

const subObjects = {
  screens: screensOf,
  work: workOf,
  time: timeOf,
  agents: agentsOf,
  factory: factoryOf,
  shopify: shopifyOf,
  swarm: swarmOf,
};

type SubObjects = { readonly [K in keyof typeof subObjects]: ReturnType<(typeof subObjects)[K]> };

export type ClientMethods = typeof clientMethods & SubObjects;

export function installClientMethods(proto: object): void {
  Object.assign(proto, clientMethods);
  for (const [name, build] of Object.entries(subObjects)) {
    const made = new WeakMap<ClientCore, unknown>();
    Object.defineProperty(proto, name, {
      configurable: true,
      get(this: ClientCore) {
        if (!made.has(this)) made.set(this, (build as (c: ClientCore) => unknown)(this));
        return made.get(this);
      },
    });
  }
}

export type { Computer, UsageQuery } from "./account";
export type { ChatListEntry, ChangeOutcome, ChangeRecord, ApprovalHistoryEntry, MessagesPage } from "./conversations";
export type { Screens, ScreensStreamOptions, ListFilesOptions, FileAddressOptions } from "./files";
export { FactoryError, isLoopbackUrl, type BridgeAddress, type FactoryApi } from "./factory";
export type { SwarmApi, RunSnapshot, SwarmAsk } from "./swarm";
export type { TimeApi, AgentsApi, ShopifyApi } from "./time";
export type { WorkApi } from "./work";
