// Navigation refused while the service cannot be reached.

/** The application frame sets `down` while the live connection is not open. */
export const NAV_POINTER: { down: boolean } = { down: false };

/** Dispatched (detail {offline}) by a page that refused a navigation; the frame answers with a toast. */
export const NAV_STOPPED = "quarn:nav-stopped";

/**
 * How the page of the current address was reached: by a deep link (the host's link or menu),
 * and the path the window showed before. The chat page's first run is not for a page reached so.
 */
export const ARRIVAL: { deepLink: boolean; from: string | null } = { deepLink: false, from: null };
