// Small helpers the sign-in pages use.

/** Control characters, DEL and backslashes can turn a path into another address. */
function hasUnsafeCharacter(path: string): boolean {
  for (let i = 0; i < path.length; i++) {
    const c = path.charCodeAt(i);
    if (c < 0x20 || c === 0x7f || c === 0x5c) return true;
  }
  return false;
}

/** The path when it stays inside this site, else "/app". */
export function safeNextPath(path: string | null | undefined, origin: string = typeof location === "undefined" ? "http://localhost" : location.origin): string {
  if (typeof path !== "string" || !path.startsWith("/") || path.startsWith("//") || hasUnsafeCharacter(path)) return "/app";
  try {
    return new URL(path, origin).origin === new URL(origin).origin ? path : "/app";
  } catch {
    return "/app";
  }
}

const BROWSERS: [RegExp, string][] = [
  [/\bEdg(e|A|iOS)?\//, "Edge"],
  [/\b(Firefox|FxiOS)\//, "Firefox"],
  [/\b(Chrome|CriOS)\//, "Chrome"],
  [/\bSafari\//, "Safari"],
];
const SYSTEMS: [RegExp, string][] = [
  [/\b(iPhone|iPad|iPod)\b/, "iOS"],
  [/\bAndroid\b/, "Android"],
  [/\b(Macintosh|Mac OS X)\b/, "macOS"],
  [/\bWindows\b/, "Windows"],
  [/\bLinux\b/, "Linux"],
];

/** How a browser names itself when it signs in, such as "Firefox on Linux". */
export function webDeviceName(userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent): string {
  const browser = BROWSERS.find(([re]) => re.test(userAgent))?.[1] ?? "Browser";
  const system = SYSTEMS.find(([re]) => re.test(userAgent))?.[1] ?? "web";
  return `${browser} on ${system}`;
}
