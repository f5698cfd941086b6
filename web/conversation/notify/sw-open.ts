// A click on a web push notification reaches an open page as a message from the service worker.

import { openInPage } from "./tracker";

export const SW_OPEN_MESSAGE = "quarn:open";

/** The in-app path a service worker asked to open, or null when it is not one. */
export function openTarget(data: unknown): string | null {
  if (typeof data !== "object" || data === null) return null;
  const { type, url } = data as { type?: unknown; url?: unknown };
  if (type !== SW_OPEN_MESSAGE || typeof url !== "string") return null;
  if (url.startsWith("//") || !/^\/app(?:[/?#]|$)/.test(url)) return null;
  return url;
}

export function installServiceWorkerOpen(navigate: (path: string) => void = openInPage): () => void {
  const sw = typeof navigator === "undefined" ? undefined : navigator.serviceWorker;
  if (!sw) return () => {};
  const onMessage = (e: MessageEvent) => {
    const path = openTarget(e.data);
    if (path) navigate(path);
  };
  sw.addEventListener("message", onMessage);
  return () => sw.removeEventListener("message", onMessage);
}
