// The review pages of the study overlay: all due cards, a deck's, and a set's.

import { registerStudyPage } from "../overlay/registry";
import { ReviewSession } from "./ReviewSession";

const sub = (target: { kind: string }) => ("sub" in target ? target.sub : undefined);
const id = (target: { kind: string }) => ("id" in target ? String(target.id) : "");

registerStudyPage("review", (p) => <ReviewSession scope={{ kind: "all" }} close={p.close} setTitle={p.setTitle} />);
registerStudyPage("deck", (p) => <ReviewSession scope={{ kind: "deck", id: id(p.target) }} close={p.close} setTitle={p.setTitle} />, (target) => sub(target) === undefined);
registerStudyPage("set", (p) => <ReviewSession scope={{ kind: "set", id: id(p.target) }} close={p.close} setTitle={p.setTitle} />, (target) => sub(target) === "review");
