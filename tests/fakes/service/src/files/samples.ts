// The sample files the agent hands out for the word "files" (and the control action `files` with
// `samples`): one of each kind the file preview shows, made here from nothing.

import { makePdf, makePng, makeWav, makeZip } from "./makers";

export interface FileSpec {
  name: string;
  mime: string;
  bytes: Buffer;
}

const MARKDOWN = `# Trip notes

A short **Markdown** file, shown as a document.

## Packing

- [x] Passport
- [ ] Charger
- [ ] Rain jacket

| Day | Place | Hours |
| --- | --- | ---: |
| Mon | Lisbon | 6 |
| Tue | Sintra | 4 |

\`\`\`python
def days(start: int, end: int) -> int:
    return end - start + 1
\`\`\`
`;

const CSV = [
  "Item,Category,Amount,Note",
  "Rent,Home,1200,",
  'Groceries,Food,310.50,"Market, bakery and shop"',
  'Phone,Bills,25,"Plan ""S"""',
  "Train pass,Travel,49,",
  "Books,Leisure,36.90,Second hand",
].join("\n");

const JSON_TEXT = JSON.stringify({ name: "Quarn", theme: "system", notify: { chats: true, quiet: { from: "22:00", to: "07:00" } }, languages: ["en", "de", "fr"] });

const HTML = `<!doctype html>
<html>
  <head>
    <title>A page with a script</title>
    <style>body { font-family: sans-serif; margin: 2em; } .note { color: #6b4fd8; }</style>
  </head>
  <body>
    <h1>Hello from an HTML file</h1>
    <p class="note" id="marker">The script below never runs here.</p>
    <script>document.getElementById("marker").textContent = "The script ran."; parent.postMessage("script-ran", "*");</script>
    <img src="x" alt="" onerror="parent.postMessage('handler-ran', '*')">
    <ul><li>First</li><li>Second</li></ul>
  </body>
</html>
`;

const PYTHON = `"""Counts the words of a text file."""

import sys
from collections import Counter


def count(path: str) -> Counter:
    with open(path, encoding="utf-8") as f:
        return Counter(word.lower() for line in f for word in line.split())


if __name__ == "__main__":
    for word, n in count(sys.argv[1]).most_common(10):
        print(f"{n:5} {word}")
`;

function logText(lines: number): string {
  const out: string[] = [];
  for (let i = 0; i < lines; i++) {
    const s = i % 60;
    const level = i % 17 === 0 ? "WARN" : "INFO";
    out.push(`2025-04-0${1 + (i % 9)} 10:${String(Math.floor(i / 60) % 60).padStart(2, "0")}:${String(s).padStart(2, "0")} ${level} request ${i + 1} served in ${(i * 7) % 93} ms`);
  }
  return out.join("\n") + "\n";
}

/** A fake office document: the archive a word processor writes, with one paragraph. */
export function makeDocx(text: string): Buffer {
  return makeZip([
    { name: "[Content_Types].xml", data: Buffer.from('<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>') },
    { name: "word/document.xml", data: Buffer.from(`<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>${text}</w:t></w:r></w:p></w:body></w:document>`) },
  ]);
}

export function sampleFiles(): FileSpec[] {
  const text = (s: string) => Buffer.from(s, "utf8");
  return [
    { name: "Trip notes.md", mime: "text/markdown", bytes: text(MARKDOWN) },
    { name: "Budget.csv", mime: "text/csv", bytes: text(CSV) },
    { name: "Settings.json", mime: "application/json", bytes: text(JSON_TEXT) },
    { name: "Server.log", mime: "text/plain", bytes: text(logText(1_500)) },
    { name: "Page.html", mime: "text/html", bytes: text(HTML) },
    { name: "words.py", mime: "text/x-python", bytes: text(PYTHON) },
    {
      name: "Gradient.png",
      mime: "image/png",
      bytes: makePng(960, 600, (x, y) => [Math.round((x / 960) * 200) + 30, Math.round((y / 600) * 120) + 60, 210 - Math.round((x / 960) * 120)]),
    },
    { name: "Tone.wav", mime: "audio/wav", bytes: makeWav(2, 440) },
    {
      name: "Photos.zip",
      mime: "application/zip",
      bytes: makeZip(
        [
          { name: "photos/" },
          { name: "photos/beach.jpg", data: Buffer.alloc(48_211, 1) },
          { name: "photos/café.jpg", data: Buffer.alloc(30_002, 2) },
          { name: "notes.txt", data: text("Holiday photos\n") },
        ],
        { comment: "Made by the local service" },
      ),
    },
    { name: "Report.pdf", mime: "application/pdf", bytes: makePdf(["Quarterly report", "Page two", "Page three"]) },
    { name: "Proposal.docx", mime: "application/vnd.openxmlformats-officedocument.wordprocessingml.document", bytes: makeDocx("A proposal") },
  ];
}
