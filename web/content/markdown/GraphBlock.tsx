// Fenced "graph" and "chart" blocks: the learning tools' engine draws them.
import type { VisualResult } from "../math";
import { VisualBlock } from "../math/render";

export interface GraphBlockProps {
  lang: "graph" | "chart";
  body: string;
  /** False while the block is still streaming. */
  complete: boolean;
  parsed?: VisualResult | null;
}

export function GraphBlock({ lang, body, complete, parsed }: GraphBlockProps) {
  return <VisualBlock lang={lang} body={body} complete={complete} parsed={parsed ?? null} />;
}
