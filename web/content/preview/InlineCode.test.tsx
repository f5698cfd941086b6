// @vitest-environment jsdom
// A code file under its card: its first 64 KiB, fenced so that backticks inside stay code.
import { describe, expect, it } from "vitest";
import preview from "../../locales/en/app/preview.json";
import markdown from "../../locales/en/app/markdown.json";
import { testDom } from "../../test/dom";
import { PreviewClientContext, type PreviewClient } from "./client";
import { InlineCode } from "./InlineCode";

const dom = testDom({ messages: { app: { preview, markdown } } });

function clientWith(answer: () => Response, asked: RequestInit[]): () => Promise<PreviewClient> {
  const client: PreviewClient = {
    fetchFile: async (_id, options) => {
      asked.push({ headers: options?.headers });
      return answer();
    },
    mediaUrl: async () => "",
    fileMeta: async () => ({}),
  };
  return async () => client;
}

async function settle() {
  for (let i = 0; i < 20 && dom.container.querySelector("[data-inline-code=loading]"); i++) await dom.flush();
}

describe("InlineCode", () => {
  it("asks for the first 64 KiB and shows them as one code block, backticks and all", async () => {
    const asked: RequestInit[] = [];
    const text = 'print("```")\n';
    const source = clientWith(() => new Response(text, { status: 206 }), asked);
    dom.render(
      <PreviewClientContext.Provider value={source}>
        <InlineCode id="f_aaaaaaaaaaaaaaaaaaaa" name="fence.py" />
      </PreviewClientContext.Provider>,
    );
    await settle();
    expect(asked.map((a) => new Headers(a.headers).get("range"))).toEqual(["bytes=0-65535"]);
    const code = dom.container.querySelector("[data-inline-code] pre code");
    expect(code?.textContent).toBe('print("```")');
    expect(code?.className).toContain("language-python");
  });

  it("says so when the file is gone", async () => {
    const gone = Object.assign(new Error("gone"), { status: 404, code: "not_found" });
    const source: () => Promise<PreviewClient> = async () => ({ fetchFile: () => Promise.reject(gone), mediaUrl: async () => "", fileMeta: async () => ({}) });
    dom.render(
      <PreviewClientContext.Provider value={source}>
        <InlineCode id="f_aaaaaaaaaaaaaaaaaaaa" name="gone.ts" />
      </PreviewClientContext.Provider>,
    );
    await settle();
    expect(dom.container.textContent).toBe("File deleted");
  });
});
