// The grading overlay in the study overlay host, loaded when "?grade=<id>" first asks for it.

import { lazy, Suspense } from "react";
import { registerStudyPage } from "../overlay/registry";
import { LoadingRows } from "../kit/parts";

const GradeOverlay = lazy(() => import("./GradeOverlay"));

registerStudyPage("grade", (p) => (
  <Suspense fallback={<LoadingRows rows={5} />}>
    <GradeOverlay id={"id" in p.target ? String(p.target.id) : ""} setTitle={p.setTitle} />
  </Suspense>
));
