import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { serverScope } from "./server-scope";

describe("serverScope", () => {
  const server = { origin: "https://s.example", apiUrl: "https://s.example/api", edgeUrl: "wss://édge.s.example", webUrl: "https://s.example" };

  it("names a server by the hash of its origin, API and edge addresses, whatever its web address", () => {
    const hex = createHash("sha256").update("https://s.example\nhttps://s.example/api\nwss://édge.s.example", "utf8").digest("hex");
    expect(serverScope(server)).toBe(`srv.${hex.slice(0, 32)}.`);
    const moved = { ...server, webUrl: "https://www.elsewhere.example" };
    expect(serverScope(moved)).toBe(serverScope(server));
    expect(serverScope({ ...server, edgeUrl: "wss://other.example" })).not.toBe(serverScope(server));
  });

  it("is empty for the built-in service", () => {
    expect(serverScope(null)).toBe("");
  });
});
