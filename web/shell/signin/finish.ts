// Where a completed sign-in goes: the destination asked for (made safe), else the app, with the
// sign-in's notice in its query.

import type { AmbrelClient, SignInAnswer } from "../client/client";
import { safeNextPath } from "../client/helpers";
import type { RouterActions } from "../router/router";
import { DRAFT_KEY, withNotice } from "./logic";
import { writeSession } from "./storage";

export function destination(next: string | null): string {
  return next ? safeNextPath(next) : "/app";
}

export function finishSignIn(client: AmbrelClient, router: RouterActions, next: string | null, answer?: SignInAnswer | null): void {
  writeSession(DRAFT_KEY, null);
  const notice = typeof answer?.notice === "string" ? answer.notice : client.lastNotice;
  client.lastNotice = null;
  router.replace(withNotice(destination(next), notice));
}
