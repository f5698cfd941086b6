// Flash cards against the local service: a review stores the state the device previewed, a
// deck's cards replaced keep the states of the cards kept, imports count what they added, and
// exports read back into the same cards.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AmbrelClient } from "../../core/client/client";
import { pageClient, signIn, startLocalService, Keyring, type RunningService } from "../../core/client/test/support";
import { eduApi } from "../edu-api";
import { cardStateOr, preview } from "./fsrs";
import { cardsFromCsv, parseAnki } from "./import";

let svc: RunningService;
let client: AmbrelClient;

beforeAll(async () => {
  svc = await startLocalService();
  client = pageClient(svc, { store: new Keyring(0).store() });
  await signIn(client);
});
afterAll(() => svc.close());

async function seeded(): Promise<{ deck: string }> {
  const res = await fetch(`${svc.controlUrl}/edu`, { method: "POST", headers: { "x-control-token": svc.controlToken, "content-type": "application/json" }, body: JSON.stringify({ seed: true }) });
  return res.json() as Promise<{ deck: string }>;
}

describe("flash cards in the local service", () => {
  it("stores the state the device previews, and refuses a rating that is not one", async () => {
    const api = eduApi(client);
    const { deck } = await seeded();
    const [card] = (await api.reviewDue({ deckId: deck, limit: 10 })).cards;
    const before = Date.now();
    const { state } = await api.review({ cardId: card!.id, rating: 3, durationMs: 1200 });
    const expected = preview(cardStateOr(card!.state, before), before, { seed: card!.id })[3].state;
    expect(state).toMatchObject({ state: expected.state, step: expected.step, reps: 1, stability: expected.stability, difficulty: expected.difficulty });
    expect((await api.deck(deck)).states?.[card!.id]).toMatchObject({ state: "learning" });
    await expect(api.review({ cardId: card!.id, rating: 5, durationMs: 0 })).rejects.toMatchObject({ status: 400 });
    await expect(api.review({ cardId: "nope", rating: 1, durationMs: 0 })).rejects.toMatchObject({ status: 404 });
  });

  it("replaces the cards in order, keeping the kept cards' states", async () => {
    const api = eduApi(client);
    const { deck } = await seeded();
    const d = await api.deck(deck);
    const reviewed = d.cards[3]!;
    const saved = await api.putCards(deck, [reviewed, { id: "", kind: "basic", front_md: "New", back_md: "Card" }]);
    expect(saved.cards.map((c) => c.front_md)).toEqual(["ATP", "New"]);
    expect(saved.cards[0]!.id).toBe(reviewed.id);
    expect(Object.keys(saved.states ?? {})).toEqual([reviewed.id]);
  });

  it("imports a paste and exports what reads back as the same cards", async () => {
    const api = eduApi(client);
    const { deck } = await seeded();
    await api.putCards(deck, []);
    expect(await api.importCards(deck, { format: "quizlet", text: "Chloroplast\tWhere photosynthesis happens\nno definition" })).toEqual({ added: 1 });
    expect(await api.importCards(deck, { format: "csv", text: 'front,back\n"""hi"" she said","two, lines\nhere"\n' })).toEqual({ added: 1 });
    await expect(api.importCards(deck, { format: "docx", text: "x" })).rejects.toMatchObject({ status: 400 });
    const faces = [
      ["Chloroplast", "Where photosynthesis happens"],
      ['"hi" she said', "two, lines\nhere"],
    ];
    const csv = await api.exportText("deck", deck, "csv");
    expect(cardsFromCsv(csv).cards.map((c) => [c.front_md, c.back_md])).toEqual(faces);
    const anki = await api.exportText("deck", deck, "anki");
    expect(parseAnki(anki).cards.map((c) => [c.front_md, c.back_md])).toEqual(faces);
  });
});
