// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { testDom } from "../../test/dom";
import en from "../../locales/en/app/learn.json";
import { AmbrelApiError } from "../../core/client/errors";
import { buttonClass, downloadText, LearnSegmented, useToolName } from "./page";
import { LearnProgress, LoadState } from "./parts";
import { useExamCountdown } from "./time";
import { TOOLS } from "../study/tools";

const dom = testDom({ messages: { app: { learn: en } } });

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("learning kit", () => {
  it("shows no-access for 403 and 404, a retry notice for other errors, placeholders while loading", () => {
    const err = (status: number) => new AmbrelApiError({ status, code: "x", message: `Failed ${status}` });
    dom.render(<LoadState error={err(404)} status={404} />);
    expect(dom.container.textContent).toContain("We couldn’t find that");
    dom.render(<LoadState error={err(403)} status={403} />);
    expect(dom.container.textContent).toContain("This page isn’t for you");
    const retry = vi.fn();
    dom.render(<LoadState error={err(500)} status={500} onRetry={retry} />);
    expect(dom.container.textContent).toContain("Failed 500");
    dom.click("Try again");
    expect(retry).toHaveBeenCalled();
    dom.render(<LoadState error={null} status={null} />);
    expect(dom.container.querySelector("[role=status]")?.getAttribute("aria-label")).toBe("Loading");
  });

  it("reports progress clamped, as 0–100", () => {
    dom.render(<LearnProgress value={1.7} />);
    const bar = dom.container.querySelector("[role=progressbar]")!;
    expect([bar.getAttribute("aria-valuenow"), bar.getAttribute("aria-label")]).toEqual(["100", "Progress"]);
  });

  it("hides the segmented thumb when no option is chosen", () => {
    const options = [
      { value: "a", label: "A" },
      { value: "b", label: "B" },
    ];
    dom.render(<LearnSegmented value="b" onChange={() => {}} options={options} label="View" />);
    const thumb = () => dom.container.querySelector<HTMLElement>("[aria-hidden=true]")!;
    expect(thumb().hidden).toBe(false);
    dom.render(<LearnSegmented value={"c" as string} onChange={() => {}} options={options} label="View" />);
    expect(thumb().hidden).toBe(true);
  });

  it("names tools from the catalogue, else by their token", () => {
    let name!: ReturnType<typeof useToolName>;
    function Probe() {
      name = useToolName();
      return null;
    }
    dom.render(<Probe />);
    expect(name("cards")).toBe("Flashcards");
    expect(name({ ...TOOLS.cards, key: "other" as never, label: "Other" })).toBe("Other");
  });

  it("treats unknown button variants as ghost", () => {
    expect(buttonClass("fancy", "lg")).toBe(buttonClass("ghost", "lg"));
    expect(buttonClass("primary")).not.toBe(buttonClass("ghost"));
  });

  it("lets a download's address go two seconds later", () => {
    vi.useFakeTimers();
    const revoke = vi.fn();
    URL.createObjectURL = vi.fn(() => "blob:x");
    URL.revokeObjectURL = revoke;
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    downloadText("notes.md", "# Hi", "text/markdown");
    expect(click).toHaveBeenCalled();
    vi.advanceTimersByTime(1_999);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith("blob:x");
    // A calendar file is kept longer.
    revoke.mockClear();
    downloadText("plan.ics", "BEGIN:VCALENDAR\r\n", "text/calendar", 30_000);
    vi.advanceTimersByTime(29_999);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledOnce();
  });

  it("counts down to an exam", () => {
    let say!: ReturnType<typeof useExamCountdown>;
    function Probe() {
      say = useExamCountdown();
      return null;
    }
    dom.render(<Probe />);
    expect([null, 0, 1, 2, 14, -1, -3].map(say)).toEqual([null, "Exam today", "Exam tomorrow", "Exam in 2 days", "Exam in 14 days", "Exam was 1 day ago", "Exam was 3 days ago"]);
  });
});
