// The payment processor's browser library, loaded from the processor when first needed, once per
// publishable key (a failed load is tried again on the next use). Inside the desktop program the
// built-in content policy allows no remote script, so the load fails there and the caller says so.

import type { Appearance, Stripe } from "@stripe/stripe-js";
import { loadStripe } from "@stripe/stripe-js/pure";

const loaded = new Map<string, Promise<Stripe>>();

export function stripeFor(publishableKey: string): Promise<Stripe> {
  let pending = loaded.get(publishableKey);
  if (!pending) {
    pending = loadStripe(publishableKey).then((stripe) => {
      if (!stripe) throw new Error("the payment library did not load");
      return stripe;
    });
    loaded.set(publishableKey, pending);
    pending.catch(() => loaded.delete(publishableKey));
  }
  return pending;
}

/** The processor's handling of a payment's next action (the bank's check). */
export async function handleNextAction(publishableKey: string, action: { hashedValue?: string; clientSecret?: string }): Promise<void> {
  const stripe = await stripeFor(publishableKey);
  const answer = await (stripe.handleNextAction as (a: object) => Promise<{ error?: { message?: string } }>)(action);
  if (answer.error) throw new Error(answer.error.message ?? "the bank did not confirm");
}

function cssVar(name: string, fallback: string): string {
  if (typeof document === "undefined") return fallback;
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || fallback;
}

/** The processor's form theme from the page's theme. */
export function stripeAppearance(): Appearance {
  const dark = typeof document !== "undefined" && document.documentElement.dataset.theme === "dark";
  return {
    theme: dark ? "night" : "stripe",
    variables: {
      colorPrimary: cssVar("--accent", dark ? "#8b9cff" : "#4656e0"),
      colorBackground: cssVar("--surface-2", dark ? "#1e1f24" : "#ffffff"),
      colorText: cssVar("--text", dark ? "#f2f2f4" : "#16171c"),
      colorDanger: cssVar("--danger", "#d93838"),
      fontFamily: cssVar("--font-sans", "system-ui, sans-serif"),
    },
  };
}
