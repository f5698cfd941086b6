// A payment at its place in the transcript: its card, once the app knows the payment.

import { useAppOptional } from "../../../core/session/context";
import { PaymentCard } from "./PaymentCard";
import { usePaymentsOptional } from "./PaymentsProvider";
import type { PaymentRecord } from "./logic";

export function PlacedPayment({ id }: { id: string }) {
  const app = useAppOptional();
  const store = usePaymentsOptional();
  const payment = app?.payments.find((p) => p.id === id) as PaymentRecord | undefined;
  if (!payment || !store) return null;
  return <PaymentCard payment={payment} />;
}
