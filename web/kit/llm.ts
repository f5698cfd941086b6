// A self-hosted server's model providers: the list, their names, and the configuration a
// provider form's values make.

export const LLM_PROVIDERS = [
  { id: "openai", name: "OpenAI" },
  { id: "anthropic", name: "Anthropic" },
  { id: "gemini", name: "Google Gemini" },
  { id: "openrouter", name: "OpenRouter" },
  { id: "ollama", name: "Ollama" },
] as const;

export const providerName = (id: string): string => LLM_PROVIDERS.find((p) => p.id === id)?.name ?? id;

/** Ollama is reached at an address; the others with an API key. */
export const isUrlProvider = (id: string): boolean => id === "ollama";

export interface LlmDraft {
  provider: string;
  /** The API key, or Ollama's address. */
  secret: string;
  model: string;
}

export type LlmConfig = { provider: string; apiKey: string; model?: string } | { provider: string; baseUrl: string; model?: string };
export type LlmError = "needKey" | "needUrl";

export const API_KEY_MAX = 500;
export const MODEL_MAX = 200;

/** The configuration a draft makes, or what is missing from it. */
export function llmConfigOf(draft: LlmDraft): LlmConfig | LlmError {
  const secret = draft.secret.trim();
  const model = draft.model.trim();
  const withModel = model ? { model } : {};
  if (isUrlProvider(draft.provider)) {
    return /^https?:\/\/[^\s/]/.test(secret) ? { provider: draft.provider, baseUrl: secret, ...withModel } : "needUrl";
  }
  return secret ? { provider: draft.provider, apiKey: secret, ...withModel } : "needKey";
}

export const JOIN_MODES = ["single-user", "invite-only", "open"] as const;
export type JoinMode = (typeof JOIN_MODES)[number];
export const isJoinMode = (v: unknown): v is JoinMode => typeof v === "string" && (JOIN_MODES as readonly string[]).includes(v);
