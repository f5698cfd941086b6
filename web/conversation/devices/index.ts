export { DevicesStore, REFRESH_SOON_MS, presenceOf, presenceText, localNodeCache } from "./store";
export type { Computer, DeviceRow, DevicesState, DevicesClient, Presence, PresenceCode, LocalNodeCache } from "./store";
export { useDevices, useDevicesStore } from "./hooks";
