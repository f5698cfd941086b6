// The page kit: building blocks every page shares.
export { safeUrl, isAppPath, hasControlChars } from "./safe-url";
export { copyText, saveBlob } from "./clipboard";
