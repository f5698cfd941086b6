// What other parts of the application use of the account area.
export { ConnectThisComputerButton, InstallGuide, type ConnectHints, type ConnectThisComputerButtonProps } from "./connect/ConnectThisComputerButton";
export { LocalRunnerRow, FullAccessRow } from "./connect/ThisComputerRows";
export { waitForAppSwitch, pollUntil, connectModes, onlineIds, firstNewOnline, likelyThisComputer, browserOs, DOWNLOAD_PATHS } from "./connect/logic";
