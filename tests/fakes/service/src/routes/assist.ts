// The service's writing help for the front end. "followup" answers a question the user could ask
// next, made from the last "User:" line of the conversation it is given; other kinds echo the text.

import { invalid } from "../http";
import { deferToGeneric } from "../generic/store";
import { route, type Route } from "./types";

function followup(text: string): string {
  const asked = text
    .split(/\n\n/)
    .filter((block) => block.startsWith("User: "))
    .at(-1)
    ?.slice("User: ".length)
    .replace(/\s+/g, " ")
    .trim();
  return asked ? `Tell me more about “${[...asked].slice(0, 60).join("")}”` : "What else can you do?";
}

export const assistRoutes: Route[] = deferToGeneric([
  route("api", "POST", "/v1/assist/text", true, async (ctx) => {
    const body = await ctx.json();
    if (typeof body.kind !== "string" || typeof body.text !== "string") throw invalid(["kind", "text"]);
    return { json: { text: body.kind === "followup" ? followup(body.text) : body.text } };
  }),
]);
