import { describe, expect, it } from "vitest";
import { applyCardPatch } from "./patch";
import { cardFreshness, cardsFromToolCalls, indexCards, type CardToolCall } from "./records";
import type { CardSpec } from "./format";

const spec = (title: string, extra: Partial<CardSpec> = {}): CardSpec => ({
  schema: "quarn-ui/1",
  title,
  summary: `${title} summary`,
  body: [
    { type: "text", id: "intro", md: "Hi" },
    {
      type: "section",
      children: [
        { type: "progress", id: "prog", steps: [{ id: "s1", label: "Fetch", status: "done" }, { id: "s2", label: "Build", status: "running" }] },
        { type: "form", id: "form", fields: [{ id: "email", label: "Email", kind: "text" }] },
      ],
    },
  ],
  actions: [{ id: "go", label: "Go" }],
  ...extra,
});

const show = (id: string, args: Record<string, unknown>, json?: unknown): CardToolCall => ({
  id,
  name: "ui_show",
  args,
  result: json === undefined ? null : { json },
});
const update = (id: string, args: Record<string, unknown>, json?: unknown): CardToolCall => ({
  id,
  name: "ui_update",
  args,
  result: json === undefined ? null : { json },
});

describe("cardsFromToolCalls", () => {
  it("builds records from shows and updates in call order", () => {
    const cards = cardsFromToolCalls([
      show("c1", { spec: spec("Draft") }, { ok: true, card_id: "card_1", version: 1 }),
      { id: "t1", name: "web_search", args: {}, result: { json: { ok: true } } },
      update("c2", { card_id: "card_1", patch: [{ id: "$card", set: { title: "New" } }] }, { ok: true }),
      update("c3", { card_id: "card_1", state: "Done", tone: "success" }, { ok: true, version: 7 }),
      update("c4", { card_id: "card_1" }, { ok: true, spec: spec("From tool"), version: 9 }),
    ]);
    const record = cards.get("card_1");
    expect(record).toMatchObject({ cardId: "card_1", callId: "c1", version: 9, updates: ["c2", "c3", "c4"] });
    expect(record?.spec.title).toBe("From tool");
  });

  it("lays a patch, then state and tone over the current spec, counting versions up", () => {
    const cards = cardsFromToolCalls([
      show("c1", { spec: spec("Draft") }, { card_id: "k" }),
      update("c2", { card_id: "k", patch: [{ id: "$card", set: { title: "New" } }], state: "Working", tone: "working" }),
    ]);
    const record = cards.get("k");
    expect(record?.version).toBe(2);
    expect(record?.spec).toMatchObject({ title: "New", state: "Working", tone: "working" });
    expect(record?.spec.body).toEqual(spec("Draft").body);
  });

  it("skips failed calls and updates of unknown cards, and keys unanswered shows by call", () => {
    const cards = cardsFromToolCalls([
      show("c1", { spec: spec("Failed") }, { ok: false, error: "invalid" }),
      show("c2", { spec: spec("Pending") }),
      update("c3", { card_id: "nope", spec: spec("Lost") }),
      update("c4", { card_id: "pending:c2", spec: spec("Replaced") }, { ok: false }),
    ]);
    expect([...cards.keys()]).toEqual(["pending:c2"]);
    expect(cards.get("pending:c2")).toMatchObject({ version: 1, updates: [], spec: { title: "Pending" } });
  });

  it("indexes records by their show call and hides the update calls", () => {
    const cards = cardsFromToolCalls([
      show("c1", { spec: spec("A") }, { card_id: "a" }),
      show("c2", { spec: spec("B") }, { card_id: "b" }),
      update("c3", { card_id: "a", state: "x" }),
    ]);
    const { byCall, hidden } = indexCards(cards);
    expect([...byCall.keys()]).toEqual(["c1", "c2"]);
    expect([...hidden]).toEqual(["c3"]);
  });

  it("tells whether a version is current", () => {
    const record = { cardId: "a", version: 3, spec: spec("A"), callId: "c", updates: [] };
    expect(cardFreshness(undefined, 1)).toBe("missing");
    expect(cardFreshness(record, 3)).toBe("ok");
    expect(cardFreshness(record, 2)).toBe("stale");
    expect(cardFreshness({ ...record, spec: spec("A", { done: true }) }, 3)).toBe("done");
  });
});

describe("applyCardPatch", () => {
  it("changes the card's own fields but never its schema or body, and leaves the input alone", () => {
    const before = spec("Old");
    const frozen = JSON.stringify(before);
    const { spec: after, errors } = applyCardPatch(before, [{ id: "$card", set: { title: "New", schema: "x", body: [] } }]);
    expect(errors).toEqual([]);
    expect(after.title).toBe("New");
    expect(after.schema).toBe("quarn-ui/1");
    expect(after.body).toEqual(before.body);
    expect(JSON.stringify(before)).toBe(frozen);
  });

  it("finds nodes first, then actions, then entries of nodes, by id", () => {
    const { spec: after, errors } = applyCardPatch(spec("A"), [
      { id: "intro", set: { md: "Hello", type: "code", id: "other" } },
      { id: "s2", set: { status: "done" } },
      { id: "go", set: { label: "Start" } },
      { id: "email", remove: true },
      { id: "prog", remove: true },
    ]);
    expect(errors).toEqual([]);
    expect(after.body[0]).toEqual({ type: "text", id: "intro", md: "Hello" });
    expect(after.actions?.[0]?.label).toBe("Start");
    expect(after.body[1]).toEqual({ type: "section", children: [{ type: "form", id: "form", fields: [] }] });
  });

  it("reports unknown ids and malformed operations, applying the rest", () => {
    const { spec: after, errors } = applyCardPatch(spec("A"), [
      { id: "ghost", set: { x: 1 } },
      { id: "$card", remove: true },
      { set: { title: "no id" } },
      { id: "$card", set: { subtitle: "kept" } },
    ]);
    expect(errors.map((e) => [e.code, e.path])).toEqual([
      ["bad_ref", "patch[0]"],
      ["bad_value", "patch[1]"],
      ["bad_value", "patch[2]"],
    ]);
    expect(errors[0]?.message).toContain('"ghost"');
    expect(after.subtitle).toBe("kept");
  });
});
