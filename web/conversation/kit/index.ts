// The page kit: the building blocks every page uses.
export { Button, IconButton, type ButtonProps, type ButtonVariant } from "./Button";
export { Modal, CLOSE_MS, type ModalProps } from "./Modal";
export { confirmDialog, ConfirmHost, type ConfirmRequest } from "./confirm";
export { useEscape, closeTopModal, pushEscape, installEscapeKey } from "./escape";
export { setTheme, getTheme, applyTheme, watchTheme, parseTheme, resolveTheme, THEME_KEY, type ThemeChoice, type AppliedTheme } from "./theme";
export { copyText } from "./clipboard";
export { safeUrl, openExternalSafe } from "./safe-url";
export { cx } from "./cx";
export { iconStrokeWidth } from "../icons/glyph";
export { QuarnLogo, QuarnMark } from "../icons/marks";
export * from "./states";
export * from "./page";
export * from "./controls";
