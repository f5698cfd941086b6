// The devices store of the signed-in application, and its state.

import { useSyncExternalStore } from "react";
import { useApp } from "../../core/session/context";
import type { DevicesState, DevicesStore } from "../../core/session/devices";

export function useDevicesStore(): DevicesStore {
  return useApp().devices;
}

export function useDevices(): DevicesState {
  const store = useDevicesStore();
  return useSyncExternalStore(store.subscribe, store.getState, store.getState);
}
