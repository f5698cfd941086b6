export { DevicesStore, REFRESH_SOON_MS, presenceOf, presenceText, localNodeCache } from "../../core/session/devices";
export type { Computer, DeviceRow, DevicesState, DevicesClient, Presence, PresenceCode, LocalNodeCache } from "../../core/session/devices";
export { useDevices, useDevicesStore } from "./hooks";
