// The study overlay's pages beyond flash cards: the quiz and test player, notes, the plan and its
// calendar page, and the study set. Each loads with its first opening.

import { lazy, Suspense, type ReactNode } from "react";
import { LoadingRows } from "./kit/parts";
import { registerStudyPage, type OverlayPageProps } from "./overlay/registry";

const SetPage = lazy(() => import("./sets/SetPage").then((m) => ({ default: m.SetPage })));
const NotesPage = lazy(() => import("./notes/NotesPage").then((m) => ({ default: m.NotesPage })));
const PlanPage = lazy(() => import("./plan/PlanPage").then((m) => ({ default: m.PlanPage })));
const PlanCalendarPage = lazy(() => import("./plan/PlanPage").then((m) => ({ default: m.PlanCalendarPage })));
const QuizPlayer = lazy(() => import("./player/QuizPlayer").then((m) => ({ default: m.QuizPlayer })));

const sub = (target: OverlayPageProps["target"]) => ("sub" in target ? target.sub : undefined);
const id = (target: OverlayPageProps["target"]) => ("id" in target ? String(target.id) : "");

function Lazy({ children }: { children: ReactNode }) {
  return <Suspense fallback={<LoadingRows rows={4} />}>{children}</Suspense>;
}

registerStudyPage("quiz", (p) => (
  <Lazy>
    <QuizPlayer id={id(p.target)} test={false} close={p.close} setTitle={p.setTitle} />
  </Lazy>
));
registerStudyPage("test", (p) => (
  <Lazy>
    <QuizPlayer id={id(p.target)} test close={p.close} setTitle={p.setTitle} />
  </Lazy>
));
registerStudyPage(
  "set",
  (p) => (
    <Lazy>
      <SetPage id={id(p.target)} sub={sub(p.target)} setTitle={p.setTitle} />
    </Lazy>
  ),
  (target) => sub(target) !== "review",
);
registerStudyPage("notes", (p) => (
  <Lazy>
    <NotesPage id={id(p.target)} setTitle={p.setTitle} />
  </Lazy>
));
registerStudyPage(
  "plan",
  (p) => <Lazy>{sub(p.target) === "calendar" ? <PlanCalendarPage id={id(p.target)} setTitle={p.setTitle} /> : <PlanPage id={id(p.target)} setTitle={p.setTitle} />}</Lazy>,
  (target) => sub(target) === undefined || sub(target) === "calendar",
);
