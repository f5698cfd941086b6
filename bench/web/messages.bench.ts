// Message formatting, done on every render of a translated text: the app's formatter (its own
// rules for missing and odd arguments, parse and instance caches) against intl-messageformat
// used directly with one formatter per message made up front.
import { IntlMessageFormat } from "intl-messageformat";
import { formatMessage } from "../../web/core/i18n/format";
import type { BenchCase } from "./harness";

const MESSAGES: [string, Record<string, unknown>][] = [
  ["{count, plural, one {# image} other {# images}} at once", { count: 12 }],
  ["{count, plural, one {# device} other {# devices}}", { count: 1 }],
  ["Signed in as {name}", { name: "Ada" }],
  ["{done} of {total, number} steps", { done: 3, total: 1200 }],
];
const direct = MESSAGES.map(([text]) => new IntlMessageFormat(text, "en"));

const bench: BenchCase = {
  what: `format ${MESSAGES.length} messages (plural, text and number arguments), English`,
  subject: { label: "formatMessage (app's formatter)", run: () => MESSAGES.map(([text, params]) => formatMessage("en", text, params)) },
  baseline: {
    label: "IntlMessageFormat.format, made up front",
    run: () => direct.map((mf, i) => String(mf.format(MESSAGES[i]![1] as Record<string, string>))),
  },
  sameAnswer: true,
};

export default bench;
