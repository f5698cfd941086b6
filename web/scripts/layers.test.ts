import { join } from "node:path";
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";
import { checkFeatureDeps, crossFolderCircles, layerProblem, WEB_DIR } from "./layers.mjs";

describe("which imports break the layers", () => {
  it.each([
    ["kit/Button.tsx", "core/i18n/provider.tsx", null],
    ["content/markdown/Markdown.tsx", "kit/index.ts", null],
    ["conversation/chat/Chat.tsx", "conversation/messages/index.ts", null],
    ["account/payments/logic.ts", "conversation/index.ts", null],
    ["app/root/slots.ts", "runs/approval/timer/AnswerTimer.tsx", null],
    ["conversation/chat/e2e/chat-page.tsx", "app/start/boot-window.tsx", null],
    ["core/live/chat.ts", "locales/en/app/chat.json", null],
    ["core/client/client.ts", "kit/index.ts", "above it"],
    ["kit/Modal.tsx", "content/markdown/index.ts", "above it"],
    ["content/markdown/refs.ts", "conversation/helpers/index.ts", "above it"],
    ["kit/page.tsx", "app/root/Frame.tsx", "nothing imports web/app"],
    ["conversation/messages/placeholders.tsx", "app/root/slots.ts", "nothing imports web/app"],
    ["conversation/chat/chat.test.ts", "app/router/routes.tsx", "nothing imports web/app"],
    ["conversation/messages/placeholders.tsx", "runs/approval/timer/AnswerTimer.tsx", "through runs/index.ts"],
    ["account/payments/logic.ts", "conversation/chat-model/index.ts", "through conversation/index.ts"],
    ["conversation/chat/Chat.tsx", "account/index.ts", "FEATURE_DEPS"],
    ["kit/Button.tsx", "e2e/browser-test.mjs", "harness"],
  ])("%s -> %s", (from, to, problem) => {
    const found = layerProblem(from, to);
    if (problem === null) expect(found).toBeNull();
    else expect(found).toContain(problem);
  });

  it("refuses a circle among the features' allowed imports", () => {
    expect(() => checkFeatureDeps({ auth: ["account"], account: ["conversation"], conversation: ["auth"] })).toThrow(/auth -> account -> conversation -> auth/);
    expect(() => checkFeatureDeps({ auth: ["account"], account: [] })).not.toThrow();
  });
});

describe("import circles", () => {
  it("reports only those that span folders", () => {
    const graph = new Map([
      ["/w/a/x.ts", ["/w/a/y.ts"]],
      ["/w/a/y.ts", ["/w/a/x.ts"]],
      ["/w/b/p.ts", ["/w/b/q/r.ts"]],
      ["/w/b/q/r.ts", ["/w/c/s.ts"]],
      ["/w/c/s.ts", ["/w/b/p.ts", "/w/a/x.ts"]],
    ]);
    expect(crossFolderCircles(graph)).toEqual([["/w/b/p.ts", "/w/b/q/r.ts", "/w/c/s.ts"]]);
  });
});

describe("the lint run", () => {
  it("fails a planted import that runs up a layer", async () => {
    const eslint = new ESLint({ cwd: WEB_DIR });
    const planted = 'import { Chat } from "../conversation/chat/Chat";\nexport const page = Chat;\n';
    const [result] = await eslint.lintText(planted, { filePath: join(WEB_DIR, "kit", "planted.ts") });
    expect(result!.messages.map((m) => m.ruleId)).toContain("layers/imports");
    const [clean] = await eslint.lintText('import { cx } from "./cx";\nexport const join = cx;\n', { filePath: join(WEB_DIR, "kit", "planted.ts") });
    expect(clean!.messages.filter((m) => m.ruleId?.startsWith("layers/"))).toEqual([]);
    // The typed rules build the whole project's program first: slow on a small, busy machine.
  }, 180_000);
});
