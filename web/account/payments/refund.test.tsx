// @vitest-environment jsdom
// The refund dialog sends only an amount it read one way, and its button names what it sends.
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../core/i18n/provider";
import { AppContext, type AppContextValue } from "../../core/session/context";
import payments from "../../locales/en/app/payments.json";
import kit from "../../locales/en/app/kit.json";
import common from "../../locales/en/app/common.json";
import { testDom } from "../../test/dom";
import type { PaymentRecord } from "./pending/logic";
import { RefundDialog } from "./RefundDialog";

const dom = testDom();
const paid: PaymentRecord = { id: "pay_9", status: "succeeded", amountMinor: 200000, currency: "EUR", refundable: true, merchant: { name: "Paper Co" } };

function open() {
  const refundPayment = vi.fn(async (_id: string, body: Record<string, unknown>) => ({ ...paid, amountRefundedMinor: body.amountMinor }));
  const app = { client: { refundPayment }, upsertPayment: vi.fn(), toast: vi.fn() } as unknown as AppContextValue;
  dom.render(
    <LocaleProvider locale="de" messages={{ app: { payments, kit, common } }}>
      <AppContext.Provider value={app}>
        <RefundDialog payment={paid} onClose={() => {}} />
      </AppContext.Provider>
    </LocaleProvider>,
  );
  act(() => document.querySelector<HTMLInputElement>("input[type=radio][value=part]")!.click());
  return refundPayment;
}

const confirm = () => document.querySelector<HTMLButtonElement>("[data-refund-confirm]")!;
const field = () => document.querySelector<HTMLInputElement>("#refund-amount")!;

describe("a part refund in German", () => {
  it("refuses 12.50 as readable two ways and sends 12,50 as twelve euros fifty", async () => {
    const refundPayment = open();
    dom.type(field(), "12.50");
    expect(confirm().textContent).toBe("Refund");
    act(() => confirm().click());
    await dom.flush();
    expect(document.body.textContent).toContain("“12.50” can be read two ways");
    expect(refundPayment).not.toHaveBeenCalled();

    dom.type(field(), "12,50");
    expect(confirm().textContent).toBe("Refund 12,50\u00a0€");
    act(() => confirm().click());
    await dom.flush();
    expect(refundPayment).toHaveBeenCalledWith("pay_9", { amountMinor: 1250 });
  });
});
