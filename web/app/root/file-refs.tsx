// The files area's pieces in a chat: the tray of files under a reply and the card of a file
// linked on a line of its own. They load with the files area the first time a reply has them (a
// reply without them never loads it).
import { lazy, Suspense } from "react";
import { fileIdsInText } from "../../core/files";
import type { FileCardRef } from "../../content/markdown";

const Tray = lazy(() => import("../../files").then((m) => ({ default: m.FileRefs })));
const Card = lazy(() => import("../../files").then((m) => ({ default: m.LinkedFileCard })));

export function FileRefsLazy({ text }: { text: string }) {
  if (fileIdsInText(text).length < 2) return null;
  return (
    <Suspense fallback={null}>
      <Tray text={text} />
    </Suspense>
  );
}

/** A reply's file link as the files area's card. */
export function fileCardOf(ref: FileCardRef) {
  return (
    <Suspense fallback={null}>
      <Card id={ref.id} name={ref.name} mentions={ref.mentions} />
    </Suspense>
  );
}
