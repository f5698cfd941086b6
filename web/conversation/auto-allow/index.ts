// Automatic approvals and confirming it's you.
export * from "./logic";
export { useAutoAllowGate, type AutoAllowGate } from "./gate";
export { ConfirmIdentityDialog, useSettingsPatch, type ConfirmIdentityDialogProps } from "./ConfirmIdentityDialog";
export { IdentityMethods, passkeysAvailable, type IdentityActions } from "./IdentityMethods";
export { providerUrl, useGoogleReauth, GOOGLE_POLL_MS, GOOGLE_WAIT_MS } from "./google";
