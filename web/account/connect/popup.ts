// The sign-in window of a web page's flows. Where a page never gets a window of its own (the
// desktop program, phones) the sign-in opens in the system's browser instead.

import { getHost } from "../../core/host/current";

const POPUP = "ambrel-connect";
const POPUP_FEATURES = "popup,width=520,height=700";

/** Where the sign-in opens outside any page of ours: the desktop program and phones. */
export const opensOutside = () => getHost().kind !== "web";

/**
 * Opens the blank sign-in window now, before any wait, or the browser refuses it as not the
 * click's own; null where the sign-in opens outside, or when the browser blocked it.
 */
export function openSignInWindow(): Window | null {
  if (opensOutside()) return null;
  const win = window.open("", POPUP, POPUP_FEATURES);
  // The provider's page must not reach back into this one.
  if (win) win.opener = null;
  return win;
}

/** Sends the sign-in to `url` (already checked safe): the window, or the system's browser. */
export async function showSignIn(url: string, win: Window | null): Promise<void> {
  if (opensOutside()) await getHost().openExternal(url);
  else if (win) win.location.href = url;
}
