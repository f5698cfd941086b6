import { describe, expect, it, vi } from "vitest";
import lib from "../../locales/en/app/lib.json";
import connections from "../../locales/en/app/connections.json";
import { AmbrelApiError } from "../../core/client/errors";
import { createTranslator } from "../../core/i18n/translator";
import { confirmPairing } from "./pairing";

const messages = { app: { lib, connections } };
const t = createTranslator("en", messages, "app.lib.pairConfirm");
const tc = createTranslator("en", messages, "app.connections");

function setUp(info: unknown, answer: boolean) {
  const client = {
    pairInfo: vi.fn(async () => {
      if (info instanceof Error) throw info;
      return info;
    }),
    approveNode: vi.fn(async () => ({})),
    denyPairing: vi.fn(async () => ({})),
  };
  const confirm = vi.fn(async (_request: unknown) => answer);
  const toast = vi.fn();
  const onAdded = vi.fn();
  return { client, confirm, toast, onAdded, deps: { client, confirm, toast, t, tc, onAdded } };
}

describe("a pairing code from the address", () => {
  it("names the computer and where the request came from; allowing approves it, says so and counts a new connection", async () => {
    const s = setUp({ name: "Ada's laptop", os: "linux", platform: "computer", requester: { ip: "203.0.113.9", agent: "quarn-node/1.0" } }, true);
    expect(await confirmPairing("ABCD-2345", s.deps)).toBe("allowed");
    expect(s.confirm).toHaveBeenCalledWith({
      title: "Allow the computer “Ada's laptop” (Linux) to use your Quarn AI?",
      body: "Only continue if you just started this on your own computer.\n\nRequested from 203.0.113.9 · Quarn AI app.",
      confirmLabel: "Allow",
      danger: true,
    });
    expect(s.client.approveNode).toHaveBeenCalledWith("ABCD-2345");
    expect(s.toast).toHaveBeenCalledWith("Ada's laptop added", "success");
    expect(s.onAdded).toHaveBeenCalled();
  });

  it("a browser is asked about as a browser; refusing denies the code", async () => {
    const s = setUp({ name: "Chrome", os: "macos", platform: "browser" }, false);
    expect(await confirmPairing("wxyz", s.deps)).toBe("refused");
    expect(s.confirm.mock.calls[0]?.[0]).toMatchObject({
      title: "Allow the browser “Chrome” (macOS) to use your Quarn AI?",
      body: "Only continue if you just started this on your own browser.",
    });
    expect(s.client.denyPairing).toHaveBeenCalledWith("wxyz");
    expect(s.client.approveNode).not.toHaveBeenCalled();
  });

  it.each([
    ["an invalid code", new AmbrelApiError({ status: 404, code: "invalid_code", message: "x" }), "That code didn't work. Check it and try again."],
    ["another failure", new AmbrelApiError({ status: 500, code: "boom", message: "Ambrel had a problem." }), "Quarn had a problem."],
  ])("%s says so", async (_name, error, text) => {
    const s = setUp(error, true);
    expect(await confirmPairing("ABCD", s.deps)).toBe("failed");
    expect(s.confirm).not.toHaveBeenCalled();
    expect(s.toast).toHaveBeenCalledWith(text, "error");
  });
});
