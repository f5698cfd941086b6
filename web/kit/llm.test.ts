import { describe, expect, it } from "vitest";
import { isUrlProvider, llmConfigOf, providerName } from "./llm";

describe("llmConfigOf", () => {
  it.each([
    [{ provider: "ollama", secret: "192.168.1.20:11434", model: "" }, "needUrl"],
    [{ provider: "ollama", secret: "localhost:11434", model: "llama3" }, "needUrl"],
    [{ provider: "ollama", secret: "http://", model: "" }, "needUrl"],
    [{ provider: "ollama", secret: "http:///x", model: "" }, "needUrl"],
    [{ provider: "ollama", secret: "ftp://host", model: "" }, "needUrl"],
    [{ provider: "ollama", secret: " http://host ", model: "   " }, { provider: "ollama", baseUrl: "http://host" }],
    [{ provider: "ollama", secret: "https://gpu.lan:11434", model: " llama3 " }, { provider: "ollama", baseUrl: "https://gpu.lan:11434", model: "llama3" }],
    [{ provider: "openai", secret: "  ", model: "gpt" }, "needKey"],
    [{ provider: "anthropic", secret: " sk-ant ", model: "   " }, { provider: "anthropic", apiKey: "sk-ant" }],
    [{ provider: "openrouter", secret: "k", model: "x/y" }, { provider: "openrouter", apiKey: "k", model: "x/y" }],
  ])("%j gives %j", (draft, config) => {
    expect(llmConfigOf(draft)).toEqual(config);
  });

  it("names providers, unknown ones by their id", () => {
    expect([providerName("gemini"), providerName("mistral"), isUrlProvider("ollama"), isUrlProvider("openai")]).toEqual(["Google Gemini", "mistral", true, false]);
  });
});
