// The tray of files under a reply, loaded with the files area the first time a reply names two
// or more files (a reply without them never loads it).
import { lazy, Suspense } from "react";
import { fileIdsInText } from "../../core/files";

const Tray = lazy(() => import("../../files").then((m) => ({ default: m.FileRefs })));

export function FileRefsLazy({ text }: { text: string }) {
  if (fileIdsInText(text).length < 2) return null;
  return (
    <Suspense fallback={null}>
      <Tray text={text} />
    </Suspense>
  );
}
