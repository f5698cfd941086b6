// The pieces that the chat's rows draw from other features, put in the rows' named slots before
// the signed-in app first renders.

import { answerTimerPiece, fillRowSlots } from "../../conversation/messages/slots";
import { PlacedPayment } from "../../account/payments/pending/PlacedPayment";
import { usePaymentPlacement } from "../../account/payments/pending/placement";
import { AnswerTimer, AnswerTimerProvider, TimerBadge, useAnswerTimer } from "../../runs/approval/timer/AnswerTimer";
import { FileRefsLazy } from "./file-refs";

fillRowSlots({
  answerTimer: answerTimerPiece(useAnswerTimer, TimerBadge),
  answerTimerScope: AnswerTimerProvider,
  answerTimerSetting: AnswerTimer,
  payment: PlacedPayment,
  usePaymentPlacement,
  fileRefs: FileRefsLazy,
});
