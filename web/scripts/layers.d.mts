export const WEB_DIR: string;
export const FEATURES: string[];
export const FEATURE_DEPS: Record<string, string[]>;
export function checkFeatureDeps(deps?: Record<string, string[]>): void;
export function layerProblem(from: string, to: string): string | null;
export function importGraph(dir?: string): Map<string, string[]>;
export function crossFolderCircles(graph: Map<string, string[]>): string[][];
declare const plugin: { rules: Record<string, unknown> };
export default plugin;
