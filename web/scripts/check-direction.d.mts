export declare function findPhysical(text: string, kind: "css" | "tsx"): { line: number; text: string; say: string }[];
export declare function main(argv?: string[]): number;
