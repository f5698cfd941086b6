// Each account's study material: sets, notes, decks with their cards' review states, quizzes
// with their questions, attempts and plans, all under UUID ids (the chat's study links take only
// those). Answers are checked by the front end's own checker, as the real service checks them
// the same way. Another account's ids answer 403; unknown ones 404.

import { randomUUID } from "node:crypto";
import { checkAnswer, type QuizQuestion } from "../../../../../web/content/math/check";
import { cardStateOr, preview, type Rating } from "../../../../../web/learning/srs/fsrs";
import { IMPORT_FORMATS, importCards } from "../../../../../web/learning/srs/import";
import { HttpError, notFound } from "../http";
import type { State } from "../state";

export type Doc = Record<string, unknown>;

interface Owned {
  id: string;
  ownerId: string;
}

export interface Card {
  id: string;
  kind: string;
  front_md: string;
  back_md: string;
  choices?: { id: string; md: string }[];
  tags?: string[];
  suspended?: boolean;
}

export interface Deck extends Owned {
  title: string;
  setId: string | null;
  description: string | null;
  cards: Card[];
  states: Record<string, Doc>;
}

export interface Question extends QuizQuestion {
  prompt_md: string;
}

export interface Quiz extends Owned {
  title: string;
  setId: string | null;
  mode: "practice" | "test";
  questions: Question[];
  timeLimitSec: number | null;
  examFormat: string | null;
  /** Work a teacher grades later: finishing hands it in. */
  gradedLater: boolean;
  /** No answer key is stored: asking for it answers the questions alone. */
  keyless?: boolean;
}

export interface Attempt extends Owned {
  quizId: string;
  startedAt: string;
  answers: Record<string, { response: unknown; score: number; max: number; correct: boolean }>;
  finishedAt: string | null;
}

export interface Notes extends Owned {
  title: string;
  setId: string | null;
  depth: string;
  bodyMd: string;
  citations: { sourceId: string; page: number | null; quote: string | null }[];
  updatedAt: string;
}

export interface Plan extends Owned {
  title: string;
  setId: string | null;
  examAt: string | null;
  items: { id: string; title: string; activity: string; minutes: number; at: string | null; done: boolean; ref: string | null }[];
}

export interface StudySet extends Owned {
  title: string;
  emoji: string | null;
  subject: string | null;
  description: string | null;
  level: string | null;
  sources: { id: string; kind: string; title: string; status: string | null; pages: number | null }[];
}

const DAY_MS = 86_400_000;

export class EduStore {
  sets = new Map<string, StudySet>();
  notes = new Map<string, Notes>();
  decks = new Map<string, Deck>();
  quizzes = new Map<string, Quiz>();
  attempts = new Map<string, Attempt>();
  plans = new Map<string, Plan>();

  constructor(private readonly state: State) {}

  /** A record of the caller's: 404 when there is none, 403 when it is someone else's. */
  own<T extends Owned>(map: Map<string, T>, id: string, userId: string): T {
    const found = map.get(id);
    if (!found) throw notFound();
    if (found.ownerId !== userId) throw new HttpError(403, "forbidden", "This belongs to another account");
    return found;
  }

  setView(set: StudySet) {
    const of = <T extends { setId: string | null; ownerId: string }>(map: Map<string, T>) => [...map.values()].filter((r) => r.setId === set.id && r.ownerId === set.ownerId);
    const { ownerId: _owner, ...rest } = set;
    return {
      ...rest,
      notes: of(this.notes).map((n) => ({ id: n.id, title: n.title, depth: n.depth, citations: n.citations.length, updatedAt: n.updatedAt })),
      decks: of(this.decks).map((d) => ({ id: d.id, title: d.title, cardCount: d.cards.length, description: d.description })),
      quizzes: of(this.quizzes).map((q) => ({ id: q.id, title: q.title, mode: q.mode, questionCount: q.questions.length, timeLimitSec: q.timeLimitSec, examFormat: q.examFormat })),
      plans: of(this.plans).map((p) => ({ id: p.id, title: p.title, items: p.items.length, examAt: p.examAt })),
      counts: { dueCards: of(this.decks).reduce((n, d) => n + this.dueCards(d).length, 0) },
    };
  }

  /** A quiz as the player sees it: without the key unless asked for. */
  quizView(quiz: Quiz, key: boolean) {
    const { ownerId: _owner, gradedLater, keyless, ...rest } = quiz;
    const withKey = key && keyless !== true;
    const questions = quiz.questions.map((q) => (withKey ? q : { ...q, answer: undefined, accept: undefined }));
    return { ...rest, gradedLater, hasKey: withKey, questions };
  }

  deckView(deck: Deck) {
    const { ownerId: _owner, ...rest } = deck;
    return rest;
  }

  /** Cards whose state is due by now; a card without a state is new. */
  dueCards(deck: Deck): { card: Card; state: Doc }[] {
    const now = this.state.now();
    return deck.cards
      .filter((card) => !card.suspended)
      .map((card) => ({ card, state: deck.states[card.id] ?? { state: "new", due: new Date(now).toISOString() } }))
      .filter(({ state }) => Date.parse(String(state.due)) <= now);
  }

  reviewDue(userId: string, deckId: string | null, limit: number) {
    const decks = deckId ? [this.own(this.decks, deckId, userId)] : [...this.decks.values()].filter((d) => d.ownerId === userId);
    const due = decks.flatMap((d) => this.dueCards(d).map((x) => ({ ...x, deckId: d.id })));
    const counts = { new: 0, learning: 0, review: 0 };
    for (const { state } of due) {
      const s = String(state.state);
      if (s === "new") counts.new++;
      else if (s === "learning" || s === "relearning") counts.learning++;
      else counts.review++;
    }
    return { cards: due.slice(0, limit).map(({ card, state, deckId: d }) => ({ ...card, deckId: d, state })), counts };
  }

  /** Records an answer: the next state comes from the same scheduler the device previews with. */
  review(userId: string, body: Doc) {
    const rating = body.rating;
    if (rating !== 1 && rating !== 2 && rating !== 3 && rating !== 4) throw new HttpError(400, "invalid", "The rating must be 1, 2, 3 or 4", { fields: [{ path: "rating" }] });
    const cardId = typeof body.cardId === "string" ? body.cardId : "";
    const deck = [...this.decks.values()].find((d) => d.cards.some((c) => c.id === cardId));
    if (!deck) throw notFound();
    if (deck.ownerId !== userId) throw new HttpError(403, "forbidden", "This belongs to another account");
    const now = this.state.now();
    const next = preview(cardStateOr(deck.states[cardId], now), now, { seed: cardId })[rating as Rating].state;
    deck.states[cardId] = { ...next };
    this.state.changed();
    return { state: next };
  }

  /** Replaces a deck's cards, in order: known ids keep their review state, the rest are new. */
  putCards(userId: string, deckId: string, body: Doc) {
    const deck = this.own(this.decks, deckId, userId);
    if (!Array.isArray(body.cards)) throw new HttpError(400, "invalid", "cards must be a list", { fields: [{ path: "cards" }] });
    const text = (v: unknown) => (typeof v === "string" ? v : "");
    const known = new Set(deck.cards.map((c) => c.id));
    const cards: Card[] = body.cards.map((raw: unknown, i: number) => {
      if (typeof raw !== "object" || raw === null) throw new HttpError(400, "invalid", "A card must be an object", { fields: [{ path: `cards.${i}` }] });
      const c = raw as Doc;
      const id = typeof c.id === "string" && known.has(c.id) ? c.id : randomUUID();
      const card: Card = { id, kind: typeof c.kind === "string" ? c.kind : "basic", front_md: text(c.front_md), back_md: text(c.back_md) };
      if (Array.isArray(c.choices)) card.choices = c.choices as Card["choices"];
      if (Array.isArray(c.tags)) card.tags = c.tags.filter((t): t is string => typeof t === "string");
      if (c.suspended === true) card.suspended = true;
      return card;
    });
    const kept = new Set(cards.map((c) => c.id));
    deck.states = Object.fromEntries(Object.entries(deck.states).filter(([id]) => kept.has(id)));
    deck.cards = cards;
    this.state.changed();
    return this.deckView(deck);
  }

  /** Adds the cards a pasted export holds, read the way the device previews them. */
  importCards(userId: string, deckId: string, body: Doc) {
    const deck = this.own(this.decks, deckId, userId);
    const format = String(body.format ?? "");
    if (!(IMPORT_FORMATS as readonly string[]).includes(format)) throw new HttpError(400, "invalid", "The format must be quizlet, anki or csv", { fields: [{ path: "format" }] });
    if (typeof body.text !== "string") throw new HttpError(400, "invalid", "text must be a string", { fields: [{ path: "text" }] });
    const { cards } = importCards(format, body.text, typeof body.separator === "string" ? body.separator : undefined);
    deck.cards.push(...cards.map((c) => ({ ...c, id: randomUUID() })));
    this.state.changed();
    return { added: cards.length };
  }

  /** A deck as CSV (front, back, tags) or as Anki's tab-separated text. */
  exportDeck(userId: string, deckId: string, format: string): string {
    const deck = this.own(this.decks, deckId, userId);
    if (format === "anki") {
      // Quoted like CSV where a field holds a quote, a tab or a line break, so it reads back whole.
      const field = (v: string) => (/["\t\r\n]/.test(v) ? '"' + v.replace(/"/g, '""') + '"' : v);
      return ["#separator:tab", "#html:false", "#tags column:3", ...deck.cards.map((c) => [field(c.front_md), field(c.back_md), (c.tags ?? []).join(" ")].join("\t"))].join("\n") + "\n";
    }
    if (format !== "csv") throw new HttpError(400, "invalid", "The format must be csv or anki", { fields: [{ path: "format" }] });
    const quote = (v: string) => (/[",\r\n]/.test(v) ? '"' + v.replace(/"/g, '""') + '"' : v);
    return ["front,back,tags", ...deck.cards.map((c) => [c.front_md, c.back_md, (c.tags ?? []).join(" ")].map(quote).join(","))].join("\r\n") + "\r\n";
  }

  startAttempt(userId: string, quizId: string): Attempt {
    const quiz = this.own(this.quizzes, quizId, userId);
    const attempt: Attempt = { id: randomUUID(), ownerId: userId, quizId: quiz.id, startedAt: new Date(this.state.now()).toISOString(), answers: {}, finishedAt: null };
    this.attempts.set(attempt.id, attempt);
    return attempt;
  }

  answer(userId: string, attemptId: string, body: Doc) {
    const attempt = this.own(this.attempts, attemptId, userId);
    if (attempt.finishedAt) throw new HttpError(409, "finished", "This attempt is finished");
    const quiz = this.quizzes.get(attempt.quizId)!;
    const question = quiz.questions.find((q) => q.id === body.questionId);
    if (!question) throw new HttpError(400, "invalid", "No such question in this quiz", { fields: [{ path: "questionId" }] });
    const result = checkAnswer(question, body.response);
    attempt.answers[question.id] = { response: body.response, score: result.score, max: result.max, correct: result.correct };
    this.state.changed();
    return result;
  }

  finish(userId: string, attemptId: string) {
    const attempt = this.own(this.attempts, attemptId, userId);
    const quiz = this.quizzes.get(attempt.quizId)!;
    attempt.finishedAt ??= new Date(this.state.now()).toISOString();
    this.state.changed();
    if (quiz.gradedLater) return { submitted: true };
    const max = quiz.questions.reduce((n, q) => n + (typeof q.points === "number" ? q.points : 1), 0);
    const score = Object.values(attempt.answers).reduce((n, a) => n + a.score, 0);
    const byTopic: Record<string, { score: number; max: number }> = {};
    for (const q of quiz.questions) {
      const topic = q.topic ?? "General";
      const row = (byTopic[topic] ??= { score: 0, max: 0 });
      row.max += typeof q.points === "number" ? q.points : 1;
      row.score += attempt.answers[q.id]?.score ?? 0;
    }
    return { submitted: false, score, max, byTopic };
  }

  /** A study set with notes, a deck, a quiz, a test and a plan, as the agent makes them. */
  seed(userId: string, options: { gradedLater?: boolean } = {}) {
    const now = this.state.now();
    const iso = (ms: number) => new Date(ms).toISOString();
    const set: StudySet = {
      id: randomUUID(),
      ownerId: userId,
      title: "Cell biology",
      emoji: "🧬",
      subject: "Biology",
      description: "Cells, their parts and how they make energy, from the week's reading.",
      level: "high",
      sources: [{ id: randomUUID(), kind: "file", title: "Chapter 4: The cell", status: null, pages: 18 }],
    };
    this.sets.set(set.id, set);
    const source = set.sources[0]!.id;
    const notes: Notes = {
      id: randomUUID(),
      ownerId: userId,
      title: "The cell: study notes",
      setId: set.id,
      depth: "standard",
      bodyMd:
        "## Cells\n\nEvery living thing is made of **cells**. The *nucleus* holds the cell's DNA, and the mitochondria turn food into ATP, the energy the cell runs on.\n\n## Membranes\n\nThe cell membrane lets some molecules through and keeps others out.",
      citations: [
        { sourceId: source, page: 3, quote: "The nucleus holds the cell's DNA." },
        { sourceId: source, page: 7, quote: "Mitochondria make ATP." },
      ],
      updatedAt: iso(now),
    };
    this.notes.set(notes.id, notes);
    const cards: Card[] = [
      { id: randomUUID(), kind: "basic", front_md: "Mitochondria", back_md: "The organelle that makes **ATP**." },
      { id: randomUUID(), kind: "cloze", front_md: "The {{c1::nucleus::part}} holds the DNA.", back_md: "" },
      { id: randomUUID(), kind: "mcq", front_md: "Which lets molecules in?", back_md: "B", choices: [{ id: "a", md: "Ribosome" }, { id: "b", md: "Membrane" }] },
      { id: randomUUID(), kind: "basic", front_md: "ATP", back_md: "The cell's energy currency." },
    ];
    const deck: Deck = {
      id: randomUUID(),
      ownerId: userId,
      title: "Cell parts",
      setId: set.id,
      description: "The organelles and what they do",
      cards,
      // One card reviewed and due in a week: three are due now.
      states: { [cards[3]!.id]: { state: "review", due: iso(now + 7 * DAY_MS), stability: 7, difficulty: 5, reps: 1, lapses: 0 } },
    };
    this.decks.set(deck.id, deck);
    const mcq = (id: string, prompt: string, choices: string[], answer: number, topic: string): Question => ({
      id,
      kind: "mcq",
      prompt_md: prompt,
      choices: choices.map((md, i) => ({ id: `${id}-${i}`, md })),
      answer: `${id}-${answer}`,
      topic,
      points: 1,
    });
    const quiz: Quiz = {
      id: randomUUID(),
      ownerId: userId,
      title: "Cell biology check",
      setId: set.id,
      mode: "practice",
      timeLimitSec: null,
      examFormat: null,
      gradedLater: options.gradedLater === true,
      questions: [
        mcq("q1", "Which part holds the **DNA**?", ["Nucleus", "Membrane", "Ribosome"], 0, "Organelles"),
        { id: "q2", kind: "truefalse", prompt_md: "Mitochondria make ATP.", answer: true, topic: "Energy", points: 1 },
        mcq("q3", "What does the membrane do?", ["Makes ATP", "Lets some molecules through", "Holds DNA"], 1, "Membranes"),
        { id: "q4", kind: "fill", prompt_md: "The energy currency of the cell is ___.", answer: "ATP", topic: "Energy", points: 1 },
        mcq("q5", "Which is **not** an organelle?", ["Nucleus", "Mitochondrion", "Glucose"], 2, "Organelles"),
      ],
    };
    this.quizzes.set(quiz.id, quiz);
    const test: Quiz = {
      id: randomUUID(),
      ownerId: userId,
      title: "Cell biology practice test",
      setId: set.id,
      mode: "test",
      timeLimitSec: 1800,
      examFormat: "GCSE",
      gradedLater: false,
      questions: [
        mcq("t1", "Which part holds the DNA?", ["Nucleus", "Membrane"], 0, "Organelles"),
        { id: "t2", kind: "multi", prompt_md: "Select the organelles.", choices: [{ id: "a", md: "Nucleus" }, { id: "b", md: "Glucose" }, { id: "c", md: "Ribosome" }], answer: ["a", "c"], topic: "Organelles", points: 2 },
        { id: "t3", kind: "truefalse", prompt_md: "Plant cells have walls.", answer: true, topic: "Cells", points: 1 },
        { id: "t4", kind: "fill", prompt_md: "Cells make energy as ___.", answer: "ATP", topic: "Energy", points: 1 },
        { id: "t5", kind: "numeric", prompt_md: "How many micrometres is a typical cell?", answer: 10, tolerance: 5, unit: "µm", topic: "Cells", points: 1 },
        { id: "t6", kind: "math", prompt_md: "Simplify $2x + 3x$.", answer: "5x", topic: "Maths", points: 1 },
        { id: "t7", kind: "short", prompt_md: "Say what the nucleus does.", answer: "holds the DNA", accept: ["holds DNA"], topic: "Organelles", points: 2 },
        { id: "t8", kind: "order", prompt_md: "Put in order, smallest first.", choices: [{ id: "a", md: "Atom" }, { id: "b", md: "Molecule" }, { id: "c", md: "Cell" }], answer: ["a", "b", "c"], topic: "Cells", points: 1 },
      ],
    };
    this.quizzes.set(test.id, test);
    const plan: Plan = {
      id: randomUUID(),
      ownerId: userId,
      title: "Cell biology: two weeks",
      setId: set.id,
      examAt: iso(now + 14 * DAY_MS),
      items: [
        { id: randomUUID(), title: "Read the notes", activity: "notes", minutes: 20, at: iso(now - DAY_MS), done: true, ref: notes.id },
        { id: randomUUID(), title: "Flashcards: cell parts", activity: "cards", minutes: 15, at: iso(now + DAY_MS), done: false, ref: deck.id },
        { id: randomUUID(), title: "Take the quiz", activity: "quiz", minutes: 15, at: iso(now + 3 * DAY_MS), done: false, ref: quiz.id },
      ],
    };
    this.plans.set(plan.id, plan);
    this.state.changed();
    return { set, notes, deck, quiz, test, plan };
  }

  /** The account's newest set and its parts, made when it has none. */
  latest(userId: string) {
    const set = [...this.sets.values()].filter((s) => s.ownerId === userId).at(-1);
    if (!set) return this.seed(userId);
    const of = <T extends { setId: string | null; ownerId: string }>(map: Map<string, T>) => [...map.values()].filter((r) => r.setId === set.id && r.ownerId === userId);
    const quizzes = of(this.quizzes);
    return {
      set,
      notes: of(this.notes)[0]!,
      deck: of(this.decks)[0]!,
      quiz: quizzes.find((q) => q.mode !== "test")!,
      test: quizzes.find((q) => q.mode === "test")!,
      plan: of(this.plans)[0]!,
    };
  }
}

const stores = new WeakMap<State, EduStore>();

export function eduFor(state: State): EduStore {
  let store = stores.get(state);
  if (!store) stores.set(state, (store = new EduStore(state)));
  return store;
}
