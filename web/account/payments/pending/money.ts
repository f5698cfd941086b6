// Amounts in minor units shown with their currency in the interface language's format.

import { useMemo } from "react";
import { useLocale } from "../../../core/i18n/provider";
import { currencyDecimals, minorToDecimal } from "../../../core/schemas/payments";

/** `locale` undefined: the platform's own (English leaves it to the platform). */
export function formatMoney(minor: number, currency: string, locale?: string): string {
  const cur = (currency || "USD").toUpperCase();
  const digits = currencyDecimals(cur);
  const decimal = minorToDecimal(minor, cur);
  try {
    return new Intl.NumberFormat(locale, { style: "currency", currency: cur, minimumFractionDigits: digits, maximumFractionDigits: digits }).format(decimal as Intl.StringNumericLiteral);
  } catch {
    return `${decimal} ${cur}`;
  }
}

export type MoneyFormat = (minor: number | null | undefined, currency: string | null | undefined) => string;

export function useMoneyFormat(): MoneyFormat {
  const locale = useLocale();
  return useMemo(() => {
    const tag = locale === "en" ? undefined : locale;
    return (minor, currency) => formatMoney(minor ?? 0, currency ?? "USD", tag);
  }, [locale]);
}
