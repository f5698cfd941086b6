import { describe, expect, it } from "vitest";
import { isInAppRoute } from "../router/RouterView";
import { outsideTarget } from "./links";

const APP = "https://quarn.ai";

describe("links in the window", () => {
  it.each([
    // in-app addresses stay with the router
    ["quarn-app://localhost/app", "/app/files", "", false, null],
    ["quarn-app://localhost/app", "/signin?next=/app", "", false, null],
    // ...unless meant for another browsing context: then the web application's address
    ["quarn-app://localhost/app", "/app/files?x=1#y", "_blank", false, "https://quarn.ai/app/files?x=1#y"],
    ["quarn-app://localhost/app", "/app/files", "_BLANK", false, "https://quarn.ai/app/files"],
    // own pages that are not the app's open on the website
    ["quarn-app://localhost/app", "/pricing#plans", "", false, "https://quarn.ai/pricing#plans"],
    // downloads of own files are the web view's
    ["quarn-app://localhost/app", "/files/report.pdf", "", true, null],
    // other sites open outside, as they are
    ["quarn-app://localhost/app", "https://example.com/a?b=1", "", false, "https://example.com/a?b=1"],
    ["quarn-app://localhost/app", "http://example.com/", "_self", true, "http://example.com/"],
    // other schemes are left alone
    ["quarn-app://localhost/app", "mailto:help@quarn.ai", "", false, null],
    ["quarn-app://localhost/app", "javascript:alert(1)", "", false, null],
    // in a browser tab the same rules hold
    ["http://127.0.0.1:5173/app", "/app/devices", "", false, null],
    ["http://127.0.0.1:5173/app", "/about", "", false, "https://quarn.ai/about"],
  ])("on %s, %s (target %j, download %s) opens %s", (page, href, target, download, expected) => {
    expect(outsideTarget({ href, target, download }, page, APP + "/", (p) => isInAppRoute(p))).toBe(expected);
  });
});
