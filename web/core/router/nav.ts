// Navigation refused while the service cannot be reached.

/** The application frame sets `down` while the live connection is not open. */
export const NAV_POINTER: { down: boolean } = { down: false };

/** Dispatched (detail {offline}) by a page that refused a navigation; the frame answers with a toast. */
export const NAV_STOPPED = "quarn:nav-stopped";
