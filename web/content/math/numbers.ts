// Reading numbers with units ("1,000", "12,5", "3 × 10^2 m", "1/2") and comparing texts the way
// a teacher would: case, quotes and punctuation do not matter.
import { compileExpr, ExprError, variablesOf } from "./expr";
import { parseMath } from "./latex";

export interface NumberReading {
  value: number;
  unit: string;
}

const SCIENTIFIC = /(\d)\s*[×x*·]\s*10\s*\^\s*(?:\(\s*([+-]?\d+)\s*\)|([+-]?\d+))/;
const THOUSANDS = /^([+-]?)(\d{1,3}(?:,\d{3})+)(?![\d,])/;
const DECIMAL_COMMA = /^([+-]?\d+),(\d+)(?![\d,])/;
const NUMBER = "(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:e[+-]?\\d+)?";
const NUMBER_WITH_REST = new RegExp(`^([+-]?${NUMBER})(?:\\s*/\\s*(${NUMBER}))?\\s*(.*)$`, "is");
// A rest that goes on as arithmetic is no unit: the whole text is then read as an expression.
const NOT_A_UNIT = /^(?:pi|e\b|sqrt|[(^*+\-/])/i;

export function parseNumber(input: string): NumberReading | null {
  // Superscripts first: the compatibility form of 3² would be 32.
  let s = input.replaceAll("²", "^2").replaceAll("³", "^3").normalize("NFKC").trim().replace(/[\u2212\u2013]/g, "-");
  s = s.replace(SCIENTIFIC, (_m, d: string, a?: string, b?: string) => `${d}e${a ?? b}`);
  if (THOUSANDS.test(s)) s = s.replace(THOUSANDS, (_m, sign: string, digits: string) => sign + digits.replaceAll(",", ""));
  else s = s.replace(DECIMAL_COMMA, "$1.$2");
  const m = NUMBER_WITH_REST.exec(s);
  if (m) {
    const rest = (m[3] as string).trim();
    if (!NOT_A_UNIT.test(rest)) {
      const value = m[2] === undefined ? Number(m[1]) : Number(m[1]) / Number(m[2]);
      if (Number.isFinite(value)) return { value, unit: rest };
    }
  }
  // The expression reading starts from the text as typed: compatibility forms would turn x² into x2.
  const raw = input.trim();
  if (raw === "") return null;
  try {
    const expr = parseMath(raw, { vars: [] });
    if (variablesOf(expr).length) return null;
    const value = compileExpr(expr)();
    return Number.isFinite(value) ? { value, unit: "" } : null;
  } catch (err) {
    if (err instanceof ExprError) return null;
    throw err;
  }
}

const QUOTES = new Set(["\u2018", "\u2019", "\u201c", "\u201d", '"', "'", "`"]);
const isDigit = (c: string | undefined) => c !== undefined && /\p{Nd}/u.test(c);
const isSpace = (c: string | undefined) => c !== undefined && /\s/u.test(c);
const isKept = (c: string) => /[\p{L}\p{N}\s/]/u.test(c);

export function normalizeText(text: string): string {
  const chars = [...String(text).normalize("NFKC").toLowerCase()].filter((c) => !QUOTES.has(c));
  let out = "";
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i] as string;
    const prev = chars[i - 1];
    const next = chars[i + 1];
    if ((c === "." || c === ",") && isDigit(prev) && isDigit(next)) out += ".";
    else if (c === "-" && isDigit(next) && (i === 0 || isSpace(prev))) out += "-";
    else out += isKept(c) ? c : " ";
  }
  return out.replace(/\s+/gu, " ").trim();
}

/** |a − b| within the tolerance, or within a relative 1e-9 without one. */
export function approxEqual(a: number, b: number, tolerance?: number): boolean {
  if (tolerance !== undefined && Number.isFinite(tolerance)) return Math.abs(a - b) <= tolerance + 1e-12;
  return Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a), Math.abs(b));
}

export function sameText(a: string, b: string): boolean {
  const na = normalizeText(a);
  if (na !== "" && na === normalizeText(b)) return true;
  const x = parseNumber(String(a));
  const y = parseNumber(String(b));
  return x !== null && y !== null && x.unit === "" && y.unit === "" && approxEqual(x.value, y.value);
}

export function normalizeUnit(unit: string): string {
  return unit
    .normalize("NFKC")
    .replace(/\s+/g, "")
    .replaceAll("**", "")
    .replaceAll("^", "")
    .replaceAll("·", "*")
    .replaceAll("\u00b5", "\u03bc")
    .toLowerCase();
}

export const sameUnit = (a: string, b: string) => normalizeUnit(a) === normalizeUnit(b);
