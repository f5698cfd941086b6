export { setHost, getHost, currentHostOrNull, hostOrigin } from "./current";
export { DesktopHost, MAX_PICKED_BYTES, MAX_SAVED_BYTES, type DesktopHostOptions } from "./desktop-host";
export { WebHost } from "./web-host";
export { createHttpFetch, httpFetch, type DesktopRequestInit, type DesktopFetch } from "./http-fetch";
export { serverScope } from "./server-scope";
export type * from "./types";
