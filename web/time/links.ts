// Meeting links from invites: the one check that decides whether a link gets a Join button, in
// the event drawer, a chat's event card and the tray alike.

import { httpsOnHosts } from "../kit/link-hosts";

/** Hosts of meeting services whose links get a Join button (and their subdomains). */
export const MEETING_HOSTS = ["zoom.us", "meet.google.com", "teams.microsoft.com", "teams.live.com", "webex.com", "whereby.com", "meet.jit.si", "gotomeeting.com", "bluejeans.com", "chime.aws"];

/** The link to join, when it is https on a known meeting host or a subdomain of one (host names compared, never substrings). */
export function joinLink(url: unknown): string | null {
  return httpsOnHosts(url, MEETING_HOSTS);
}
