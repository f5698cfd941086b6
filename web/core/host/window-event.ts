/** Dispatches a window event for other parts of the page; nothing outside a browser. */
export function dispatchWindowEvent(name: string, detail?: unknown): void {
  if (typeof window === "undefined") return;
  window.dispatchEvent(new CustomEvent(name, { detail }));
}
