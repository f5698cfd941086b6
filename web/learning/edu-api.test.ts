import { describe, expect, it, vi } from "vitest";
import type { AmbrelClient } from "../core/client/client";
import { eduApi } from "./edu-api";

function fake() {
  const request = vi.fn((_origin: string, _path: string, _options?: unknown) => Promise.resolve({}));
  return { api: eduApi({ request, apiUrl: "https://api.test" } as unknown as AmbrelClient), request };
}

describe("eduApi", () => {
  it.each([
    ["set", (a: ReturnType<typeof eduApi>) => a.set("a/b?c"), "/v1/edu/sets/a%2Fb%3Fc", undefined],
    ["deleteSource", (a: ReturnType<typeof eduApi>) => a.deleteSource("s 1", "x#y"), "/v1/edu/sets/s%201/sources/x%23y", "DELETE"],
    ["reviewDue without a deck", (a: ReturnType<typeof eduApi>) => a.reviewDue({ deckId: "", limit: 5 }), "/v1/edu/review/due?limit=5", undefined],
    ["reviewDue of a deck", (a: ReturnType<typeof eduApi>) => a.reviewDue({ deckId: "d&1", limit: 500 }), "/v1/edu/review/due?deckId=d%261&limit=500", undefined],
    ["quiz with its key", (a: ReturnType<typeof eduApi>) => a.quiz("q1", { key: true }), "/v1/edu/quizzes/q1?key=1", undefined],
    ["quiz without", (a: ReturnType<typeof eduApi>) => a.quiz("q1"), "/v1/edu/quizzes/q1", undefined],
    ["startAttempt", (a: ReturnType<typeof eduApi>) => a.startAttempt("q/1"), "/v1/edu/quizzes/q%2F1/attempts", "POST"],
    ["answer", (a: ReturnType<typeof eduApi>) => a.answer("t1", { questionId: "q1", response: true }), "/v1/edu/attempts/t1/answers", "POST"],
    ["finishAttempt", (a: ReturnType<typeof eduApi>) => a.finishAttempt("t1"), "/v1/edu/attempts/t1/finish", "POST"],
    ["putCards", (a: ReturnType<typeof eduApi>) => a.putCards("d1", []), "/v1/edu/decks/d1/cards", "PUT"],
    ["exportText", (a: ReturnType<typeof eduApi>) => a.exportText("notes", "n1", "md"), "/v1/edu/export/notes/n1?format=md", undefined],
  ])("%s", (_name, call, path, method) => {
    const { api, request } = fake();
    void call(api);
    expect(request.mock.calls[0]![1]).toBe(path);
    expect((request.mock.calls[0]![2] as { method?: string } | undefined)?.method).toBe(method);
  });

  it("puts a card list under cards and addresses exports", () => {
    const { api, request } = fake();
    void api.putCards("d1", [{ id: "c1", kind: "basic", front_md: "a", back_md: "b" }]);
    expect((request.mock.calls[0]![2] as { json: unknown }).json).toEqual({ cards: [{ id: "c1", kind: "basic", front_md: "a", back_md: "b" }] });
    expect(api.exportUrl("deck", "d 1", "csv")).toBe("https://api.test/v1/edu/export/deck/d%201?format=csv");
  });
});
