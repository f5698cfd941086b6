// The page kit: the building blocks every page uses. Pieces only some lazy pages use (the search
// field, the collapsible section, file names from elsewhere) are imported by their own path: the
// first paint imports this index, and what it re-exports is bundled with the first paint.
export { Button, IconButton, type ButtonProps, type ButtonVariant } from "./Button";
export { Chip, type ChipProps } from "./Chip";
export { HoldButton, HOLD_MS, type HoldButtonProps, type HoldPhase } from "./HoldButton";
export { Modal, CLOSE_MS, type ModalProps } from "./Modal";
export { confirmDialog, ConfirmHost, type ConfirmRequest } from "./confirm";
export { useEscape, closeTopModal, pushEscape, installEscapeKey } from "./escape";
export { setTheme, getTheme, applyTheme, watchTheme, parseTheme, resolveTheme, THEME_KEY, type ThemeChoice, type AppliedTheme } from "./theme";
export { copyText } from "./clipboard";
export { saveBlob } from "./files";
export { translateOr, formatDate } from "./text";
export { useLongPress, LONG_PRESS_MS } from "./long-press";
export { useDynamicType, typeScale } from "./dynamic-type";
export { Popover, PopupMenu, MenuItem, MenuGroup, ChipCaret, type PopoverAnchor, type PopoverPoint } from "./menu";
export { safeUrl, httpsOnHosts, inertLink, openExternalSafe, isAppPath, hasControlChars } from "./safe-url";
export { cx } from "./cx";
export { iconStrokeWidth } from "./icons/glyph";
export { QuarnLogo, QuarnMark } from "./icons/marks";
export { ProviderLogo } from "./icons/providers";
export * from "./states";
export * from "./page";
export * from "./controls";
export { SidebarContent, SidebarToggle } from "./sidebar";
export { documentTitle, useDocumentTitle } from "./title";
export { useNow } from "./now";
export { useBounded, ShowMore, SHOWN_STEP } from "./bounded";
