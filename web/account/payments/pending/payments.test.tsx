// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ReactNode } from "react";
import { AmbrelApiError } from "../../../core/client/errors";
import { LocaleProvider } from "../../../core/i18n/provider";
import { RouterProvider, type RouterActions } from "../../../core/router/router";
import payments from "../../../locales/en/app/payments.json";
import lib from "../../../locales/en/app/lib.json";
import kit from "../../../locales/en/app/kit.json";
import frame from "../../../locales/en/app/frame.json";
import { testDom } from "../../../test/dom";
import { AppContext, type AppContextValue } from "../../../core/session/context";
import type { ChatMessage, ToolCall } from "../../../conversation";
import { approvePayment, confirmBankAction, limitCurrency, otherSessionPayments, raisedLimitMinor, placePayments, type ApproveDeps, type BankDeps, type PaymentRecord } from "./logic";
import { PaymentCard } from "./PaymentCard";
import { PaymentsBanner } from "./PaymentsBanner";
import { PaymentsContext, type PaymentsValue } from "./PaymentsProvider";
import { CardSetupForm } from "../CardSetupForm";
import type { AmbrelClient } from "../../../core/client/client";

const NOW = Date.parse("2026-12-15T10:00:00Z");
const at = (ms: number) => new Date(NOW + ms).toISOString();
const proposed = (over: Partial<PaymentRecord> = {}): PaymentRecord => ({
  id: "pay_1",
  status: "proposed",
  sessionId: "s_1",
  createdAt: at(-60_000),
  expiresAt: at(120_000),
  merchant: { name: "Blue Bottle", domain: "bluebottle.example" },
  amountMinor: 4200,
  currency: "USD",
  routes: [{ kind: "network_token", available: true }],
  ...over,
});

describe("approving a payment", () => {
  /** Every step records itself; `passkey` says whether this browser has one until one is set up. */
  const deps = (over: Partial<ApproveDeps> = {}, passkey = true): ApproveDeps & { calls: string[] } => {
    const calls: string[] = [];
    return {
      calls,
      now: () => NOW,
      addCard: vi.fn(async () => (calls.push("addCard"), "pm_new")),
      hasPasskey: () => passkey,
      setUpPasskey: vi.fn(async (reason) => (calls.push(`setUp:${reason}`), (passkey = true))),
      assertOptions: vi.fn(async (_p, route, method, ts) => (calls.push(`options:${route}:${method}:${ts}`), { challenge: "c" })),
      assert: vi.fn(async () => (calls.push("assert"), { id: "cred" })),
      approve: vi.fn(async (p, body) => (calls.push(`approve:${JSON.stringify(body.proof)}`), { ...p, status: "authorized" })),
      text: (key) => key,
      ...over,
    };
  };

  it("without a passkey in this browser sets one up first, then approves in the same flow", async () => {
    const d = deps({}, false);
    const result = await approvePayment(proposed(), { route: "network_token", paymentMethodId: "pm_1" }, d);
    expect(result?.status).toBe("authorized");
    expect(d.calls).toEqual(["setUp:first", `options:network_token:pm_1:${NOW / 1000}`, "assert", 'approve:{"id":"cred"}']);
  });

  it("goes on to the assertion when the passkey list could not be read, rather than setting one up", async () => {
    const d = deps({ hasPasskey: async () => null });
    expect((await approvePayment(proposed(), { route: "network_token", paymentMethodId: "pm_1" }, d))?.status).toBe("authorized");
    expect(d.calls.some((c) => c.startsWith("setUp"))).toBe(false);
  });

  it.each([
    ["per purchase exceeded", { kind: "per_purchase", perPurchaseMinor: 5000 }, { perPurchaseMinor: 6000, monthlyMinor: 90000 }, 6000],
    ["monthly exceeded, per purchase unchanged", { kind: "monthly", perPurchaseMinor: 6000 }, { perPurchaseMinor: 6000, monthlyMinor: 90000 }, 90000],
    ["monthly exceeded, per purchase grows too", { kind: "monthly", perPurchaseMinor: 5000 }, { perPurchaseMinor: 6000, monthlyMinor: 90000 }, 6000],
    ["monthly only", { kind: "monthly" }, { monthlyMinor: 90000 }, 90000],
  ] as const)("a raise is named by the limit that was exceeded or grew: %s", (_what, over, raise, minor) => {
    const p = proposed({ currency: "GBP", overLimit: { ...over, currency: "EUR" } });
    expect([raisedLimitMinor(p, raise), limitCurrency(p)]).toEqual([minor, "EUR"]);
  });

  it("stops, sending nothing, when the user sets up no passkey or adds no card", async () => {
    const noPasskey = deps({ setUpPasskey: async () => false }, false);
    expect(await approvePayment(proposed(), { route: "network_token", paymentMethodId: "pm_1" }, noPasskey)).toBeNull();
    const noCard = deps({ addCard: async () => null });
    expect(await approvePayment(proposed(), { route: "network_token", paymentMethodId: null }, noCard)).toBeNull();
    expect([...noPasskey.calls, ...noCard.calls]).toEqual([]);
  });

  it.each([
    ["expired", proposed({ expiresAt: at(-1) }), "network_token", "expired"],
    ["not proposed", proposed({ status: "requires_action" }), "network_token", "expired"],
    ["no route", proposed(), "merchant_api", "no_route"],
  ])("refuses a payment that is %s", async (_what, payment, route, code) => {
    const d = deps();
    await expect(approvePayment(payment, { route, paymentMethodId: "pm_1" }, d)).rejects.toMatchObject({ code });
    expect(d.approve).not.toHaveBeenCalled();
  });

  it("never sends an approval without a fresh assertion: a turned-down passkey check ends as cancelled", async () => {
    const d = deps({ assert: async () => Promise.reject(Object.assign(new Error("no"), { name: "NotAllowedError" })) });
    await expect(approvePayment(proposed(), { route: "network_token", paymentMethodId: "pm_1" }, d)).rejects.toMatchObject({ code: "cancelled", message: "approveCancelled" });
    expect(d.approve).not.toHaveBeenCalled();
  });

  it("when the service no longer knows the passkey, sets one up and tries once more with a new assertion", async () => {
    const unknown = new AmbrelApiError({ status: 409, code: "conflict", message: "This passkey is no longer on your account." });
    const approve = vi.fn().mockRejectedValueOnce(unknown).mockResolvedValueOnce({ ...proposed(), status: "authorized" });
    const d = deps({ approve });
    const result = await approvePayment(proposed(), { route: "network_token", paymentMethodId: "pm_1" }, d);
    expect(result?.status).toBe("authorized");
    expect(d.calls.filter((c) => c === "assert" || c.startsWith("setUp"))).toEqual(["assert", "setUp:unknown", "assert"]);
    approve.mockRejectedValue(unknown);
    await expect(approvePayment(proposed(), { route: "network_token", paymentMethodId: "pm_1" }, d)).rejects.toBe(unknown);
  });
});

describe("the bank's confirmation", () => {
  const bank = (over: Partial<BankDeps>): BankDeps => ({
    processor: "fake",
    publishableKey: "",
    handleNextAction: vi.fn(async () => {}),
    testSheet: vi.fn(async () => "complete" as const),
    sync: vi.fn(async (p, body) => ({ ...p, status: body.fake3ds === "complete" ? "processing" : "failed" })),
    text: (key) => key,
    ...over,
  });
  const waiting = proposed({ status: "requires_action", nextAction: { clientSecret: "sec" } });

  it("answers through the test sheet where there is no processor; closing it leaves the payment waiting", async () => {
    const done = bank({});
    expect((await confirmBankAction(waiting, done)).status).toBe("processing");
    expect(done.sync).toHaveBeenCalledWith(waiting, { fake3ds: "complete" });
    const closed = bank({ testSheet: async () => null });
    await expect(confirmBankAction(waiting, closed)).rejects.toMatchObject({ later: true, message: "bankLater" });
    expect(closed.sync).not.toHaveBeenCalled();
  });

  it("with the processor, says so when its library cannot load (as inside the desktop program)", async () => {
    const blocked = bank({ processor: "stripe", publishableKey: "pk_test_x", handleNextAction: async () => Promise.reject(new Error("blocked by policy")) });
    await expect(confirmBankAction(waiting, blocked)).rejects.toMatchObject({ message: "bankLoadFailed", later: false });
    const noKey = bank({ processor: "stripe", publishableKey: "" });
    await expect(confirmBankAction(waiting, noKey)).rejects.toMatchObject({ message: "bankUnavailable" });
  });
});

describe("where payments show", () => {
  const call = (id: string, name: string): ToolCall => ({ id, name, args: null, preview: null, status: "done", startedAt: null, endedAt: null, textOffset: 0 });
  const row = (id: string, tools: ToolCall[]): ChatMessage => ({ id, role: "assistant", content: "", tools, status: "done" }) as ChatMessage;

  it("hands the chat's payments, oldest first, to the payment calls in order; the rest trail", () => {
    const list = [proposed({ id: "a" }), proposed({ id: "b" }), proposed({ id: "c" })];
    const placed = placePayments([row("r1", [call("x", "search"), call("c1", "request_payment")]), row("r2", [call("c2", "request_payment")])], list, (_r, id) => (id === "c1" ? 0 : null));
    expect(Object.fromEntries(placed.byRow)).toEqual({ r1: [{ id: "a", slot: 0 }], r2: [{ id: "b", slot: null }] });
    expect(placed.trailing).toEqual(["c"]);
  });

  it("lists live payments of other chats and of none for the banner, soonest expiry first", () => {
    const list = [
      proposed({ id: "mine", sessionId: "open" }),
      proposed({ id: "later", sessionId: "s_2", expiresAt: at(300_000) }),
      proposed({ id: "soon", sessionId: null, expiresAt: at(30_000) }),
      proposed({ id: "stale", sessionId: "s_3", expiresAt: at(-1) }),
      proposed({ id: "paid", sessionId: "s_3", status: "succeeded" }),
    ];
    expect(otherSessionPayments(list, "open", NOW).map((p) => p.id)).toEqual(["soon", "later"]);
  });
});

// ---- components ------------------------------------------------------------------------------

const dom = testDom();
const MESSAGES = { app: { payments, lib, kit, frame } };

function store(over: Partial<PaymentsValue> = {}): PaymentsValue {
  const none = async () => {};
  return {
    config: { processor: "fake" },
    configError: null,
    reloadConfig: () => {},
    methods: [{ id: "pm_1", brand: "visa", last4: "4242", isDefault: true }],
    methodsError: null,
    reloadMethods: none,
    setMethods: () => {},
    passkeys: [],
    reloadPasskeys: none,
    addMethod: async () => null,
    setUpPasskey: async () => false,
    approve: vi.fn(none),
    resume: none,
    decline: none,
    cancel: none,
    review: vi.fn(),
    ...over,
  };
}

function render(node: ReactNode, { list = [] as PaymentRecord[], open = null as string | null, payments: value = store(), path = "/app" } = {}) {
  const app = { payments: list, openSessionId: open, toast: vi.fn(), upsertPayment: vi.fn() } as unknown as AppContextValue;
  const actions = { push: vi.fn(), replace: vi.fn() } as unknown as RouterActions;
  dom.render(
    <LocaleProvider locale="en" messages={MESSAGES}>
      <RouterProvider state={{ pathname: path, searchParams: new URLSearchParams(), params: {} }} actions={actions}>
        <AppContext.Provider value={app}>
          <PaymentsContext.Provider value={value}>{node}</PaymentsContext.Provider>
        </AppContext.Provider>
      </RouterProvider>
    </LocaleProvider>,
  );
  return { actions, value };
}

describe("the payment card", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "Date"] });
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it("ticks down while open and turns to Expired without its buttons once the time is up", async () => {
    const { value } = render(<PaymentCard payment={proposed({ expiresAt: at(3_000) })} />);
    await dom.tick(0);
    const card = () => dom.container.querySelector("[data-payment]")!;
    expect(card().textContent).toContain("Pay Blue Bottle?");
    expect(card().textContent).toContain("Expires in 0:03");
    expect(dom.button("Approve $42.00")).toBeDefined();
    await dom.tick(1_000);
    expect(card().textContent).toContain("Expires in 0:02");
    dom.click("Approve $42.00");
    expect(value.approve).toHaveBeenCalledWith(expect.objectContaining({ id: "pay_1" }), { route: "network_token", paymentMethodId: "pm_1", raise: null });
    await dom.tick(2_500);
    expect(card().getAttribute("data-state")).toBe("expired");
    expect(card().textContent).toContain("Expired — nothing was charged");
    expect(card().querySelector("[data-status]")!.textContent).toBe("Expired");
    expect([dom.button("Approve $42.00"), dom.button("Decline")]).toEqual([undefined, undefined]);
  });

  it("after the bank sheet was closed offers to confirm with the bank", async () => {
    const resume = vi.fn(async () => {});
    render(<PaymentCard payment={proposed({ status: "requires_action" })} />, { payments: store({ resume }) });
    await dom.tick(0);
    expect(dom.container.textContent).toContain("Your bank needs to confirm it’s you");
    dom.click("Confirm with your bank");
    expect(resume).toHaveBeenCalled();
  });
});

describe("the payments banner", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "Date"] });
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  const list = [proposed({ id: "here", sessionId: "open" }), proposed({ id: "other", sessionId: "s_2", expiresAt: at(65_000) }), proposed({ id: "loose", sessionId: null, expiresAt: at(600_000), status: "requires_action" })];

  it("shows the payments of other chats, the first one's chat on Review, and how many more wait", async () => {
    const { actions } = render(<PaymentsBanner />, { list, open: "open" });
    await dom.tick(0);
    const text = dom.container.textContent ?? "";
    expect(text).toContain("Approve a payment");
    expect(text).toContain("$42.00 to Blue Bottle");
    expect(text).toContain("expires in 1:05");
    expect(text).toContain("1 more waiting");
    dom.click("Review");
    expect(actions.push).toHaveBeenCalledWith("/app?s=s_2");
  });

  it("reviews a payment of no chat in the dialog, and stays off the payments page", async () => {
    const value = store();
    render(<PaymentsBanner />, { list: [list[0]!, list[2]!], open: "open", payments: value });
    await dom.tick(0);
    expect(dom.container.textContent).toContain("Confirm with your bank");
    dom.click("Review");
    expect(value.review).toHaveBeenCalledWith(expect.objectContaining({ id: "loose" }));
    render(<PaymentsBanner />, { list, open: "open", path: "/app/payments" });
    expect(dom.container.textContent).toBe("");
  });
});

describe("adding a card", () => {
  const client = { setupPaymentMethod: vi.fn(async () => ({ clientSecret: "seti_1_secret", setupIntentId: "seti_1" })) } as unknown as AmbrelClient;
  const numberField = () => dom.container.querySelector("#card-number");

  it.each([
    ["the test processor named", { config: { processor: "fake" } }, true, null],
    ["a configuration without a processor", { config: {} }, false, "no payment processor"],
    ["an unknown processor", { config: { processor: "other" } }, false, "no payment processor"],
    ["a configuration that failed to load", { config: null, configError: "Network down" }, false, "Network down"],
  ])("offers a card-number form only for %s", async (_name, props, form, text) => {
    const retry = vi.fn();
    render(<CardSetupForm client={client} onSaved={() => {}} onRetryConfig={retry} {...props} />);
    await dom.flush();
    expect(numberField() !== null).toBe(form);
    if (text) expect(dom.container.textContent).toContain(text);
    if ("configError" in props) {
      dom.click("Try again");
      expect(retry).toHaveBeenCalled();
    }
  });

  it.each([
    ["a set-up answer without a set-up", { setup: {}, sync: {} }, "no payment processor"],
    ["a saved-card answer without a card", { setup: { clientSecret: "s", setupIntentId: "seti_2" }, sync: {} }, "wasn’t saved"],
  ])("says why nothing was saved after %s", async (_name, answers, text) => {
    const onSaved = vi.fn();
    const odd = {
      setupPaymentMethod: vi.fn(async () => answers.setup),
      syncPaymentMethod: vi.fn(async () => answers.sync),
    } as unknown as AmbrelClient;
    render(<CardSetupForm client={odd} onSaved={onSaved} onRetryConfig={() => {}} config={{ processor: "fake" }} />);
    await dom.flush();
    dom.container.querySelector<HTMLFormElement>("[data-card-form]")?.requestSubmit();
    await dom.flush();
    expect(dom.container.textContent).toContain(text);
    expect(onSaved).not.toHaveBeenCalled();
  });
});
