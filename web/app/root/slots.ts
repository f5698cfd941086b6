// The pieces that the chat's rows draw from other features, put in the rows' named slots before
// the signed-in app first renders.

import { answerTimerPiece, fillRowSlots } from "../../conversation/messages/slots";
import { PlacedPayment } from "../../account/payments/pending/PlacedPayment";
import { usePaymentPlacement } from "../../account/payments/pending/placement";
import { AnswerTimer, AnswerTimerProvider, TimerBadge, useAnswerTimer } from "../../runs/approval/timer/AnswerTimer";
import { FileRefsLazy } from "./file-refs";
import { IntegrationCardsLazy, LiveCardLazy } from "./cards";
import { RunCardInRow, useChatHelpers, useRunCallEnded } from "../../runs/swarm/ChatHelpers";
import { LivePaneLazy } from "./live-pane";
import { WatchButton } from "../../runs/live/WatchButton";
import { askToWatch } from "../../runs/live/watch";
import { TimeCardsLazy, TimeDetailLazy } from "./time-cards";
import { PhoneCaptureLazy } from "./phone-capture";
import { LmsPickerLazy } from "./lms-picker";
import { CodingApprovalLazy, CodingCardsLazy } from "./coding-cards";
import { fillFirstRunSlots, onChatCreated } from "../../conversation";
import { attachSession, ChatProjectChip, takePendingProjectFor } from "../../code";
import { getAmbrelClient } from "../../core/client/ambrel";
import { useComputerScreens } from "../../files/computer-screens";
import { fillConnectionsSlots, fillSettingsSlots, useFirstRunConnect } from "../../account";
import { CalendarSettingsSection } from "../../time";
import { AgentsSettings, Subscriptions } from "../../code";

fillRowSlots({
  answerTimer: answerTimerPiece(useAnswerTimer, TimerBadge),
  answerTimerScope: AnswerTimerProvider,
  answerTimerSetting: AnswerTimer,
  payment: PlacedPayment,
  usePaymentPlacement,
  fileRefs: FileRefsLazy,
  agentCard: LiveCardLazy,
  integrationCards: IntegrationCardsLazy,
  useChatHelpers,
  runCard: RunCardInRow,
  useRunCallEnded,
  livePane: LivePaneLazy,
  timeCards: TimeCardsLazy,
  codingCards: CodingCardsLazy,
  codingApproval: CodingApprovalLazy,
  timeDetail: TimeDetailLazy,
  phoneCapture: PhoneCaptureLazy,
  projectChip: ChatProjectChip,
  watchStep: WatchButton,
  useComputerScreens,
  watchDevice: ({ id, name }) => askToWatch({ kind: "computer", callId: "", deviceId: id, name, tab: null }),
  lmsPicker: LmsPickerLazy,
});

// The settings page's sections built by other features.
fillSettingsSlots({ calendar: CalendarSettingsSection, agents: AgentsSettings });
// The connections page's coding subscriptions, from the workbench's agents.
fillConnectionsSlots({ subscriptions: Subscriptions });
// The first run and the starters connect accounts through the connections page's list and flows.
fillFirstRunSlots({ useConnect: useFirstRunConnect });

// A chat made after "New chat" in a project joins that project (in a worktree of its own where it can).
onChatCreated((chatId) => {
  const pending = takePendingProjectFor(chatId);
  if (pending) void getAmbrelClient().then((client) => attachSession(client.factory, chatId, pending));
});
