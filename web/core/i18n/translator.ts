import type { ReactNode } from "react";
import { formatMessage, formatPieces, type MessageParams } from "./format";
import { renderTags, type RichValue } from "./rich";
import { isPlainObject } from "../guards";

/** A catalogue: a tree whose leaves are message texts or, for a few keys, lists of texts. */
export type MessageValue = string | readonly string[] | Messages;
export interface Messages {
  readonly [key: string]: MessageValue;
}

export type RichParams = Readonly<Record<string, RichValue | string | number>>;

export interface Translator {
  /** The message at namespace + "." + key, formatted; a missing key answers the full key. */
  (key: string, params?: MessageParams): string;
  /** Like the call, then inline tags named in `params` become elements. */
  rich(key: string, params?: RichParams): ReactNode;
  /** The stored value unformatted: a text, a list or a sub-tree. */
  raw(key: string): MessageValue | undefined;
  /** Formats a given message text in this translator's locale. */
  format(message: string, params?: MessageParams): string;
  /** Whether the key holds any value. */
  has(key: string): boolean;
  /** A translator for namespace + "." + name. */
  sub(name: string): Translator;
  readonly locale: string;
  readonly namespace: string;
}

export interface TranslatorOptions {
  onMissing?: (fullKey: string, locale: string) => void;
  /** Full keys answered from another full key instead; sub-translators keep them. */
  aliases?: Readonly<Record<string, string>>;
}

export function defaultOnMissing(fullKey: string, locale: string): void {
  console.error(`[i18n] missing message "${fullKey}" (${locale})`);
}

const join = (namespace: string, key: string) => (namespace ? (key ? `${namespace}.${key}` : namespace) : key);

function isTree(value: unknown): value is Messages {
  return isPlainObject(value);
}

/** The value at a dotted key, or undefined. */
export function lookup(messages: Messages, fullKey: string): MessageValue | undefined {
  let node: MessageValue | undefined = messages;
  for (const seg of fullKey.split(".")) {
    if (!isTree(node) || !Object.hasOwn(node, seg)) return undefined;
    node = node[seg];
  }
  return node;
}

export function createTranslator(
  locale: string,
  messages: Messages,
  namespace = "",
  { onMissing = defaultOnMissing, aliases }: TranslatorOptions = {},
): Translator {
  const fullKeyOf = (key: string) => {
    const full = join(namespace, key);
    return aliases && Object.hasOwn(aliases, full) ? (aliases[full] as string) : full;
  };

  const text = (key: string): string | undefined => {
    const fullKey = fullKeyOf(key);
    const value = lookup(messages, fullKey);
    if (typeof value === "string") return value;
    onMissing(fullKey, locale);
    return undefined;
  };

  const t = ((key: string, params?: MessageParams) => {
    const message = text(key);
    return message === undefined ? fullKeyOf(key) : formatMessage(locale, message, params);
  }) as Translator;

  const members: Omit<Translator, "locale" | "namespace"> = {
    rich(key, params) {
      const message = text(key);
      if (message === undefined) return fullKeyOf(key);
      return renderTags(formatPieces(locale, message, params), params);
    },
    raw(key) {
      const fullKey = fullKeyOf(key);
      const value = lookup(messages, fullKey);
      if (value === undefined) onMissing(fullKey, locale);
      return value;
    },
    format: (message, params) => formatMessage(locale, message, params),
    has: (key) => lookup(messages, fullKeyOf(key)) !== undefined,
    sub: (name) => createTranslator(locale, messages, join(namespace, name), { onMissing, aliases }),
  };
  Object.assign(t, members);
  Object.defineProperty(t, "locale", { value: locale, enumerable: true });
  Object.defineProperty(t, "namespace", { value: namespace, enumerable: true });
  return t;
}

/**
 * A copy of `base` with `over` laid over it: objects on both sides merge the same way, any
 * other value of `over` wins (lists are replaced, not merged).
 */
export function mergeMessages(base: Messages, over: Messages): Messages {
  const out: Record<string, MessageValue> = {};
  // defineProperty, so that a key named "__proto__" stays an ordinary key.
  const put = (key: string, value: MessageValue) =>
    Object.defineProperty(out, key, { value, enumerable: true, writable: true, configurable: true });
  for (const [key, value] of Object.entries(base)) put(key, value);
  for (const [key, value] of Object.entries(over)) {
    const prev = Object.hasOwn(out, key) ? out[key] : undefined;
    put(key, isTree(prev) && isTree(value) ? mergeMessages(prev, value) : value);
  }
  return out;
}
