export * from "./format";
export { walkCardNodes } from "./walk";
export { validateCardSpec } from "./validate";
export { applyCardPatch, type CardPatchOp } from "./patch";
export { cardsFromToolCalls, indexCards, cardFreshness, type CardToolCall } from "./records";
export { cardDefaultValues, cardActions, cardMissingFields, cardAnswerSummary, type FieldProblem } from "./values";
export { cardActionText, parseCardAction, type CardActionMessage } from "./actionText";
