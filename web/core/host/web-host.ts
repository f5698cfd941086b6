// The host outside the desktop application: every desktop capability is absent.

import type { Caps, Host, LocalNode } from "./types";

declare global {
  interface Window {
    /** Set by an embedding shell that runs a helper of its own. */
    __quarnLocalNode?: { nodeId?: unknown; name?: unknown };
  }
}

const NO_CAPS: Caps = {
  files: false,
  camera: false,
  scan: false,
  dictate: false,
  haptics: false,
  push: false,
  share: false,
  nativeApproval: false,
  node: false,
  desktopChrome: false,
  updates: false,
};

export class WebHost implements Host {
  readonly platform = "web";
  readonly kind: Host["kind"];
  readonly caps: Caps = { ...NO_CAPS };
  readonly device = { name: "", platform: "web" };

  constructor(userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent) {
    // The maker's macOS shell shows this page as a desktop application.
    this.kind = /\bFeroltMac\//.test(userAgent) ? "desktop" : "web";
  }

  origin = (): string => (typeof location === "undefined" ? "" : location.origin);

  openExternal = async (url: string): Promise<void> => {
    window.open(url, "_blank", "noopener,noreferrer");
  };

  localNode = async (): Promise<LocalNode | null> => {
    const node = typeof window === "undefined" ? undefined : window.__quarnLocalNode;
    if (!node || typeof node.nodeId !== "string") return null;
    return { nodeId: node.nodeId, name: typeof node.name === "string" && node.name ? node.name : "Mac", os: "macos" };
  };
}
