// @vitest-environment jsdom
import { act, useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import cards from "../../locales/en/app/cards.json";
import kit from "../../locales/en/app/kit.json";
import { testDom } from "../../test/dom";
import { CardsContext } from "../../conversation";
import type { CardRecord, CardSpec } from "../../core/schemas/cards";
import { CardRecordView } from "./LiveCard";

const send = vi.fn<(text: string) => boolean>();
beforeEach(() => {
  send.mockReset();
  send.mockReturnValue(true);
});
const dom = testDom({ messages: { app: { cards, kit } } });

const form = (extra: Record<string, unknown>[] = []): CardSpec => ({
  schema: "quarn-ui/1",
  title: "Trip",
  summary: "A trip form",
  body: [
    {
      type: "form",
      id: "trip",
      fields: [
        { id: "name", kind: "text", label: "Name", required: true },
        { id: "date", kind: "date", label: "Date", required: true },
        ...extra,
      ],
    },
  ],
  actions: [
    { id: "later", label: "Not now", style: "secondary" },
    { id: "send", label: "Send", style: "primary" },
  ],
});
const record = (spec: CardSpec, version = 1): CardRecord => ({ cardId: "card_1", version, spec, callId: "call_1", updates: [] });

/** The card in a chat that keeps the pending marks, as the chat page does. */
function Chat({ rec, busy = false }: { rec: CardRecord; busy?: boolean }) {
  const [pending, setPending] = useState<ReadonlyMap<string, number>>(new Map());
  return (
    <CardsContext.Provider value={{ send, busy, pending, markPending: (c, v) => setPending(new Map(pending).set(c, v)) }}>
      <CardRecordView record={rec} />
    </CardsContext.Provider>
  );
}

const q = (sel: string) => dom.container.querySelector<HTMLElement>(sel);
const input = (field: string) => q(`[data-field="${field}"] input`) as HTMLInputElement;
const click = (sel: string) => act(() => q(sel)!.click());

describe("LiveCard", () => {
  it.each([
    ["a spec with issues", { schema: "quarn-ui/1", title: "Broken", summary: "", body: [] }, "Broken", "This card can’t be shown here."],
    ["another schema", { schema: "quarn-ui/2", title: "Future", summary: "From a newer agent", body: [{ type: "divider" }] }, "Future", "From a newer agent"],
  ])("%s shows the fallback with the title and summary", (_, spec, title, text) => {
    dom.render(<Chat rec={record(spec as CardSpec)} />);
    expect(q('[data-live-card="fallback"]')?.textContent).toBe(title + text);
  });

  it("a single choice of three short options is a segmented control; a fourth makes rows", () => {
    const choice = (n: number): CardSpec => ({
      schema: "quarn-ui/1",
      title: "Pick",
      summary: "Pick one",
      body: [{ type: "choice", id: "c", options: ["City", "Beach", "Hills", "Lake"].slice(0, n).map((label, i) => ({ id: `o${i}`, label })) }],
    });
    dom.render(<Chat rec={record(choice(3))} />);
    expect(q("[data-choice=c]")?.dataset.layout).toBe("segmented");
    expect(dom.container.querySelectorAll('[role="radiogroup"] input[type=radio]')).toHaveLength(3);
    dom.unmount();
    dom.render(<Chat rec={record(choice(4))} />);
    expect(q("[data-choice=c]")?.dataset.layout).toBe("rows");
    expect(dom.container.querySelectorAll("fieldset input[type=radio]")).toHaveLength(4);
  });

  it("a primary action with empty required fields sends nothing and counts them; filled, it sends once and waits", () => {
    dom.render(<Chat rec={record(form())} />);
    click('[data-card-action="send"]');
    expect(send).not.toHaveBeenCalled();
    expect(q("[data-card-problems]")?.textContent).toBe("Fill in the 2 marked fields first.");
    expect(dom.container.querySelectorAll('[data-field-error="required"]')).toHaveLength(2);

    dom.type(input("name"), "Ada");
    expect(q("[data-card-problems]")?.textContent).toBe("Fill in the marked field first.");
    // Actions that are not primary go without the check.
    click('[data-card-action="later"]');
    expect(send).toHaveBeenCalledTimes(1);
    expect(send.mock.calls[0]?.[0]).toBe('[card card_1 v1] user pressed "Not now" (later) with {"name":"Ada"}');
  });

  it("a sent version waits for the answer: its buttons show so and take no second press", () => {
    dom.render(<Chat rec={record(form())} />);
    dom.type(input("name"), "Ada");
    dom.type(input("date"), "2026-12-24");
    click('[data-card-action="send"]');
    expect(send).toHaveBeenCalledWith('[card card_1 v1] user pressed "Send" (send) with {"name":"Ada","date":"2026-12-24"}');
    expect(q('[data-card-action="send"]')?.textContent).toBe("Waiting for Quarn…");
    click('[data-card-action="send"]');
    expect(send).toHaveBeenCalledTimes(1);
  });

  it("a busy chat or a card the agent has not answered yet takes no press", () => {
    dom.render(<Chat rec={record(form([]))} busy />);
    expect((q('[data-card-action="later"]') as HTMLButtonElement).disabled).toBe(true);
    dom.unmount();
    dom.render(<Chat rec={{ ...record(form()), cardId: "pending:call_1" }} />);
    click('[data-card-action="later"]');
    expect(send).not.toHaveBeenCalled();
  });

  it("an update while the user types keeps the typed values and offers Refresh, which takes the new version", () => {
    const v2 = form([{ id: "notes", kind: "longtext", label: "Notes" }]);
    dom.render(<Chat rec={record(form())} />);
    dom.type(input("name"), "Ada");
    dom.render(<Chat rec={record(v2, 2)} />);
    expect(input("name").value).toBe("Ada");
    expect(q("[data-card-changed]")?.textContent).toContain("This card changed while you were editing.");
    expect(q("[data-field=notes]")).toBeNull();
    // The shown version is out of date: a press goes nowhere.
    click('[data-card-action="later"]');
    expect(send).not.toHaveBeenCalled();

    click("[data-card-refresh]");
    expect(q("[data-card-changed]")).toBeNull();
    expect(input("name").value).toBe("");
    expect(q("[data-field=notes]")).not.toBeNull();
    expect(q("[data-live-card]")?.dataset.version).toBe("2");
  });

  it("without edits, or after the user's own send, a new version simply replaces the view", () => {
    const v2 = form([{ id: "notes", kind: "longtext", label: "Notes" }]);
    dom.render(<Chat rec={record(form())} />);
    dom.render(<Chat rec={record(v2, 2)} />);
    expect(q("[data-card-changed]")).toBeNull();
    expect(q("[data-field=notes]")).not.toBeNull();

    dom.type(input("name"), "Ada");
    dom.type(input("date"), "2026-12-24");
    click('[data-card-action="send"]');
    dom.render(<Chat rec={record({ ...v2, done: true, summary: "Sent for Ada" }, 3)} />);
    expect(q("[data-card-changed]")).toBeNull();
    expect(q("[data-card-summary]")?.textContent?.trim()).toBe("Sent for Ada");
  });
});
