// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { createTranslator } from "../core/i18n";
import { setHost } from "../core/host/current";
import type { Host } from "../core/host/types";
import { copyText } from "./clipboard";
import { typeScale } from "./dynamic-type";
import { BLOB_URL_MS, saveBlob } from "./files";
import { safeUrl } from "./safe-url";
import { formatDate, translateOr } from "./text";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("translateOr", () => {
  const t = createTranslator("en", { app: { kit: { saved: "Saved {name}" } } }, "app.kit", { onMissing: () => undefined });
  it("takes the catalogue text when there is one, else formats the English template", () => {
    expect(translateOr(t, "saved", "Stored {name}", { name: "notes" })).toBe("Saved notes");
    expect(translateOr(t, "gone", "{count, plural, one {# file} other {# files}}", { count: 2 })).toBe("2 files");
  });
});

describe("formatDate", () => {
  it.each([
    ["2026-03-04T12:00:00Z", "Mar 4, 2026"],
    [Date.UTC(2025, 11, 31, 12), "Dec 31, 2025"],
    [1767182400, "Dec 31, 2025"],
    ["not a date", ""],
    [null, ""],
  ])("%j → %j", (time, text) => expect(formatDate(time, "en-US")).toBe(text));
});

describe("safeUrl with a base", () => {
  it.each([
    ["/help", "https://quarn.ai/app", "https://quarn.ai/help"],
    ["docs", "https://quarn.ai/app/", "https://quarn.ai/app/docs"],
    ["javascript:alert(1)", "https://quarn.ai/", null],
    ["/x", "quarn-app://localhost/", null],
  ])("%j against %j → %j", (url, base, safe) => expect(safeUrl(url, base)).toBe(safe));
});

describe("typeScale", () => {
  it.each([
    [17, 1],
    [12, 1],
    [21, 1.24],
    [40, 1.94],
    [Number.NaN, 1],
  ])("%d px → %d", (px, scale) => expect(typeScale(px)).toBe(scale));
});

describe("copyText", () => {
  it("answers whether the clipboard took the text", async () => {
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error("denied"));
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    await expect(copyText("one")).resolves.toBe(true);
    await expect(copyText("two")).resolves.toBe(false);
    vi.stubGlobal("navigator", {});
    await expect(copyText("three")).resolves.toBe(false);
  });
});

describe("saveBlob", () => {
  it("uses the host's save when it has one", async () => {
    const saveFile = vi.fn().mockResolvedValue(undefined);
    setHost({ saveFile } as unknown as Host);
    const blob = new Blob(["hi"]);
    await saveBlob("notes.txt", blob);
    expect(saveFile).toHaveBeenCalledWith("notes.txt", blob);
  });

  it("else downloads through a link whose object URL is released after 30 s", async () => {
    vi.useFakeTimers();
    setHost({} as Host);
    const revoke = vi.fn();
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:x", revokeObjectURL: revoke }));
    const clicked: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(`${this.download} ${this.href}`);
    });
    await saveBlob("notes.txt", new Blob(["hi"]));
    expect(clicked).toEqual(["notes.txt blob:x"]);
    expect(document.querySelector("a[download]")).toBeNull();
    vi.advanceTimersByTime(BLOB_URL_MS - 1);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith("blob:x");
  });
});
