// The loader table produced by the catalogue pipeline (pipeline.mjs): per locale code, one
// dynamic import per catalogue file, each emitted by the build as a chunk of its own.
declare module "virtual:quarn-messages" {
  type Tree = { [key: string]: string | string[] | Tree };
  export const loaders: Record<string, { app: () => Promise<{ default: Tree }>; site: () => Promise<{ default: Tree }> }>;
}
