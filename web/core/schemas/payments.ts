
import { lookupTable } from "../guards";export const PAYMENT_ROUTES = ["network_token", "merchant_api", "merchant_account"] as const;
export type PaymentRoute = (typeof PAYMENT_ROUTES)[number];

export const PAYMENT_STATUSES = [
  "proposed",
  "requires_action",
  "processing",
  "authorized",
  "succeeded",
  "partially_refunded",
  "refunded",
  "declined",
  "expired",
  "canceled",
  "failed",
] as const;
export type PaymentStatus = (typeof PAYMENT_STATUSES)[number];

export const SETTLING_PAYMENT_STATUSES: readonly PaymentStatus[] = ["authorized", "processing"];

export interface PaymentRouteOption {
  kind: string;
  available?: boolean;
  params?: Record<string, unknown> | null;
  [k: string]: unknown;
}

export interface Payment {
  id: string;
  status: PaymentStatus | string;
  expiresAt?: string | null;
  updatedAt?: string | null;
  amountMinor?: number;
  amountCapturedMinor?: number | null;
  amountRefundedMinor?: number | null;
  currency?: string;
  merchant?: { name?: string; domain?: string } | null;
  route?: string | null;
  routes?: PaymentRouteOption[];
  verifiedBy?: "ambrel" | "duffel" | "stripe" | string | null;
  failureReason?: string | null;
  [k: string]: unknown;
}

const ZERO_DECIMALS = new Set([
  "BIF", "CLP", "DJF", "GNF", "JPY", "KMF", "KRW", "MGA", "PYG", "RWF", "UGX", "VND", "VUV", "XAF", "XOF", "XPF",
]);
const THREE_DECIMALS = new Set(["BHD", "JOD", "KWD", "OMR", "TND"]);

export function currencyDecimals(currency: string): number {
  const c = currency.toUpperCase();
  if (ZERO_DECIMALS.has(c)) return 0;
  if (THREE_DECIMALS.has(c)) return 3;
  return 2;
}

const AMOUNT_RE = /^(\d{1,12})(?:\.(\d+))?$/;

// Converts a decimal amount to whole minor units, refusing precision the currency cannot carry.
export function toMinorUnits(amount: number | string, currency: string): number {
  const cur = currency.toUpperCase();
  const digits = currencyDecimals(cur);
  let textValue: string;
  if (typeof amount === "number") {
    if (!Number.isFinite(amount) || amount < 0) throw new Error(`Invalid amount: ${amount}`);
    textValue = plainDecimal(amount);
  } else if (typeof amount === "string") {
    textValue = amount.trim();
  } else {
    throw new Error(`Invalid amount: ${String(amount)}`);
  }
  const m = AMOUNT_RE.exec(textValue);
  if (!m) throw new Error(`Invalid amount: ${String(amount)}`);
  const whole = m[1] ?? "0";
  const frac = (m[2] ?? "").replace(/0+$/, "");
  if (frac.length > digits) throw new Error(`${cur} allows at most ${digits} decimals`);
  return Number(whole + frac.padEnd(digits, "0"));
}

// The shortest decimal text of a number, without exponent notation.
function plainDecimal(n: number): string {
  const s = String(n);
  if (!/e/i.test(s)) return s;
  // Tiny or huge values: 20 decimals is enough to expose excess precision; huge ones fail the digit count.
  return n < 1 ? n.toFixed(20) : BigInt(Math.round(n)).toString();
}

export function minorToDecimal(minor: number, currency: string): string {
  const digits = currencyDecimals(currency);
  const value = BigInt(Math.round(minor));
  const negative = value < 0n;
  const abs = (negative ? -value : value).toString();
  if (digits === 0) return (negative ? "-" : "") + abs;
  const padded = abs.padStart(digits + 1, "0");
  return `${negative ? "-" : ""}${padded.slice(0, -digits)}.${padded.slice(-digits)}`;
}

export function formatMinor(minor: number, currency: string, locale = "en-CA"): string {
  const cur = currency.toUpperCase();
  const decimal = minorToDecimal(minor, cur);
  const digits = currencyDecimals(cur);
  try {
    return new Intl.NumberFormat(locale, {
      style: "currency",
      currency: cur,
      minimumFractionDigits: digits,
      maximumFractionDigits: digits,
    }).format(decimal as Intl.StringNumericLiteral);
  } catch {
    return `${decimal} ${cur}`;
  }
}

export interface PaymentMethodLike {
  brand?: string | null;
  last4?: string | null;
  wallet?: string | null;
}

const WALLET_SUFFIX: Record<string, string> = lookupTable({ apple_pay: " (Apple Pay)", google_pay: " (Google Pay)", link: " (Link)" });

export function paymentMethodLabel(method: PaymentMethodLike | null | undefined): string {
  if (!method) return "No payment method";
  const brand = method.brand ? method.brand.charAt(0).toUpperCase() + method.brand.slice(1) : "Card";
  const wallet = method.wallet ? (WALLET_SUFFIX[method.wallet] ?? "") : "";
  return `${brand} ••${method.last4 ?? ""}${wallet}`;
}

function amountText(payment: Payment, minor: number | null | undefined): string {
  return formatMinor(minor ?? payment.amountMinor ?? 0, payment.currency ?? "USD");
}

export function paymentStatusText(payment: Payment): string {
  const merchant = payment.merchant?.name;
  switch (payment.status) {
    case "proposed":
      return "Waiting for your approval";
    case "processing":
      return "Processing…";
    case "requires_action":
      return "Confirm with your bank";
    case "authorized":
      return payment.route ? "Approved — waiting for the merchant" : "Approved — completing purchase";
    case "succeeded": {
      const amount = amountText(payment, payment.amountCapturedMinor);
      return payment.route && merchant ? `Paid ${amount} at ${merchant}` : `Paid ${amount}`;
    }
    case "partially_refunded":
      return `Refunded ${amountText(payment, payment.amountRefundedMinor)}`;
    case "refunded":
      return "Refunded";
    case "declined":
      return "Declined";
    case "expired":
      return "Expired";
    case "canceled":
      return "Canceled — not charged";
    case "failed":
      return payment.failureReason ? `Failed: ${payment.failureReason}` : "Payment failed";
    default:
      return String(payment.status);
  }
}

export function verifiedByText(payment: Payment): string | null {
  switch (payment.verifiedBy) {
    case "ambrel":
      return "Reported by Quarn";
    case "duffel":
      return "Verified with Duffel";
    case "stripe":
      return "Confirmed by Stripe";
    default:
      return null;
  }
}

export const ROUTE_TEXT: Record<PaymentRoute, { label: string; description: string }> = {
  network_token: {
    label: "Quarn saved card",
    description: "A one-time token for your saved card, good for this payment only. The merchant never sees your card number.",
  },
  merchant_api: {
    label: "Merchant API balance",
    description: "Paid from the balance Quarn keeps with the merchant's booking service.",
  },
  merchant_account: {
    label: "The merchant’s own saved card on its site",
    description: "Paid with the card already saved in your account on the merchant's site.",
  },
};

export function isAwaitingApproval(payment: Payment, now: number = Date.now()): boolean {
  if (payment.status !== "proposed" && payment.status !== "requires_action") return false;
  const expires = payment.expiresAt ? Date.parse(payment.expiresAt) : NaN;
  return Number.isFinite(expires) && expires > now;
}

export function merchantApiParams(payment: Payment): Record<string, unknown> | null {
  const route = payment.routes?.find((r) => r.kind === "merchant_api");
  return route?.params ?? null;
}

interface FlightPlace {
  iata_code?: string;
  code?: string;
  name?: string;
}
interface FlightSegment {
  origin?: FlightPlace | string;
  destination?: FlightPlace | string;
  marketing_carrier?: { iata_code?: string; name?: string };
  carrier?: string;
  marketing_carrier_flight_number?: string;
  flight_number?: string;
  flightNumber?: string;
  departing_at?: string;
  departAt?: string;
}
export interface FlightOffer {
  origin?: FlightPlace | string;
  destination?: FlightPlace | string;
  slices?: { origin?: FlightPlace | string; destination?: FlightPlace | string; segments?: FlightSegment[] }[];
  segments?: FlightSegment[];
}

function placeCode(p: FlightPlace | string | undefined): string {
  if (!p) return "";
  if (typeof p === "string") return p;
  return p.iata_code ?? p.code ?? p.name ?? "";
}

// "YYYY-MM-DDTHH:MM…" keeps the local time of the airport as written.
function departureText(at: string | undefined): string {
  const m = at ? /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2})/.exec(at) : null;
  return m ? `${m[1]} ${m[2]}` : "";
}

export function flightSummary(offer: FlightOffer): string {
  const slice = offer.slices?.[0];
  const segments = slice?.segments ?? offer.segments ?? [];
  const origin = placeCode(slice?.origin ?? offer.origin ?? segments[0]?.origin);
  const destination = placeCode(slice?.destination ?? offer.destination ?? segments[segments.length - 1]?.destination);
  const stops = segments
    .slice(0, -1)
    .map((s) => placeCode(s.destination))
    .filter(Boolean);
  const route = `${origin} → ${destination}${stops.length ? ` via ${stops.join(", ")}` : ""}`;
  const flights = segments
    .map((s) => {
      const carrier = s.marketing_carrier?.iata_code ?? s.marketing_carrier?.name ?? s.carrier ?? "";
      const number = s.marketing_carrier_flight_number ?? s.flight_number ?? s.flightNumber ?? "";
      return `${carrier}${number}`.trim();
    })
    .filter(Boolean)
    .join(", ");
  const departure = departureText(segments[0]?.departing_at ?? segments[0]?.departAt);
  return [route, flights, departure].filter(Boolean).join(" · ");
}

export function upsertByUpdatedAt<T extends { id: string; updatedAt?: string | null }>(list: readonly T[], record: T): T[] {
  const i = list.findIndex((p) => p.id === record.id);
  if (i < 0) return [record, ...list];
  const stored = list[i] as T;
  const storedAt = stored.updatedAt ? Date.parse(stored.updatedAt) : NaN;
  const newAt = record.updatedAt ? Date.parse(record.updatedAt) : NaN;
  if (Number.isFinite(storedAt) && (!Number.isFinite(newAt) || storedAt > newAt)) return [...list];
  const next = [...list];
  next[i] = record;
  return next;
}

export interface PaymentsConfig {
  processor?: string | null;
  publishableKey?: string | null;
  testMode?: boolean | null;
}

export function isPaymentsTestMode(config: PaymentsConfig | null | undefined): boolean {
  if (!config) return false;
  if (typeof config.testMode === "boolean") return config.testMode;
  if (config.processor === "fake") return true;
  return typeof config.publishableKey === "string" && config.publishableKey.startsWith("pk_test_");
}
