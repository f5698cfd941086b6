// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { WebHost } from "./web-host";

afterEach(() => {
  delete window.__quarnLocalNode;
  vi.restoreAllMocks();
});

describe("web host", () => {
  it("has no desktop capability", () => {
    const host = new WebHost("Mozilla/5.0 Chrome/140");
    expect([host.platform, host.kind, host.device, host.origin()]).toEqual(["web", "web", { name: "", platform: "web" }, location.origin]);
    expect(Object.values(host.caps).every((c) => c === false)).toBe(true);
    expect("localCli" in host.caps).toBe(false);
    for (const member of ["windows", "secrets", "fetch", "server", "updater", "pickFiles", "ready", "onDeepLink", "runtime"])
      expect(member in host).toBe(false);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh) FeroltMac/3.1 Safari/605", "desktop"],
    ["Mozilla/5.0 FeroltMac Safari/605", "web"],
    ["Mozilla/5.0 NotFeroltMac/1", "web"],
  ])("%s is a %s shell", (ua, kind) => {
    expect(new WebHost(ua).kind).toBe(kind);
  });

  it("reads the local helper an embedding shell announces", async () => {
    const host = new WebHost();
    expect(await host.localNode()).toBeNull();
    window.__quarnLocalNode = { nodeId: 7 };
    expect(await host.localNode()).toBeNull();
    window.__quarnLocalNode = { nodeId: "n1" };
    expect(await host.localNode()).toEqual({ nodeId: "n1", name: "Mac", os: "macos" });
    window.__quarnLocalNode = { nodeId: "n1", name: "Studio" };
    expect(await host.localNode()).toEqual({ nodeId: "n1", name: "Studio", os: "macos" });
  });

  it("opens outside links without handing over this page", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await new WebHost().openExternal("https://x.test/");
    expect(open).toHaveBeenCalledWith("https://x.test/", "_blank", "noopener,noreferrer");
  });
});

describe("current host", () => {
  it("builds the web host once when none is installed, and serves the installed one", async () => {
    // A fresh copy of the module: other test files of this worker may have installed a host.
    vi.resetModules();
    const { currentHostOrNull, getHost, hostOrigin, setHost } = await import("./current");
    const { WebHost } = await import("./web-host");
    expect(currentHostOrNull()).toBeNull();
    const first = getHost();
    expect(first).toBeInstanceOf(WebHost);
    expect(getHost()).toBe(first);
    expect(hostOrigin()).toBe(location.origin);
    const desktop = { ...new WebHost(), origin: () => "https://quarn.test" };
    setHost(desktop);
    expect(currentHostOrNull()).toBe(desktop);
    expect(hostOrigin()).toBe("https://quarn.test");
  });
});
