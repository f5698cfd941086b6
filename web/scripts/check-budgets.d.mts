export interface Chunk {
  fileName: string;
  code: string;
  isEntry: boolean;
  facadeModuleId: string | null;
  imports: string[];
  dynamicImports: string[];
  moduleIds: string[];
}
export interface Analysis {
  firstPaint: { files: { file: string; raw: number; brotli: number }[]; brotli: number; budget: number };
  pages: { page: string; file: string; pulls: string[] }[];
  problems: string[];
}
export declare const FIRST_PAINT_BUDGET: number;
export declare const HEAVY: { name: string; test: (id: string) => boolean }[];
export declare const SHOWS: Record<string, string[]>;
export declare function brotliSize(code: string): number;
export declare function analyse(
  chunks: Chunk[],
  options?: { webDir?: string; shows?: Record<string, string[]>; budget?: number; size?: (code: string) => number },
): Analysis;
export declare function buildChunks(webDir?: string): Promise<Chunk[]>;
export declare function main(argv?: string[]): Promise<number>;
