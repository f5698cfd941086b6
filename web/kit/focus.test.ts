// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { focusLater } from "./focus";

afterEach(() => {
  document.body.replaceChildren();
});

function fields(...ids: string[]) {
  for (const id of ids) document.body.insertAdjacentHTML("beforeend", `<input id="${id}">`);
  return (id: string) => document.getElementById(id) as HTMLInputElement;
}

describe("focus moved by the page later", () => {
  it.each([
    ["nothing had the focus, and nothing has it now", null, () => {}, true],
    ["the focus is still where it was when asked", "button", () => {}, true],
    ["the element that had it left the page", "button", (f: (id: string) => HTMLInputElement) => f("button").remove(), true],
    ["the user went into another field meanwhile", null, (f: (id: string) => HTMLInputElement) => f("email").focus(), false],
    ["the user left the first field for another", "button", (f: (id: string) => HTMLInputElement) => f("email").focus(), false],
  ] as const)("%s: moves = %s", (_, before, meanwhile, moves) => {
    const f = fields("button", "email", "name");
    if (before) f(before).focus();
    const move = focusLater();
    meanwhile(f);
    const held = document.activeElement;
    expect(move(f("name"))).toBe(moves);
    expect(document.activeElement).toBe(moves ? f("name") : held);
  });
});
