// Payments inside the conversation: the shared store, the card, the banner and their rules.
export * from "./logic";
export { formatMoney, useMoneyFormat, type MoneyFormat } from "./money";
export { PaymentsProvider, PaymentsContext, usePayments, usePaymentsOptional, methodLabelText, cardBrandName, overLimitText, type PaymentsValue, type Passkey } from "./PaymentsProvider";
export { PaymentCard, PaymentStatusBadge } from "./PaymentCard";
export { PaymentsBanner } from "./PaymentsBanner";
export { PlacedPayment } from "./PlacedPayment";
export { stripeAppearance } from "./stripe";
