// Building the page's client from the host, and the helpers the sign-in pages use.

import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { setHost } from "../host/current";
import { DesktopHost } from "../host/desktop-host";
import type { AppInfo, FetchFn } from "../host/types";
import { applySameOrigin, buildAmbrel, getAmbrel, getAmbrelClient, type Ambrel } from "./ambrel";
import type { AmbrelClient } from "./client";
import { edition, emailCodesOffered, isSelfHosted } from "./edition";
import { safeNextPath, webDeviceName } from "./helpers";
import { Keyring, signIn, startLocalService, type RunningService } from "./test/support";

let svc: RunningService;
const built: Ambrel[] = [];

beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());
afterEach(() => {
  for (const a of built.splice(0)) a.client.dispose();
  svc.control.settings({ edition: "cloud", magicLinkEmail: true });
});

function desktopHost(keyring: Keyring, edgeUrl = svc.edgeUrl, fetch: FetchFn = (input, init) => globalThis.fetch(input, init)): DesktopHost {
  const info: AppInfo = {
    version: "1.0.0",
    env: "local",
    apiUrl: svc.apiUrl,
    edgeUrl,
    webUrl: svc.apiUrl,
    server: null,
    serverSwitch: false,
    os: "linux",
    deviceName: "build-box",
    tray: false,
    updatesConfigured: false,
    nodeBundled: false,
    nativeApproval: false,
    logDir: "/tmp",
  };
  return new DesktopHost({ info, bridge: keyring.bridge(), fetch });
}

async function build(host: DesktopHost, onRestored?: (client: AmbrelClient) => void) {
  const ambrel = await buildAmbrel(host, { locks: null, channel: null, onRestored });
  built.push(ambrel);
  return ambrel;
}

describe("building the client", () => {
  it("restores the stored sign-in before the configuration arrives, then records the edition", async () => {
    const keyring = new Keyring();
    await signIn((await build(desktopHost(keyring))).client);
    svc.control.settings({ edition: "self-hosted", magicLinkEmail: false });
    // The configuration is held back until the sign-in has been restored.
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const fetch: FetchFn = async (input, init) => {
      if (String(input).endsWith("/v1/config")) await held;
      return globalThis.fetch(input, init);
    };

    const building = build(desktopHost(keyring, svc.edgeUrl, fetch), (client) => {
      expect(client.signedIn).toBe(true);
      expect(edition()).toBe("cloud");
      release();
    });
    const { client, config } = await building;

    expect(client.signedIn).toBe(true);
    expect(config?.edition).toBe("self-hosted");
    expect([edition(), isSelfHosted(), emailCodesOffered()]).toEqual(["self-hosted", true, false]);
    expect((await client.deviceInfo()).name).toBe("build-box");
  });

  it("takes the edge address from the configuration when the runtime has none", async () => {
    const { client, config } = await build(desktopHost(new Keyring(), ""));
    expect(client.edgeUrl).toBe(svc.edgeUrl);
    expect(config?.edgeUrl).toBe(svc.edgeUrl);
    expect(client.signedIn).toBe(false);
  });

  it("goes on without a configuration when the service does not answer", async () => {
    svc.control.force({ path: "/v1/config", status: 503 });
    const { client, config } = await build(desktopHost(new Keyring()));
    expect(config).toBeNull();
    expect(edition()).toBe("cloud");
    expect(client.edgeUrl).toBe(svc.edgeUrl);
  });

  it("fails when the stored sign-in cannot be read, and is tried again by the next call", async () => {
    const keyring = new Keyring();
    keyring.failReads.set("ambrel.ambrel.tokens", 1);
    setHost(desktopHost(keyring));
    const waiting = getAmbrelClient();

    await expect(getAmbrel()).rejects.toThrow("The keyring did not answer.");
    await expect(waiting).rejects.toThrow("The keyring did not answer.");

    const ambrel = await getAmbrel();
    built.push(ambrel);
    expect(await getAmbrel()).toBe(ambrel);
    expect(await getAmbrelClient()).toBe(ambrel.client);
  });
});

describe("applySameOrigin", () => {
  const runtime = { apiUrl: "https://api.example.com", edgeUrl: "https://edge.example.com", sameOriginHosts: ["app.example.com"] };
  const page = (href: string) => {
    const url = new URL(href);
    return { protocol: url.protocol, hostname: url.hostname, origin: url.origin };
  };

  it("sends a listed site's requests through its own paths", () => {
    expect(applySameOrigin(runtime, page("https://app.example.com/app"))).toMatchObject({
      apiUrl: "https://app.example.com/_api",
      edgeUrl: "https://app.example.com/_edge",
      directApiUrl: "https://api.example.com",
    });
  });

  it.each(["https://other.example.com/", "quarn-app://app.example.com/"])("leaves %s alone", (href) => {
    expect(applySameOrigin(runtime, page(href))).toEqual(runtime);
  });
});

describe("safeNextPath", () => {
  it.each([
    ["/app/chat?s=1#end", "/app/chat?s=1#end"],
    ["/settings", "/settings"],
    ["//evil.example/app", "/app"],
    ["/\\evil.example", "/app"],
    ["/app\n/x", "/app"],
    ["/app\u007f", "/app"],
    ["https://evil.example/", "/app"],
    ["app", "/app"],
    ["/signin?reason=signed_out", "/app"],
    ["/pt-BR/signup", "/app"],
    ["/app/signin", "/app/signin"],
    ["", "/app"],
    [null, "/app"],
  ])("%o → %s", (path, safe) => {
    expect(safeNextPath(path, "https://app.example.com")).toBe(safe);
  });
});

describe("webDeviceName", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0", "Edge on Windows"],
    ["Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox on Linux"],
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36", "Chrome on Android"],
    ["Mozilla/5.0 (iPad; CPU OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/604.1", "Safari on iOS"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15", "Safari on macOS"],
    ["curl/8.0", "Browser on web"],
  ])("%s", (ua, name) => {
    expect(webDeviceName(ua)).toBe(name);
  });
});
