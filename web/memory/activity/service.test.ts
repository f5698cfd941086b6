// The account's log as the local service writes it and the page reads it: a second device signs
// in, is renamed and signed out from the first.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Keyring, pageClient, signIn, startLocalService, type RunningService } from "../../core/client/test/support";
import { readAuditLog } from "./log";

let svc: RunningService;
beforeAll(async () => {
  svc = await startLocalService();
});
afterAll(() => svc.close());

describe("the account's log", () => {
  it("tells a new device's sign-in, and what this device did to it", async () => {
    const first = pageClient(svc, { store: new Keyring(0).store() });
    const second = pageClient(svc, { store: new Keyring(0).store() });
    await signIn(first);
    await signIn(second);
    const read = async () => readAuditLog(await first.audit(), Date.now());

    const [signedIn] = await read();
    expect(signedIn).toMatchObject({ area: "signins", flag: "new", checkDevices: true, sub: ["with your password"] });

    const id = second.deviceId!;
    await first.renameDevice(id, "Old\u202Ephone");
    await first.revokeDevice(id);
    const lines = await read();
    expect(lines.slice(0, 2).map((l) => [l.text, l.sub])).toEqual([
      ["Signed out Oldphone", ["from this device"]],
      ["Renamed a device to Oldphone", []],
    ]);
    // Signed out since, the new device's sign-in no longer offers to sign it out.
    const before = lines.find((l) => l.flag === "new")!;
    expect(before.text).toBe("Signed in on Oldphone");
    expect(before.sub).toContain("Signed out since");
    expect(before.checkDevices).toBeUndefined();
    first.dispose();
    second.dispose();
  });
});
