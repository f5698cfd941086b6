// Notifications and attention: the device switch, the preferences, the chat notifier and the
// in-page title and icon.
export {
  notifyMode,
  webPushSupported,
  readDeviceSwitch,
  writeDeviceSwitch,
  deviceSwitchOn,
  onDeviceSwitch,
  setupHint,
  NOTIFY_DEVICE_KEY,
  NOTIFY_CHANGE_EVENT,
  type NotifyMode,
  type SetupHint,
} from "./mode";
export { useNotifySetup, switchOn, switchOff, notifyIsOn, NotifySetupError, SERVICE_WORKER_PATH, type NotifySetup, type NotifySetupCode } from "./setup";
export {
  createNotifyPrefsStore,
  newNotifyPrefsStore,
  useNotifyPrefs,
  QUIET_HOURS_DEFAULT,
  previewsHidden,
  isDeviceMuted,
  type NotifyPrefsStore,
  type NotifyPrefsState,
  type LoadedNotifyPrefs,
  type ScopeChange,
  type PrivacyChange,
  type GlobalChange,
  type ScopeIds,
} from "./prefs";
export { useNotifyScope, ProjectNotifyChip, scopeIsOn, NOTIFY_SCOPE_TOAST_KEY, type NotifyScope, type NotifyScopeItem, type NotifyToast } from "./scope";
export {
  createChatNotifier,
  reminderText,
  chatPath,
  openInPage,
  APPROVAL_GAP_MS,
  HELPER_ASK_GAP_MS,
  FOCUS_OPEN_MS,
  type ChatNotifier,
  type ChatNotifierOptions,
} from "./tracker";
export {
  installAttention,
  pageAttention,
  createAttentionMarks,
  attentionTitle,
  badgedIcon,
  pageActive,
  ATTENTION_INTERVAL_MS,
  type AttentionMarks,
  type AttentionKind,
} from "./attention";
export { installServiceWorkerOpen, openTarget, SW_OPEN_MESSAGE } from "./sw-open";
