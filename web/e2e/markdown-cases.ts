// Texts for the Markdown browser test (markdown.e2e.mjs) and its screenshots.

const FILE = "f_abcdefghijklmnopqrst";
const FILE2 = "f_bcdefghijklmnopqrstu";
const QUIZ = "ferolt-quiz:0c6f3a52-8a3e-4a5b-9d7c-1f2e3d4c5b6a";
const chart = JSON.stringify({ type: "bar", title: "Visitors", labels: ["Mon", "Tue", "Wed"], values: [120, 180, 150] });
const longCode = Array.from({ length: 40 }, (_, i) => `print("line ${i + 1}")`).join("\n");

/** Each input and a selector that must match inside what it renders. */
export const SHAPES: { name: string; text: string }[] = [
  { name: "table", text: "| Item | Price |\n| --- | ---: |\n| Tea | $3.50 |\n| Cake | $4.25 |" },
  { name: "tasks", text: "- [x] Buy milk\n- [ ] Call Sam" },
  { name: "code", text: '```python title="hello.py" {2}\nimport sys\nprint("hi")\nsys.exit(0)\nprint("never")\n```' },
  { name: "inlineMath", text: "The area is $\\pi r^2$, not $5 or $6." },
  { name: "blockMath", text: "$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$" },
  { name: "chemistry", text: "- Burning gives \\ce{2H2 + O2 -> 2H2O} and about \\pu{286 kJ/mol} of heat." },
  { name: "relativeImage", text: "![A pixel](figures/pixel.png)" },
  { name: "mermaid", text: "```mermaid\nflowchart LR\n  A[Ask] --> B{Clear?}\n  B -->|yes| C[Answer]\n  B -->|no| D[Ask back]\n```" },
  { name: "chart", text: "```chart\n" + chart + "\n```" },
  { name: "fileRef", text: `Here it is: [report.pdf](ambrel-file:${FILE}), see p. 3.` },
  { name: "fileRow", text: `[report.pdf](ambrel-file:${FILE}) [data.csv](ambrel-file:${FILE2})` },
  { name: "callout", text: "> [!warning]- Mind the gap\n> Folded by default." },
  { name: "study", text: `[Chapter 3 quiz](${QUIZ})` },
  { name: "deflist", text: "Latency\n: Time until the first byte." },
  { name: "footnote", text: "Fact.[^1]\n\n[^1]: Source." },
  { name: "diff", text: "```diff\n@@ -1 +1 @@\n-old\n+new\n context\n```" },
  { name: "longCode", text: "```python\n" + longCode + "\n```" },
  { name: "raw", text: "Use <b>bold</b> and <br> here." },
];

const pngPixel =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

/** Inputs that try to run script or leave the page. */
export const HOSTILE = [
  "<script>window.__pwned = 'script'</script>",
  '<img src=x onerror="window.__pwned = \'img\'">',
  '<svg onload="window.__pwned = \'svg\'"></svg>',
  '<iframe src="javascript:window.parent.__pwned = \'iframe\'"></iframe>',
  "[click me](javascript:window.__pwned='link')",
  "[tab](java\tscript:window.__pwned='tab')",
  "[data](data:text/html;base64,PHNjcmlwdD5wYXJlbnQuX19wd25lZD0nZGF0YSc8L3NjcmlwdD4=)",
  "[vb](vbscript:msgbox(1))",
  "[file](file:///etc/passwd)",
  "[proto](//evil.invalid/x)",
  "![x](javascript:window.__pwned='imgsrc')",
  "![svg](data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIG9ubG9hZD0icGFyZW50Ll9fcHduZWQ9J3N2Z2RhdGEnIi8+)",
  `![ok](${pngPixel})`,
  "[auto]: javascript:window.__pwned='ref'\n\n[auto] link",
  "<javascript:window.__pwned='autolink'>",
  '```mermaid\nflowchart LR\n  A["<img src=x onerror=window.__pwned=\'mmd\'>"] --> B["<a href=javascript:window.__pwned=1>b</a>"]\n  click A "javascript:window.__pwned=\'click\'"\n  C[x] --> D\n```',
  '```mermaid\n%%{init: {"securityLevel": "loose"}}%%\nflowchart LR\n  E["<b onmouseover=window.__pwned=\'init\'>hover</b>"] --> F\n  click E call alert()\n```',
  "$\\href{javascript:window.__pwned='tex'}{x}$ and $\\url{javascript:alert(1)}$",
  "[[x]](ambrel-file:f_short)",
  `${"*a **".repeat(2000)}${"** a*".repeat(2000)}`,
  `${"_".repeat(5000)}x${"_".repeat(5000)}`,
  `${"[".repeat(3000)}x${"](y)".repeat(3000)}`,
  `${"> ".repeat(400)}deep`,
].join("\n\n");

export const RICH = `# Quarterly summary

Revenue grew **12%** to $4.2 million, while costs stayed flat at $1.1 million. The growth rate $g$ follows from
$$g = \\frac{R_{t} - R_{t-1}}{R_{t-1}}$$

> [!note] Figures are unaudited.

| Region | Revenue | Change |
| --- | ---: | ---: |
| North | $1,820,000 | 14% |
| South | $1,240,000 | 9% |
| East | $760,000 | -2% |
| West | $380,000 | 31% |

## What changed

- [x] New pricing shipped in March
- [x] Support hours extended
- [ ] Partner programme (next quarter)

\`\`\`ts title="src/growth.ts" {3}
export function growth(now: number, before: number): number {
  if (before === 0) return 0;
  return (now - before) / before;
}
\`\`\`

Water forms as \\ce{2H2 + O2 -> 2H2O}, and Euler's identity $e^{i\\pi} + 1 = 0$ still holds.

\`\`\`mermaid
flowchart LR
  Lead --> Trial --> Paid
  Trial --> Churned
\`\`\`

\`\`\`chart
${chart}
\`\`\`

> [!warning]- Risks
> Currency swings could cut East revenue by a further 3%.

The full report is attached: [q3-report.pdf](ambrel-file:${FILE}); margins are on p. 4 and the method in Figure 2.[^m] Try [the ${"`"}quiz${"`"}](${QUIZ}) or read [the docs](https://docs.example.com/growth).

![A small chart](${pngPixel})

![Outside image](https://images.example.com/photo.jpg)

[^m]: Margins use the adjusted cost base.
`;
