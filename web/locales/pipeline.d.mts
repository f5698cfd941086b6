import type { Plugin } from "vite";

export type CatalogueTree = { [key: string]: string | string[] | CatalogueTree };
export type CatalogueKind = "app" | "site";

export declare const LOCALES_DIR: string;
export declare const SITE_NAMESPACES: readonly string[];
export declare const KINDS: readonly CatalogueKind[];
export declare function readLocaleCodes(dir?: string): string[];
export declare function readCatalogue(
  code: string,
  kind: CatalogueKind,
  dir?: string,
): { tree: CatalogueTree; files: string[]; errors: string[] };
export declare function messagesPlugin(options?: { dir?: string }): Plugin;
