// Addresses of pages that several features link to.

/** The chat page showing one chat. */
export const chatPath = (sessionId: string) => "/app?s=" + encodeURIComponent(sessionId);
