import { describe, expect, it } from "vitest";
import { editedFact, toFirstPerson, toSecondPerson } from "./wording";

describe("a fact shown to the user", () => {
  it.each([
    ["The user's sister lives in Oslo", "Your sister lives in Oslo"],
    ["User always drinks tea", "You always drink tea"],
    ["I am vegetarian", "You are vegetarian"],
    ["The user is allergic to peanuts", "You are allergic to peanuts"],
    ["The user doesn’t like early meetings", "You don’t like early meetings"],
    ["The user no longer eats meat", "You no longer eat meat"],
    ["The user watches films and the user goes running", "You watch films and you go running"],
    ["The user carries a notebook", "You carry a notebook"],
    ["User prefers short answers. User works at night.", "You prefer short answers. You work at night."],
    ["The user's going to Rome in May", "You're going to Rome in May"],
    ["Dana emails the user weekly", "Dana emails you weekly"],
    ["Dana says that the user misses Oslo", "Dana says that you miss Oslo"],
    // The user is the only person in it: "their" is theirs.
    ["The user likes their coffee black", "You like your coffee black"],
    ["The user keeps their keys by themselves", "You keep your keys by yourself"],
    // Someone else is named or spoken of: "their" may be theirs.
    ["The user and their sister visit Dana", "You and their sister visit Dana"],
    ["The user helps their friends move", "You help their friends move"],
    ["I'm moving to Lisbon", "You're moving to Lisbon"],
    ["My dog is called Rex and I walk him", "Your dog is called Rex and you walk him"],
    ["I was a teacher; it suits me", "You were a teacher; it suits you"],
    ["I’ve run two marathons", "You’ve run two marathons"],
    ["Loves hiking in the hills", "Loves hiking in the hills"],
    ["The username is ada", "The username is ada"],
    ["Prefers a power user setup", "Prefers a power user setup"],
  ])("%s", (stored, shown) => {
    expect(toSecondPerson(stored)).toBe(shown);
  });
});

describe("an edit sent in the user's own words", () => {
  it.each([
    ["You are vegan", "I am vegan"],
    ["You always drink tea", "I always drink tea"],
    ["Your sister lives in Bergen", "My sister lives in Bergen"],
    ["You're moving to Lisbon", "I'm moving to Lisbon"],
    ["Dana and you share a flat", "Dana and I share a flat"],
    ["Dana calls you on Sundays", "Dana calls me on Sundays"],
    ["You weren’t at home", "I wasn’t at home"],
    ["You aren't a morning person", "I'm not a morning person"],
    ["The red one is yours, you said", "The red one is mine, I said"],
    ["your flat has a balcony", "My flat has a balcony"],
    ["Likes tea", "Likes tea"],
  ])("%s", (typed, sent) => {
    expect(toFirstPerson(typed)).toBe(sent);
  });

  it.each(["I am vegetarian", "I'm moving to Lisbon", "My sister lives in Oslo", "I told Dana about my plans", "I was a teacher"])(
    "goes there and back: %s",
    (own) => {
      expect(toFirstPerson(toSecondPerson(own))).toBe(own);
    },
  );

  it("sends nothing for an empty or unchanged edit", () => {
    expect(editedFact("I am vegetarian", "  You are vegetarian ")).toBeNull();
    expect(editedFact("I am vegetarian", "   ")).toBeNull();
    expect(editedFact("I am vegetarian", "You are vegan")).toBe("I am vegan");
  });

  it.each([
    // A title in quotes is never re-worded, shown or sent.
    ['My favorite song is "You Belong With Me"', 'Your favourite song is "You Belong With Me"', 'My favourite song is "You Belong With Me"'],
    ["I love “Me Before You”", "You love “Me Before You” a lot", "I love “Me Before You” a lot"],
    // What was not touched keeps its stored words; what changed is turned back.
    ["The user is allergic to peanuts", "You are allergic to peanuts and cats", "I am allergic to peanuts and cats"],
    ["Dana calls the user on Sundays", "Dana calls you on Fridays", "Dana calls me on Fridays"],
    ["Dana said “thank you” to the user", "Dana said “thank you” to you twice", "Dana said “thank you” to me twice"],
    ["Told Dana: you can call me any time", "Told Dana: you can call me any day", "Told Dana: you can call me any day"],
    ["I was a teacher; it suits me", "You were a nurse; it suits you", "I was a nurse; it suits me"],
    ["Likes tea", "You like coffee", "I like coffee"],
  ])("an edit of %s typed as %s sends %s", (stored, typed, sent) => {
    expect(editedFact(stored, typed)).toBe(sent);
  });

  it("words a very long fact whole", () => {
    const sentence = "The user said that the user likes “Me and You” and their dog. ";
    const long = sentence.repeat(Math.ceil(160_000 / sentence.length));
    const shown = toSecondPerson(long);
    const sent = editedFact(long, shown.replace("like “", "love “"));
    expect(shown.startsWith("You said that you like “Me and You” and their dog. You said")).toBe(true);
    expect(sent?.startsWith("I said that I love “Me and You” and their dog. I said that I like")).toBe(true);
  });
});
