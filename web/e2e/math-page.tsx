// Test page for the graph and chart renderer (math.e2e.mjs): a message with visual blocks as
// the Markdown renderer would cut it, in the theme named by ?theme=.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { LocaleRoot } from "../core/i18n";
import { splitGraphBlocks } from "../content/math";
import { VisualBlock } from "../content/math/render";
import "./math-page.css";

const fence = (lang: string, data: unknown) => "```" + lang + "\n" + JSON.stringify(data, null, 1) + "\n```\n";

const MESSAGE = [
  "Functions with an asymptote:\n",
  fence("graph", {
    version: 1,
    title: "tan x and sin x",
    items: [
      { kind: "fn", expr: "tan(x)", label: "tan x" },
      { kind: "fn", expr: "y = sin(x)", label: "sin x", dashed: true },
    ],
  }),
  "A family with sliders:\n",
  fence("graph", {
    version: 1,
    title: "Amplitude and frequency",
    x: [-6.5, 6.5],
    items: [
      { kind: "fn", expr: "a sin(b x)", label: "a·sin(bx)" },
      { kind: "ineq", expr: "y = x/3", op: "<" },
      { kind: "point", x: "pi/(2b)", y: "a", label: "peak" },
      { kind: "vector", from: [0, 0], to: [2, 1.5] },
    ],
    sliders: [
      { name: "a", min: 0.5, max: 3, value: 2 },
      { name: "b", min: 0.5, max: 3, step: 0.1, value: 1 },
    ],
  }),
  fence("graph", {
    version: 1,
    title: "Curves",
    items: [
      { kind: "polar", r: "r(θ) = 1 + cos θ", label: "cardioid" },
      { kind: "param", x: "2cos(t)", y: "sin(2t)", label: "figure eight" },
    ],
  }),
  "Sales by quarter:\n",
  fence("chart", {
    type: "column",
    title: "Sales by region",
    unit: "$",
    y_label: "Revenue",
    labels: ["Q1", "Q2", "Q3", "Q4"],
    series: [
      { name: "North", values: [12000, 15500, 14200, 18900] },
      { name: "South", values: [9800, 11200, 13400, 12100] },
    ],
  }),
  fence("chart", {
    type: "area",
    stacked: true,
    title: "Visitors",
    labels: ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"],
    datasets: [
      { label: "Web", data: [320, 410, 380, 460, 520, 300, 280] },
      { label: "App", data: [210, 260, 240, 300, 310, 420, 390] },
    ],
  }),
  fence("chart", { type: "donut", title: "Time spent", labels: ["Reading", "Exercises", "Videos", "Quizzes"], values: [42, 25, 18, 15] }),
  fence("chart", {
    type: "horizontal bar",
    title: "Longest rivers",
    unit: "km",
    data: [
      { river: "Nile", length: "6,650" },
      { river: "Amazon", length: "6,400" },
      { river: "Yangtze", length: "6,300" },
      { river: "Mississippi–Missouri", length: "6,275" },
    ],
  }),
  fence("chart", {
    type: "scatter",
    title: "Height and weight",
    x_label: "Height (cm)",
    y_label: "Weight (kg)",
    series: [
      { name: "Group A", x: [150, 155, 160, 165, 170, 175, 180], y: [50, 54, 57, 61, 66, 70, 76] },
      { name: "Group B", x: [152, 158, 163, 168, 174, 181], y: [55, 60, 62, 69, 72, 81] },
    ],
  }),
  fence("chart", { type: "histogram", title: "Test scores", x_label: "Score", values: [52, 55, 61, 64, 65, 67, 70, 71, 72, 73, 75, 75, 76, 78, 80, 81, 83, 85, 88, 91, 94, 97] }),
  "This one is broken:\n",
  '```chart\n{"labels": ["a", "b"], "values": [1, 2}\n```\n',
  "And this one is still arriving:\n",
  '```graph\n{"version": 1, "items": [',
].join("");

function Page() {
  return (
    <main>
      {splitGraphBlocks(MESSAGE).map((part, i) =>
        part.type === "text" ? (
          <p key={i} className="text">
            {part.text}
          </p>
        ) : (
          <div key={i} data-testid={`block-${i}`}>
            <VisualBlock lang={part.lang} body={part.body} complete={part.complete} />
          </div>
        ),
      )}
    </main>
  );
}

const theme = new URLSearchParams(location.search).get("theme") === "dark" ? "dark" : "light";
document.documentElement.dataset.theme = theme;

createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <LocaleRoot>
      <Page />
    </LocaleRoot>
  </StrictMode>,
);
