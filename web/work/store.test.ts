// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { HAS_ORG_KEY, getOrgState, hasOrgFlag, loadCurrentOrg, resetOrgStore, setCurrentOrg } from "./store";

const ACME = { org: { id: "org_1", name: "Acme", kind: "company" }, membership: { role: "admin" }, permissions: ["chat.personal"] };
const SCHOOL = { org: { id: "org_2", name: "Hill School", kind: "school" }, membership: { role: "teacher" }, permissions: [] };

/** A client whose loads settle when the test says. */
function deferredClient() {
  const calls: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const currentOrg = vi.fn(() => new Promise((resolve, reject) => calls.push({ resolve, reject })));
  return { client: { work: { currentOrg } }, calls, currentOrg };
}
const flush = () => new Promise((r) => setTimeout(r, 0));

describe("the organisation store", () => {
  beforeEach(() => {
    resetOrgStore();
    localStorage.clear();
  });

  it("shares a load in flight, leaves a ready store alone, and a forced load replaces an older one", async () => {
    const { client, calls, currentOrg } = deferredClient();
    const a = loadCurrentOrg(client, "u1");
    const b = loadCurrentOrg(client, "u1");
    expect(a).toBe(b);
    expect(currentOrg).toHaveBeenCalledTimes(1);
    expect(getOrgState()).toMatchObject({ uid: "u1", status: "loading" });

    const forced = loadCurrentOrg(client, "u1", true);
    expect(currentOrg).toHaveBeenCalledTimes(2);
    calls[1]!.resolve(ACME);
    await forced;
    // The older load answers last, with nothing: the newest answer stands.
    calls[0]!.resolve({ org: null });
    await a;
    expect(getOrgState()).toMatchObject({ status: "ready", cur: { org: { name: "Acme" }, membership: { role: "admin" } } });
    expect(localStorage.getItem(HAS_ORG_KEY + "u1")).toBe("1");

    await loadCurrentOrg(client, "u1");
    expect(currentOrg).toHaveBeenCalledTimes(2);
  });

  it("a failure keeps an organisation shown, else says what went wrong; a retry forces", async () => {
    const { client, calls } = deferredClient();
    const first = loadCurrentOrg(client, "u1");
    calls[0]!.reject(new Error("offline"));
    await first;
    expect(getOrgState()).toMatchObject({ status: "error", cur: null });
    expect(getOrgState().error).toBeTruthy();
    expect(hasOrgFlag("u1")).toBe(null);

    const retry = loadCurrentOrg(client, "u1", true);
    calls[1]!.resolve(ACME);
    await retry;
    const again = loadCurrentOrg(client, "u1", true);
    calls[2]!.reject(new Error("offline"));
    await again;
    expect(getOrgState()).toMatchObject({ status: "ready", cur: { org: { id: "org_1" } }, error: null });
  });

  it("a new user resets the store and an answer for the old user is dropped", async () => {
    const { client, calls } = deferredClient();
    const old = loadCurrentOrg(client, "u1");
    const next = loadCurrentOrg(client, "u2");
    expect(getOrgState()).toMatchObject({ uid: "u2", status: "loading", cur: null });
    calls[0]!.resolve(ACME);
    await old;
    expect(getOrgState()).toMatchObject({ uid: "u2", status: "loading" });
    calls[1]!.resolve({ org: null });
    await next;
    expect(getOrgState()).toMatchObject({ uid: "u2", status: "ready", cur: null });
    expect(hasOrgFlag("u2")).toBe(false);
    expect(hasOrgFlag("u1")).toBe(null);
  });

  it("a school counts as none for the flag; joining sets the organisation and the flag", async () => {
    const { client, calls } = deferredClient();
    const load = loadCurrentOrg(client, "u1");
    calls[0]!.resolve(SCHOOL);
    await load;
    expect(hasOrgFlag("u1")).toBe(false);
    setCurrentOrg(ACME);
    expect(getOrgState()).toMatchObject({ status: "ready", cur: { org: { name: "Acme" } } });
    expect(hasOrgFlag("u1")).toBe(true);
    await flush();
  });

  it("odd fields read as their fallbacks", async () => {
    const { client, calls } = deferredClient();
    const load = loadCurrentOrg(client, "u1");
    calls[0]!.resolve({ org: { id: "o", name: 5, kind: null }, membership: "x", permissions: ["a", 3, null], settings: [] });
    await load;
    expect(getOrgState().cur).toEqual({ org: { id: "o", name: "", kind: "company" }, membership: { role: "member" }, permissions: ["a"], settings: {} });
  });
});
