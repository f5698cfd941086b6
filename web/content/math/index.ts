// The learning core's math: expressions, answer checking, graphs and charts. Pure functions,
// no React; the renderer lives in ./render.
export {
  ALIASES,
  CONSTANTS,
  EXPR_LIMITS,
  ExprError,
  FUNCTIONS,
  RESERVED,
  compile,
  compileExpr,
  exprSize,
  parse,
  power,
  seededRandom,
  tryCompile,
  variablesOf,
  type Compiled,
  type Expr,
  type ParseOptions,
  type TryCompiled,
} from "./expr";
export { latexToExpr, looksLikeLatex, parseMath } from "./latex";
export { approxEqual, normalizeText, normalizeUnit, parseNumber, sameText, sameUnit, type NumberReading } from "./numbers";
export { mathEquivalent, mathListEquivalent, splitMathList, type Equivalence, type EquivalenceOptions } from "./equivalence";
export { checkAnswer, expectedText, resolveChoice, summarizeAttempt, type AttemptSummary, type CheckResult, type QuizQuestion, type QuestionKind } from "./check";
export { englishText, type Say, type SayParams } from "./say";
export { JsonError, jsonError, lineColumn, relaxedJson } from "./json";
export { findFences, findVisualBlocks, isVisualLang, splitGraphBlocks, type Fence, type GraphBlockPart } from "./fences";
export { parseVisual, type VisualResult } from "./visual";
export { niceTicks, formatTick, formatNumber, formatCoord, type Ticks } from "./ticks";
export {
  GRAPH_PALETTE,
  autoView,
  buildGraph,
  clipSegment,
  formulaBody,
  nearestPoint,
  pan,
  pathOf,
  prepareItems,
  resetView,
  sampleCurve,
  sliderScope,
  toScreen,
  toWorld,
  validateGraph,
  where,
  zoom,
  type BuiltGraph,
  type BuiltItem,
  type GraphOptions,
  type NearPoint,
  type Sample,
  type View,
  type Warning,
} from "./graph";
export {
  CHART_NEEDS_DATA,
  chartNumberFormat,
  chartUnitFormat,
  chartWarningText,
  normalizeChart,
  parseChartSpec,
  readChartValue,
  type ChartNumberFormat,
  type ChartOptions,
  type ChartResult,
} from "./chart";
export {
  CHART_PALETTE,
  arcPath,
  buildChart,
  chartCsv,
  chartHit,
  chartLegend,
  chartTable,
  chartValueCount,
  histogramBins,
  roundedBar,
  tooltipRows,
  tooltipText,
  type BuiltChart,
  type ChartHit,
  type ChartWords,
  type LegendEntry,
  type Tooltip,
} from "./chartLayout";
export { safeColor } from "./color";
export { findEduLinks, type EduLink } from "./links";
