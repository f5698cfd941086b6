// Study links in Markdown: [label](ferolt-quiz:<id>) and the other study kinds.
import { parseEduRef, type EduRefKind } from "../../core/schemas";

export interface EduLink {
  label: string;
  target: string;
  kind: EduRefKind;
  id: string;
  index: number;
}

const LINK = /\[([^\]\n]{0,500})\]\(\s*<?(ferolt-[a-z]+:[0-9A-Fa-f-]{36})>?\s*\)/g;

export function findEduLinks(markdown: string): EduLink[] {
  const out: EduLink[] = [];
  for (const m of markdown.matchAll(LINK)) {
    const ref = parseEduRef(m[2] as string);
    if (ref) out.push({ label: m[1] as string, target: m[2] as string, kind: ref.kind, id: ref.id, index: m.index });
  }
  return out;
}
