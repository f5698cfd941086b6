// Which paths a service worker may open in the page.

import { expect, it } from "vitest";
import { openTarget } from "./sw-open";

it.each([
  [{ type: "quarn:open", url: "/app?s=c1" }, "/app?s=c1"],
  [{ type: "quarn:open", url: "/app" }, "/app"],
  [{ type: "quarn:open", url: "/app/tasks#x" }, "/app/tasks#x"],
  [{ type: "quarn:open", url: "/apple" }, null],
  [{ type: "quarn:open", url: "//evil.example/app" }, null],
  [{ type: "quarn:open", url: "https://evil.example/app" }, null],
  [{ type: "other", url: "/app" }, null],
  ["/app", null],
])("%j opens %s", (data, path) => {
  expect(openTarget(data)).toBe(path);
});
