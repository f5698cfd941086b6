import { cutChars, isPlainObject, withinChars } from "../text";

export interface CardActionMessage {
  card_id: string;
  version: number;
  action_id: string;
  label: string;
  values?: Record<string, unknown> | null;
}

const MAX_VALUES_JSON = 6000;
const MAX_LABEL = 60;

// The chat message that tells the agent which card button the user pressed, with the card's values.
export function cardActionText(action: CardActionMessage): string {
  const label = cutChars(action.label.replace(/["\r\n]/g, "'"), MAX_LABEL);
  let text = `[card ${action.card_id} v${action.version}] user pressed "${label}" (${action.action_id})`;
  const values = action.values;
  if (values && Object.keys(values).length > 0) {
    let json = JSON.stringify(values);
    if (!withinChars(json, MAX_VALUES_JSON)) json = JSON.stringify({ truncated: true });
    text += ` with ${json}`;
  }
  return text;
}

const ACTION_RE = /^\[card ([A-Za-z0-9_.:-]{1,64}) v(\d{1,6})\] user pressed "([^"\r\n]*)" \(([A-Za-z0-9_.:-]{1,40})\)(?: with (\{[\s\S]*\}))?$/;

export function parseCardAction(text: string): {
  type: "ui_action";
  card_id: string;
  version: number;
  action_id: string;
  label: string;
  values: Record<string, unknown>;
} | null {
  // Longer than any text cardActionText writes (6,000 characters may take 12,000 UTF-16 units): not one of ours.
  if (typeof text !== "string" || text.length > 13_000) return null;
  const m = ACTION_RE.exec(text);
  if (!m) return null;
  let values: Record<string, unknown> = {};
  if (m[5] !== undefined) {
    try {
      const parsed: unknown = JSON.parse(m[5]);
      if (!isPlainObject(parsed)) return null;
      values = parsed;
    } catch {
      return null;
    }
  }
  return { type: "ui_action", card_id: m[1] as string, version: Number(m[2]), action_id: m[4] as string, label: m[3] as string, values };
}
