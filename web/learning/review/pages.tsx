// The flash card pages of the study overlay: review of all due cards, a deck's or a set's, and a deck's cards.

import { registerStudyPage } from "../overlay/registry";
import { DeckPage } from "../deck/DeckPage";
import { ReviewSession } from "./ReviewSession";

const sub = (target: { kind: string }) => ("sub" in target ? target.sub : undefined);
const id = (target: { kind: string }) => ("id" in target ? String(target.id) : "");

registerStudyPage("review", (p) => <ReviewSession scope={{ kind: "all" }} close={p.close} setTitle={p.setTitle} />);
registerStudyPage(
  "deck",
  (p) => (sub(p.target) === "cards" ? <DeckPage id={id(p.target)} setTitle={p.setTitle} /> : <ReviewSession scope={{ kind: "deck", id: id(p.target) }} close={p.close} setTitle={p.setTitle} />),
  (target) => sub(target) === undefined || sub(target) === "cards",
);
registerStudyPage("set", (p) => <ReviewSession scope={{ kind: "set", id: id(p.target) }} close={p.close} setTitle={p.setTitle} />, (target) => sub(target) === "review");
