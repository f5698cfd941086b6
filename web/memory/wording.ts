// Facts are stored as the assistant wrote them: about "the user" in the third person, or in the
// user's own words ("I …"). The page shows them addressed to the reader ("You …") and turns an
// edit back into the first person before it is sent, so the stored wording stays the user's.
// Words inside quotation marks are a title or a quote and are never re-worded. Every pass is
// linear in the text's length, and keeps one token per token of the stored text (a word that
// gives way, as "user" in "the user", becomes empty) so an edit can be mapped back onto it.

interface Token {
  text: string;
  word: boolean;
}

const TOKENS = /[\p{L}\p{N}]+(?:['’][\p{L}]+)*|[^\p{L}\p{N}]+/gu;

function tokenize(text: string): Token[] {
  return [...text.matchAll(TOKENS)].map((m) => ({ text: m[0], word: /^[\p{L}\p{N}]/u.test(m[0]) }));
}

const JOINING = new Set("and but or so because since when while if that although though after before until where whereas as".split(" "));
const ADVERBS = new Set(
  "also always usually often sometimes never rarely still really just now currently recently only already even mostly generally typically regularly occasionally seldom frequently actually finally absolutely definitely strongly secretly apparently reportedly no longer".split(
    " ",
  ),
);
const NOT_VERBS = new Set("this his its always towards perhaps sometimes less unless across plus yes us".split(" "));
const OTHER_PEOPLE = new Set(
  "mom mum mother dad father parent parents sister brother sibling siblings partner husband wife friend friends kid kids children son daughter boss manager coworker coworkers colleague colleagues neighbor neighbors neighbour neighbours family team aunt uncle cousin niece nephew they're they’re people client clients".split(
    " ",
  ),
);
// Words after "'s" that make it "is" or "has" rather than a possessive.
const AFTER_CONTRACTION = new Set(["not", "been", "got", "gotten", "a", "an", "the", "very", "so", "in", "at", "on", "from", "into", "allergic", "afraid"]);

const APOSTROPHE = /['’]/;
const lower = (w: string) => w.toLowerCase();
const isCapital = (w: string) => /^\p{Lu}/u.test(w);
const capitalise = (w: string) => w.charAt(0).toUpperCase() + w.slice(1);
const decapitalise = (w: string) => w.charAt(0).toLowerCase() + w.slice(1);
const withCase = (like: string, word: string) => (isCapital(like) ? capitalise(word) : word);
/** The word without a possessive "'s". */
const bare = (w: string) => lower(w).replace(/['’]s$/, "");

/** Whether the separator before a word ends a sentence, or starts a clause. */
const endsSentence = (sep: string) => /[.!?]/.test(sep);
const startsClause = (sep: string) => /[.;:!?,]/.test(sep);

/** Whether each token stands inside quotation marks ("…" or “…”). */
function quotedTokens(tokens: readonly Token[]): boolean[] {
  let open = false;
  return tokens.map((t) => {
    const inside = open;
    if (!t.word) for (const c of t.text) open = c === "“" ? true : c === "”" ? false : c === '"' ? !open : open;
    return inside || open;
  });
}

/** Index helpers over a token list. */
class Words {
  /** The first word's index: no word stands before it. */
  private readonly first: number;
  readonly quoted: boolean[];

  constructor(readonly tokens: Token[]) {
    this.first = tokens.findIndex((t) => t.word);
    this.quoted = quotedTokens(tokens);
  }

  /** From j on in the direction of `step`, the first token that did not give way. */
  private live(j: number, step: 1 | -1): number {
    while (j >= 0 && j < this.tokens.length && this.tokens[j]!.text === "") j += step;
    return j;
  }

  /** The word token after index i when only spaces stand between; -1 otherwise. */
  next(i: number): number {
    const j = this.live(i + 1, 1);
    const sep = this.tokens[j];
    if (sep?.word) return j;
    const k = this.live(j + 1, 1);
    if (sep && /^\s+$/.test(sep.text) && this.tokens[k]?.word) return k;
    return -1;
  }

  /** The word token before index i, -1 when none. */
  previousWord(i: number): number {
    for (let j = i - 1; j >= 0; j--) if (this.tokens[j]!.word) return j;
    return -1;
  }

  sentenceStart(i: number): boolean {
    if (this.first < 0 || i <= this.first) return true;
    const sep = this.tokens[this.live(i - 1, -1)];
    return !!sep && !sep.word && endsSentence(sep.text);
  }

  clauseStart(i: number): boolean {
    if (this.sentenceStart(i)) return true;
    const sep = this.tokens[this.live(i - 1, -1)];
    if (sep && !sep.word && startsClause(sep.text)) return true;
    const prev = this.previousWord(i);
    return prev >= 0 && JOINING.has(lower(this.tokens[prev]!.text));
  }
}

const AGREE: Readonly<Record<string, string>> = {
  is: "are",
  was: "were",
  has: "have",
  does: "do",
  "isn't": "aren't",
  "wasn't": "weren't",
  "hasn't": "haven't",
  "doesn't": "don't",
};

/** The verb after a "you" that used to be "the user" or "they", made to agree; null when it is not one. */
function agreeVerb(word: string, allVerbs: boolean): string | null {
  const plain = lower(word).replace(/’/g, "'");
  const fixed = AGREE[plain];
  if (fixed) return withCase(word, word.includes("’") ? fixed.replace(/'/g, "’") : fixed);
  if (!allVerbs) return null;
  if (!/^\p{L}+$/u.test(word) || word.length < 3) return null;
  const l = lower(word);
  if (!l.endsWith("s") || l.endsWith("ss") || l.endsWith("us") || NOT_VERBS.has(l)) return null;
  let stem: string;
  if (/[^aeiou]ies$/.test(l)) stem = word.slice(0, -3) + "y";
  else if (/(ss|sh|ch|x|z|o)es$/.test(l)) stem = word.slice(0, -2);
  else stem = word.slice(0, -1);
  return stem;
}

/** Changes the verb that follows a replaced subject at `at` (skipping a few adverbs). */
function agreeAfter(words: Words, at: number, allVerbs: boolean): void {
  let i = words.next(at);
  for (let skipped = 0; i >= 0 && skipped < 4 && ADVERBS.has(lower(words.tokens[i]!.text)); skipped++) i = words.next(i);
  if (i < 0 || words.quoted[i]) return;
  const verb = agreeVerb(words.tokens[i]!.text, allVerbs);
  if (verb !== null) words.tokens[i]!.text = verb;
}

const isUserWord = (w: string) => /^user(['’]s)?$/i.test(w);

/** Whether "'s" after the user is "is"/"has" (the next word decides) rather than a possessive. */
function contraction(words: Words, at: number): boolean {
  const n = words.next(at);
  if (n < 0) return false;
  const next = lower(words.tokens[n]!.text);
  return next.endsWith("ing") || ADVERBS.has(next) || AFTER_CONTRACTION.has(next);
}

/** Step one (and two): "the user" becomes "you". Answers null when nothing was replaced. */
function fromThirdPerson(text: string): Token[] | null {
  const words = new Words(tokenize(text));
  const t = words.tokens;
  let replaced = false;
  let subjectFirst = false;
  const first = firstWord(t);
  for (let i = 0; i < t.length; i++) {
    if (!t[i]!.word || words.quoted[i]) continue;
    let userAt = -1;
    if (lower(t[i]!.text) === "the") {
      const n = words.next(i);
      if (n >= 0 && isUserWord(t[n]!.text)) userAt = n;
    } else if (isUserWord(t[i]!.text) && words.sentenceStart(i)) userAt = i;
    if (userAt < 0) continue;
    const possessiveForm = APOSTROPHE.test(t[userAt]!.text);
    const contracted = possessiveForm && contraction(words, userAt);
    const sentence = words.sentenceStart(i);
    const clause = words.clauseStart(i);
    const quote = t[userAt]!.text.includes("’") ? "’" : "'";
    let you = possessiveForm ? (contracted ? `you${quote}re` : "your") : "you";
    if (sentence) you = capitalise(you);
    // "The user" spans two words and the space between: one word takes their place, the rest is left empty.
    t[i] = { text: you, word: true };
    for (let j = i + 1; j <= userAt; j++) t[j] = { text: "", word: false };
    replaced = true;
    if (clause && !possessiveForm) agreeAfter(words, i, true);
    if (i === first && (!possessiveForm || contracted)) subjectFirst = true;
  }
  if (!replaced) return null;
  if (subjectFirst && aboutOnlyTheUser(text)) theyToYou(words);
  return t;
}

const firstWord = (t: Token[]) => t.findIndex((x) => x.word);

/** No other person named or spoken of: "they" and "their" then mean the user too. */
function aboutOnlyTheUser(text: string): boolean {
  const words = new Words(tokenize(text));
  const t = words.tokens;
  const first = firstWord(t);
  for (let i = 0; i < t.length; i++) {
    if (!t[i]!.word) continue;
    const w = t[i]!.text;
    const b = bare(w);
    if (OTHER_PEOPLE.has(lower(w)) || OTHER_PEOPLE.has(b) || b.startsWith("grand")) return false;
    if (i === first || w === "I" || words.sentenceStart(i)) continue;
    if (isCapital(w)) return false;
  }
  return true;
}

const THEY: Readonly<Record<string, string>> = { themselves: "yourself", theirs: "yours", their: "your", they: "you", them: "you" };

function theyToYou(words: Words): void {
  const t = words.tokens;
  for (let i = 0; i < t.length; i++) {
    if (!t[i]!.word || words.quoted[i]) continue;
    const to = THEY[lower(t[i]!.text)];
    if (!to) continue;
    t[i]!.text = withCase(t[i]!.text, to);
    if (to === "you") agreeAfter(words, i, false);
  }
}

const FIRST_PERSON_START = /^(I|I['’](m|ve|d|ll)|My|my)$/;

const I_FORMS: Readonly<Record<string, string>> = { "i'm": "You're", "i've": "You've", "i'll": "You'll", "i'd": "You'd" };
const MY_FORMS: Readonly<Record<string, string>> = { myself: "yourself", mine: "yours", my: "your", me: "you" };

/** Step three: the user's own words, "I …", addressed to them. */
function fromFirstPerson(text: string): Token[] {
  const words = new Words(tokenize(text));
  const t = words.tokens;
  for (let i = 0; i < t.length; i++) {
    if (!t[i]!.word || words.quoted[i]) continue;
    const w = t[i]!.text;
    const plain = lower(w).replace(/’/g, "'");
    let out: string | null = null;
    if (w === "I") {
      const n = words.next(i);
      const after = n >= 0 ? t[n]!.text : "";
      if (after === "am" || after === "was") {
        t[n]!.text = after === "am" ? "are" : "were";
      }
      out = "You";
    } else if (I_FORMS[plain] && /^I/.test(w)) {
      out = I_FORMS[plain]!.replace("'", w.includes("’") ? "’" : "'");
    } else if (MY_FORMS[lower(w)]) {
      out = withCase(w, MY_FORMS[lower(w)]!);
    }
    if (out === null) continue;
    if (out.startsWith("You") && !words.sentenceStart(i)) out = decapitalise(out);
    t[i]!.text = out;
  }
  return t;
}

/** The shown tokens of a stored fact, one per token of the stored text. */
function secondPersonTokens(text: string): Token[] {
  if (/\buser\b/i.test(text)) {
    const rewritten = fromThirdPerson(text);
    if (rewritten !== null) return rewritten;
  }
  const t = tokenize(text);
  const first = t.find((x) => x.word)?.text ?? "";
  if (FIRST_PERSON_START.test(first.replace(/’/g, "'"))) return fromFirstPerson(text);
  return t;
}

const joined = (t: readonly Token[]) => t.map((x) => x.text).join("");

/** A stored fact as the page shows it: addressed to the user. */
export function toSecondPerson(text: string): string {
  return joined(secondPersonTokens(text));
}

const YOU_WORDS = /^(you|your|yours|yourself|you['’](re|ve|ll|d))$/i;
const YOU_FORMS: Readonly<Record<string, string>> = { "you're": "I'm", "you've": "I've", "you'll": "I'll", "you'd": "I'd" };
const YOUR_FORMS: Readonly<Record<string, string>> = { yourself: "myself", yours: "mine", your: "my" };
const YOU_BE: Readonly<Record<string, [string, string]>> = {
  are: ["I", "am"],
  were: ["I", "was"],
  "aren't": ["I'm", "not"],
  "weren't": ["I", "wasn't"],
};

/** An edit as the user typed it ("You …"), turned back into their own words ("I …"). */
export function toFirstPerson(text: string): string {
  return joined(firstPersonTokens(text));
}

function firstPersonTokens(text: string): Token[] {
  const words = new Words(tokenize(text));
  const t = words.tokens;
  if (!t.some((x) => x.word && YOU_WORDS.test(x.text))) return t;
  for (let i = 0; i < t.length; i++) {
    if (!t[i]!.word || words.quoted[i]) continue;
    const w = t[i]!.text;
    const plain = lower(w).replace(/’/g, "'");
    const curly = w.includes("’");
    if (YOU_FORMS[plain]) {
      t[i]!.text = curly ? YOU_FORMS[plain]!.replace("'", "’") : YOU_FORMS[plain]!;
    } else if (YOUR_FORMS[plain]) {
      t[i]!.text = withCase(w, YOUR_FORMS[plain]!);
    } else if (plain === "you") {
      const n = words.next(i);
      const be = n >= 0 ? YOU_BE[lower(t[n]!.text).replace(/’/g, "'")] : undefined;
      if (be) {
        const typographic = t[n]!.text.includes("’");
        const [subject, verb] = be.map((x) => (typographic ? x.replace("'", "’") : x)) as [string, string];
        t[i]!.text = withCase(w, subject);
        t[n]!.text = verb;
      } else t[i]!.text = words.clauseStart(i) ? "I" : "me";
    } else if (w === "i") {
      t[i]!.text = "I";
    }
  }
  const first = firstWord(t);
  if (first >= 0 && t[first]!.text === "my") t[first]!.text = "My";
  return t;
}

/**
 * The text to send for an edit of the fact stored as `stored`, or null when there is nothing to
 * send (an empty or unchanged edit). Only the words the page re-worded for showing and the words
 * the user changed are turned back into their own; every other word is sent as stored.
 */
export function editedFact(stored: string, typed: string): string | null {
  const text = typed.trim();
  const shownTokens = secondPersonTokens(stored);
  if (text === "" || text === joined(shownTokens).trim()) return null;
  const source = tokenize(stored);
  // The shown tokens that did not give way, by their place in the stored text.
  const live = shownTokens.flatMap((x, i) => (x.text === "" ? [] : [i]));
  const shownAt = (k: number) => shownTokens[live[k]!]!.text;
  const edit = firstPersonTokens(text);
  const plain = tokenize(text);
  let head = 0;
  while (head < live.length && head < plain.length && shownAt(head) === plain[head]!.text) head++;
  let tail = 0;
  while (tail < live.length - head && tail < plain.length - head && shownAt(live.length - 1 - tail) === plain[plain.length - 1 - tail]!.text) tail++;
  const out: string[] = [];
  /** An untouched token: as stored, unless the page re-worded it. */
  const untouched = (k: number, at: number) => out.push(shownAt(k) === source[live[k]!]!.text ? shownAt(k) : edit[at]!.text);
  for (let k = 0; k < head; k++) untouched(k, k);
  for (let j = head; j < plain.length - tail; j++) out.push(edit[j]!.text);
  for (let k = live.length - tail; k < live.length; k++) untouched(k, plain.length - (live.length - k));
  return out.join("").trim();
}
