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
export declare function inspectMessage(text: string): { args: Set<string>; tags: Set<string>; problems: string[] };
export declare function checkCatalogues(
  dir?: string,
  codes?: string[],
): { errors: string[]; english: EnglishIndex; missing: Map<string, string[]> };
export declare function findKeyUses(source: string, fileName?: string): KeyUse[];
export declare function useIsKnown(use: KeyUse, english: EnglishIndex): boolean;
export declare function main(argv?: string[], webDir?: string, localesDir?: string): number;
