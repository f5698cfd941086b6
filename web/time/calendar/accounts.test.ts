import { describe, expect, it } from "vitest";
import { accountGroups, connectPath, needsWrite, readAccounts } from "./accounts";

it("a blocked account links to its provider's connection asking for edit access", () => {
  const [outlook, google] = readAccounts([{ provider: "microsoft" }, { provider: "caldav" }]);
  expect([connectPath(outlook!), connectPath(google!)]).toEqual(["/app/connections?connect=microsoft&access=calendar_edit", "/app/connections?connect=google&access=calendar_edit"]);
});

describe("calendar accounts", () => {
  const accounts = readAccounts([
    { id: "acc_local", provider: "quarn", status: "connected" },
    { id: "acc_g", provider: "google", status: "syncing" },
    { id: "acc_m", provider: "microsoft", status: "connected" },
    { id: "acc_d", provider: "device", status: "connected" },
  ]);

  it("labels accounts by provider and groups calendars by account, orphans under the program's own", () => {
    const groups = accountGroups(accounts, [
      { id: "c1", accountId: "acc_g" },
      { id: "c2", provider: "microsoft" },
      { id: "c3" },
      { id: "c4", accountId: "acc_gone" },
    ]);
    expect(groups.map((g) => [g.account.label, g.calendars.map((c) => c.id)])).toEqual([
      ["Quarn AI", ["c3", "c4"]],
      ["Google", ["c1"]],
      ["Outlook", ["c2"]],
    ]);
  });

  it.each([
    ["a status of needs_write", { id: "acc_g", provider: "google", status: "needs_write" }, [{ id: "c", accountId: "acc_g" }], "Google"],
    ["read-only calendars of an outside account", { id: "acc_m", provider: "microsoft" }, [{ id: "c", accountId: "acc_m", writable: false }], "Outlook"],
    ["an outside account that says it cannot write", { id: "acc_g", provider: "google", canWrite: false }, [{ id: "c", accountId: "acc_g" }], "Google"],
    ["a writable outside account", { id: "acc_g", provider: "google" }, [{ id: "c", accountId: "acc_g" }], null],
    ["the program's own read-only calendar", { id: "acc_l", provider: "quarn" }, [{ id: "c", accountId: "acc_l", writable: false }], null],
  ])("%s", (_what, account, calendars, label) => {
    const blocked = needsWrite(accountGroups(readAccounts([account]), calendars));
    expect(blocked?.label ?? null).toBe(label);
  });
});
