// The devices store of the signed-in application, and its state.

import { useSyncExternalStore } from "react";
import { useApp } from "../app/context";
import type { DevicesState, DevicesStore } from "./store";

export function useDevicesStore(): DevicesStore {
  return useApp().devices;
}

export function useDevices(): DevicesState {
  const store = useDevicesStore();
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}
