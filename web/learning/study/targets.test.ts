import { describe, expect, it } from "vitest";
import { eduTargetPath, formatStudyTarget, keepChat, parseStudyTarget, studyChatPath, studyPath, studyTargetFromLearnPath } from "./targets";
import { textSeededRandom } from "./seeded";

const UUID = "0b7e3a52-9c1d-4f7e-8a21-5d6c7b8e9f01";

describe("study targets", () => {
  it.each([
    ["review", { kind: "review" }],
    ["quiz:abc", { kind: "quiz", id: "abc" }],
    ["deck:d_1-x:cards", { kind: "deck", id: "d_1-x", sub: "cards" }],
    ["set:s1:review", { kind: "set", id: "s1", sub: "review" }],
    ["deck:abc:x1", null],
    ["deck:abc:Cards", null],
    ["quiz:" + "a".repeat(80), { kind: "quiz", id: "a".repeat(80) }],
    ["quiz:" + "a".repeat(81), null],
    ["quiz:", null],
    ["quiz:a b", null],
    ["batch:abc", null],
    ["review:x", null],
    ["plan:p:calendar:x", null],
    ["", null],
  ])("reads %j", (text, target) => {
    expect(parseStudyTarget(text)).toEqual(target);
    if (target) expect(formatStudyTarget(parseStudyTarget(text)!)).toBe(text);
  });

  it.each([
    ["quiz:abc", "/app?study=quiz:abc"],
    ["set:s 1", "/app?study=set:s%201"],
    ["notes:a/b?c&d#e", "/app?study=notes:a%2Fb%3Fc%26d%23e"],
    ["deck:é", "/app?study=deck:%C3%A9"],
  ])("studyPath(%j) encodes all but its own characters", (target, path) => expect(studyPath(target)).toBe(path));

  it.each([
    [["review"], "deck=d_1&set=s1", "deck:d_1"],
    [["review"], "set=s1", "set:s1:review"],
    [["review"], "deck=bad id", "review"],
    [["decks", "d1"], "", "deck:d1"],
    [["quiz", "q1"], "mode=test", "test:q1"],
    [["quiz", "q1"], "mode=practice", "quiz:q1"],
    [["notes", "n1"], "", "notes:n1"],
    [["plans", "p1", "calendar"], "", "plan:p1:calendar"],
    [["plans", "p1"], "", "plan:p1"],
    [["sets", "s1"], "tab=cards", "set:s1:cards"],
    [["sets", "s1"], "tab=Cards", "set:s1"],
    [["decks", "x".repeat(81)], "", null],
    [["decks"], "", null],
    [["unknown", "x"], "", null],
  ])("the learning address %j?%s is %j", (segments, query, target) => expect(studyTargetFromLearnPath(segments, new URLSearchParams(query))).toBe(target));

  it.each([
    [`ferolt-quiz:${UUID}`, `/app?study=quiz:${UUID}`],
    [`ferolt-deck:${UUID}`, `/app?study=deck:${UUID}`],
    [`ferolt-assignment:${UUID}`, `/app?grade=${UUID}`],
    [`ferolt-batch:${UUID}`, `/app?grade=${UUID}`],
    ["ferolt-quiz:abc", null],
    [`ferolt-poster:${UUID}`, null],
  ])("eduTargetPath(%j)", (ref, path) => expect(eduTargetPath(ref)).toBe(path));

  it("makes study chat addresses from the fields given", () => {
    expect(studyChatPath()).toBe("/app");
    expect(studyChatPath({ q: "Quiz me on “Cells”", set: "s1", mode: "" })).toBe("/app?q=Quiz+me+on+%E2%80%9CCells%E2%80%9D&set=s1");
    expect(studyChatPath({ mode: "cram", class: "c1", assignment: "a1" })).toBe("/app?mode=cram&class=c1&assignment=a1");
  });

  it.each([
    ["/app", "c1", "/app?s=c1"],
    ["/app?study=quiz:q1", "c1", "/app?s=c1&study=quiz:q1"],
    ["/app?study=quiz:q1#top", "c 1", "/app?s=c%201&study=quiz:q1#top"],
    ["/app?s=c2&study=quiz:q1", "c1", "/app?s=c2&study=quiz:q1"],
    ["/app/learn/print/quiz/q1?print=1", "c1", "/app/learn/print/quiz/q1?print=1"],
    ["/apps", "c1", "/apps"],
    ["/app?study=review", null, "/app?study=review"],
  ])("keepChat(%j, %j)", (path, chat, kept) => expect(keepChat(path, chat)).toBe(kept));
});

describe("the text-seeded random", () => {
  it("is fixed by its text and lies in [0, 1)", () => {
    const values = ["", "q1:0", "q1:1", "q2:0"].map(textSeededRandom);
    expect(values).toEqual(["", "q1:0", "q1:1", "q2:0"].map(textSeededRandom));
    for (const v of values) expect(v >= 0 && v < 1).toBe(true);
    expect(new Set(values).size).toBe(values.length);
  });
});
