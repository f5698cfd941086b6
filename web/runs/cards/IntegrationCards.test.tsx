// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import cards from "../../locales/en/app/cards.json";
import { testDom } from "../../test/dom";
import { IntegrationCards } from "./IntegrationCards";
import type { IntegrationCall } from "./integrations";

const dom = testDom({ messages: { app: { cards } } });
const done = (id: string, name: string, json: unknown): IntegrationCall => ({ id, name, status: "done", result: { json } });
const text = (sel: string) => dom.container.querySelector(sel)?.textContent ?? "";

describe("IntegrationCards", () => {
  it("draws each kind from its result, with the words of its manoeuvres and the locale's prices", () => {
    dom.render(
      <IntegrationCards
        calls={[
          done("w", "weather", { location: { lat: 59.9139, lon: 10.7522 }, units: { temp: "°C" }, current: { icon: "snow", temp: -3.4, feels: -8 } }),
          done("m", "maps", {
            view: "route",
            markers: [{ lat: 1, lon: 1, role: "origin" }],
            line: [
              [1, 1],
              [1.01, 1.01],
            ],
            steps: [
              { text: "raw one", m: { k: "roundaboutExitOnto", exit: 2, road: "Ring Rd" } },
              { text: "raw two", m: { k: "turn" } },
            ],
            legs: [{ mode: "bus", route: "31", duration_min: 75 }],
          }),
          done("l", "marketplace_search", { query: "bike", listings: [{ title: "Road bike", price: 250, currency: "USD", condition: "like_new" }], sources: [{ id: "kijiji", status: "login_required" }] }),
        ]}
      />,
    );
    expect(text("[data-integration=weather]")).toContain("59.91, 10.75");
    expect(text("[data-integration=weather]")).toContain("-3°C");
    expect(text("[data-integration=weather]")).toContain("Feels like -8°C");
    const map = text("[data-integration=map]");
    expect(map).toContain("At the roundabout, take exit 2 onto Ring Rd");
    expect(map).toContain("raw two");
    expect(map).toContain("1 h 15 min");
    expect(map).toContain("© OpenStreetMap contributors");
    const listings = text("[data-integration=listings]");
    expect(listings).toContain("$250");
    expect(listings).toContain("Like new");
    expect(listings).toContain("kijiji: sign-in needed");
  });
});
