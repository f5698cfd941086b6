// The "card" answer: the agent draws cards with its card tools, as a real agent would. A form
// (text, a choice, a date and a required field) that it changes while the user types, a merge
// conflict to resolve, and a route on a map; with the word "location", a request for the device's
// location instead. A press on a card comes back as a chat message, which
// this path answers by marking the card sent.

import type { Turn } from "./paths";

// The app's text of a press on a card (its own parser needs the app's schema library).
const PRESS = /^\[card (\S+) v(\d+)\] user pressed "([^"]*)" \(([^)\s]+)\)(?: with (\{[\s\S]*\}))?$/;

function parseCardAction(text: string): { card_id: string; version: number; label: string; action_id: string; values: Record<string, unknown> } | null {
  const m = PRESS.exec(text);
  if (!m) return null;
  let values: Record<string, unknown> = {};
  try {
    const parsed: unknown = m[5] ? JSON.parse(m[5]) : {};
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) values = parsed as Record<string, unknown>;
  } catch {
    // Values that do not parse leave the press without them.
  }
  return { card_id: m[1] as string, version: Number(m[2]), label: m[3] as string, action_id: m[4] as string, values };
}

/** Whether the message is a press on a card (its words then choose nothing else). */
export const isCardAnswer = (message: string): boolean => parseCardAction(message.trim()) !== null;

let cardSeq = 0;
const newCardId = () => `card_${Date.now().toString(36)}${(++cardSeq).toString(36)}`;

/** The trip form; the second version adds a notes field and says so in its state. */
export function formSpec(version: 1 | 2, done?: { summary: string }): Record<string, unknown> {
  const fields: Record<string, unknown>[] = [
    { id: "name", kind: "text", label: "Your name", required: true, placeholder: "Ada" },
    { id: "date", kind: "date", label: "Travel date", required: true },
    { id: "guests", kind: "stepper", label: "Guests", min: 1, max: 6 },
  ];
  if (version === 2) fields.push({ id: "notes", kind: "longtext", label: "Anything else?", maxLength: 200 });
  return {
    schema: "quarn-ui/1",
    title: "Plan a day trip",
    subtitle: "Tell me a little about the trip",
    glyph: "calendar",
    state: done ? "Sent" : version === 2 ? "Updated" : "Waiting for you",
    tone: done ? "success" : "neutral",
    summary: done?.summary ?? "A short form about your day trip",
    done: done !== undefined,
    body: [
      { type: "choice", id: "kind", label: "Kind of trip", options: [{ id: "city", label: "City" }, { id: "beach", label: "Beach" }, { id: "hills", label: "Hills" }], value: "city" },
      { type: "form", id: "trip", fields },
    ],
    actions: [
      { id: "later", label: "Not now", style: "secondary" },
      { id: "send", label: "Send", style: "primary" },
    ],
  };
}

const CONFLICT_SPEC = {
  schema: "quarn-ui/1",
  title: "Merge conflict in src/sum.ts",
  glyph: "code",
  summary: "One conflict to resolve in src/sum.ts",
  body: [
    {
      type: "diff",
      id: "sum",
      file: "src/sum.ts",
      hunks: [{ id: "h1", before: ["export function sum(a: number, b: number) {"], ours: ["  return a + b;"], theirs: ["  return b + a; // commutative"], after: ["}"] }],
    },
    {
      type: "commit_graph",
      branches: [{ name: "main" }, { name: "feature" }],
      commits: [
        { id: "a1b2c3d", branch: 0, message: "Add sum" },
        { id: "b2c3d4e", branch: 1, message: "Reorder terms", parents: ["a1b2c3d"] },
        { id: "c3d4e5f", branch: 0, message: "Explain sum", parents: ["a1b2c3d"] },
        { id: "d4e5f6a", branch: 0, message: "Merge feature", parents: ["c3d4e5f", "b2c3d4e"], pending: true },
      ],
    },
  ],
  actions: [{ id: "resolve", label: "Use these choices", style: "primary" }],
};

/** A short walk across a city centre; the markers sit a little off the line's ends on purpose. */
export const ROUTE = {
  view: "route",
  mode: "walk",
  title: "Walk to the old harbour",
  summary: "1.4 km · 18 min",
  markers: [
    { lat: 48.8530, lon: 2.3480, role: "origin", label: "Start" },
    { lat: 48.8612, lon: 2.3362, role: "destination", label: "Old harbour" },
  ],
  line: [
    [48.8529, 2.3499],
    [48.8556, 2.3461],
    [48.8583, 2.3420],
    [48.8607, 2.3378],
  ],
  steps: [
    { text: "Head north-west", distance_m: 400, m: { k: "depart", dir: "nw" } },
    { text: "Turn left onto Quai Street", distance_m: 900, m: { k: "turnOnto", turn: "left", road: "Quai Street" } },
    { text: "Arrive", m: { k: "arrive" } },
  ],
  legs: [{ mode: "walk", duration_min: 18, from: "Start", to: "Old harbour", distance_m: 1400 }],
  link: "https://www.openstreetmap.org/",
  source: "local stand-in",
};

export async function playCard(turn: Turn): Promise<void> {
  const answer = parseCardAction(turn.message.trim());
  if (answer) {
    const shown = answer.action_id === "later" ? "You chose not now." : `Thanks! I have your answer: ${answer.label}.`;
    await turn.say(shown + "\n\n");
    if (answer.action_id === "send") {
      const name = typeof answer.values.name === "string" ? answer.values.name : "you";
      const spec = formSpec(2, { summary: `Trip form sent for ${name}` });
      await turn.tool("ui_update", { card_id: answer.card_id, spec }, { result: { ok: true, card_id: answer.card_id, version: answer.version + 1 } });
    }
    return;
  }
  // "card … location": the one-shot request for the device's location, alone in its turn.
  if (/\blocation\b/i.test(turn.message)) {
    await turn.say("I need to know where you are for the weather.\n\n");
    await turn.tool("request_location", { purpose: "weather" }, { result: { ok: true, purpose: "weather" } });
    return;
  }
  await turn.say("Here is a short form for your trip.\n\n");
  const form = newCardId();
  await turn.tool("ui_show", { spec: formSpec(1) }, { result: { ok: true, card_id: form, version: 1 } });
  // Slow on purpose: the user is typing into the form while the agent changes it.
  await turn.say("Take your time. I'm adding one more field to the form while you fill it in.\n\n", { pieceMs: turn.slowMs });
  await turn.tool("ui_update", { card_id: form, spec: formSpec(2) }, { result: { ok: true, card_id: form, version: 2 } });
  await turn.say("I also found a merge conflict to settle.\n\n");
  await turn.tool("ui_show", { spec: CONFLICT_SPEC }, { result: { ok: true, card_id: newCardId(), version: 1 } });
  await turn.say("And here is the way to the harbour.\n\n");
  await turn.tool("maps", { action: "route", from: "Start", to: "Old harbour" }, { result: ROUTE });
  await turn.say("Fill in the form and press Send when you're ready.\n\n");
}
