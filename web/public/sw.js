// Web push for Quarn AI: shows the service's notifications and, on a click, brings an open
// window to the notification's page (or opens one).
/* global self, URL */

const APP_PATH = /^\/app(?:[/?#]|$)/;

function inAppPath(url) {
  return typeof url === "string" && !url.startsWith("//") && APP_PATH.test(url) ? url : "/app";
}

self.addEventListener("push", (event) => {
  let data = {};
  try {
    data = event.data ? event.data.json() : {};
  } catch {
    data = { body: event.data ? event.data.text() : "" };
  }
  const title = typeof data.title === "string" && data.title ? data.title : "Quarn AI";
  const options = {
    body: typeof data.body === "string" ? data.body : "",
    icon: "/icon.svg",
    tag: typeof data.tag === "string" ? data.tag : undefined,
    data: { url: inAppPath(data.url ?? data.path) },
  };
  event.waitUntil(self.registration.showNotification(title, options));
});

self.addEventListener("notificationclick", (event) => {
  event.notification.close();
  const url = inAppPath(event.notification.data && event.notification.data.url);
  event.waitUntil(
    (async () => {
      const windows = await self.clients.matchAll({ type: "window", includeUncontrolled: true });
      const open = windows.find((w) => new URL(w.url).origin === self.location.origin);
      if (open) {
        await open.focus();
        open.postMessage({ type: "quarn:open", url });
        return;
      }
      await self.clients.openWindow(url);
    })(),
  );
});
