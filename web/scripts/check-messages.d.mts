import type { CatalogueTree } from "../locales/pipeline.mjs";

export type KeyUseKind = "text" | "value" | "namespace" | "prefix" | "any";
export interface KeyUse {
  key: string;
  kind: KeyUseKind;
  line: number;
}
export interface EnglishIndex {
  leaves: Map<string, string | string[]>;
  namespaces: Set<string>;
}

export declare function flatten(tree: CatalogueTree): EnglishIndex;
export declare function readLocale(code: string, dir?: string): { tree: CatalogueTree; errors: string[] };
export declare function messageTags(text: string): { names: Set<string>; balanced: boolean };
export interface MessageShape {
  args: Map<string, string>;
  selects: Map<string, Set<string>>;
  plurals: { name: string; ordinal: boolean; cases: Map<string, boolean> }[];
  words: string;
  tags?: Set<string>;
}
export declare function inspectMessage(text: string): {
  args: Set<string>;
  tags: Set<string>;
  problems: string[];
  shape: MessageShape | null;
};
export declare function pluralCategories(code: string, ordinal?: boolean): { all: string[]; required: string[]; single: Set<string> };
export declare function compareMessage(
  code: string,
  en: MessageShape & { tags: Set<string> },
  tr: MessageShape & { tags: Set<string> },
): string[];
export interface Glossary {
  terms: Map<string, { en?: string[]; pattern?: RegExp; use?: string; forms?: string[]; avoid?: { word: string; low: string }[] }>;
  stay: string[];
  errors: string[];
}
export declare function readStay(dir?: string): { keys: Set<string>; texts: string[]; errors: string[] };
export declare function staysEnglish(words: string, stayWords: string[], code: string): boolean;
export declare function readGlossary(code: string, dir?: string): Glossary | null;
export declare function glossaryFindings(
  code: string,
  enTermIds: string[],
  words: string,
  glossary: Glossary,
): { id: string; kind: "avoided" | "absent"; word?: string; use?: string }[];
export declare function readLocaleTable(dir?: string): { code: string; complete: boolean }[];
export declare const IDENTICAL_SHARE: number;
export declare function checkCatalogues(
  dir?: string,
  table?: { code: string; complete: boolean }[],
): {
  errors: string[];
  english: EnglishIndex;
  missing: Map<string, string[]>;
  identical: Map<string, string[]>;
  notes: Map<string, string[]>;
};
export declare function findKeyUses(source: string, fileName?: string): KeyUse[];
export declare function useIsKnown(use: KeyUse, english: EnglishIndex): boolean;
export declare function main(argv?: string[], webDir?: string, localesDir?: string): number;
export declare function escapeRegExp(text: string): string;
