// What other parts of the application use of the account area.
export { ConnectThisComputerButton, InstallGuide, type ConnectHints, type ConnectThisComputerButtonProps } from "./connect/ConnectThisComputerButton";
export { LocalRunnerRow, FullAccessRow } from "./connect/ThisComputerRows";
export { waitForAppSwitch, pollUntil, connectModes, onlineIds, firstNewOnline, likelyThisComputer, browserOs, DOWNLOAD_PATHS } from "./connect/logic";
export { parsePairInput, deviceStatus, devicePlatform, isMacDevice, isNodeDevice, hasComputerStatus, canRunOnComputer, isHelperOutdated, nodeBlockReason, NODE_BLOCK_TEXT, browserName, browserExtensionName, isInstanceUnavailable } from "./devices/logic";
export { pairCodeFromUrl, confirmPairing, approveNodeByCode, pairErrorText, requesterLabel, osLabel } from "./devices/pairing";
export { PhoneQr } from "./devices/PhoneQr";
// The settings page's slots, filled by the app, and the parts other pages reuse.
export { fillSettingsSlots, type SettingsSlots } from "./settings/slots";
export { fillConnectionsSlots, type ConnectionsSlots } from "./connect/slots";
// The chat's first run connects through the shared list and flow.
export { useFirstRunConnect } from "./connect/firstRunConnect";
