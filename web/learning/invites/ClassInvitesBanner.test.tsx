// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { testDom } from "../../test/dom";
import en from "../../locales/en/app/learn.invites.json";
import { EduApiContext } from "../use-edu";
import type { ClassInvite, EduApi } from "../edu-api";
import { ClassInvitesBanner } from "./ClassInvitesBanner";

const dom = testDom({ messages: { app: { learn: { invites: en } } } });

function show(api: Partial<EduApi>, toast = vi.fn()) {
  dom.render(
    <EduApiContext.Provider value={() => Promise.resolve(api as EduApi)}>
      <ClassInvitesBanner toast={toast} />
    </EduApiContext.Provider>,
  );
  return toast;
}

const bio: ClassInvite = { classId: "c1", className: "Biology 9", role: "student", teacher: "Lin Park" };
const chem: ClassInvite = { classId: "c2", className: "Chemistry", role: "ta", teacher: null };
const banner = () => dom.container.querySelector("[data-banner=class-invites]");

describe("ClassInvitesBanner", () => {
  it.each([
    [[bio], "Lin Park invited you to join Biology 9."],
    [[chem], "You're invited to join Chemistry."],
    [[bio, chem], "You have 2 class invites."],
  ])("says %j as %s", async (invites, text) => {
    show({ invites: async () => ({ invites }) });
    await dom.flush();
    await dom.flush();
    expect(banner()?.textContent).toContain(text);
  });

  it("shows nothing without invites or when they cannot be read", async () => {
    show({ invites: async () => Promise.reject(new Error("down")) });
    await dom.flush();
    expect(banner()).toBeNull();
  });

  it("keeps the dialog open with the service's error, then joins on a second press and the banner goes", async () => {
    const answerInvite = vi.fn().mockRejectedValueOnce(new Error("The class is full")).mockResolvedValueOnce({});
    const toast = show({ invites: async () => ({ invites: [chem] }), answerInvite });
    await dom.flush();
    await dom.flush();
    dom.click("Review");
    expect(document.body.textContent).toContain("Join Chemistry?");
    expect(document.body.textContent).toContain("You're invited as a teaching assistant.");
    dom.click("Join class");
    await dom.flush();
    expect(document.body.textContent).toContain("The class is full");
    expect(banner()).not.toBeNull();
    dom.click("Join class");
    await dom.flush();
    expect(answerInvite).toHaveBeenLastCalledWith("c2", "accept");
    expect(toast).toHaveBeenCalledWith("You joined Chemistry", "success");
    expect(banner()).toBeNull();
  });
});
