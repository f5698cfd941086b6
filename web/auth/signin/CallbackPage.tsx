// "/auth/callback": where an outside sign-in comes back with its exchange code or its error. In
// the application the link must carry the value of the attempt this window started.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { Button, QuarnLogo, Spinner } from "../../kit";
import { getAmbrel } from "../../core/client/ambrel";
import { errorMessage, needsUpdate } from "../../core/client/errors";
import { safeNextPath } from "../../core/client/helpers";
import { getHost } from "../../core/host/current";
import { useTranslations } from "../../core/i18n/provider";
import { useRouter, useSearchParams } from "../../core/router/router";
import { isAttempt, takeAttempt } from "./attempt";
import { finishSignIn, parseChosenRole } from "./finish";
import { NEXT_KEY, ROLE_KEY, cleanProviderError } from "./logic";
import { takeSession } from "./storage";
import styles from "./signin.module.css";

type State = { at: "working" } | { at: "failed"; detail: ReactNode; update?: boolean } | { at: "missing" };

/** What the address says before anything is sent: an error, no code, a link of another attempt, or work to do. */
function firstState(query: URLSearchParams, app: boolean, t: (key: string) => string): State {
  const error = query.get("error");
  if (error !== null) {
    const cleaned = cleanProviderError(error);
    return { at: "failed", detail: cleaned ? `“${cleaned}”` : null };
  }
  if (!query.get("exchange")) return { at: "missing" };
  if (app && !isAttempt(query.get("attempt"))) return { at: "failed", detail: t("notThisAttempt") };
  return { at: "working" };
}

export default function CallbackPage() {
  const t = useTranslations("auth.callback");
  const router = useRouter();
  const query = useSearchParams();
  const app = typeof getHost().authSession === "function";
  const [state, setState] = useState<State>(() => firstState(query, app, t));
  const ran = useRef(false);

  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    const exchange = query.get("exchange");
    const stored = takeSession(NEXT_KEY);
    const next = stored ? safeNextPath(stored) : null;
    const chosen = parseChosenRole(takeSession(ROLE_KEY));
    // The attempt ends here, whatever the link says: a second link cannot use it.
    const attempt = app ? takeAttempt(query.get("attempt")) : null;
    // The code must not stay in the address (nor in the history).
    if (exchange !== null || query.has("error")) router.replace("/auth/callback");
    if (state.at !== "working" || !exchange) return;
    getAmbrel()
      .then(async ({ client }) => {
        const answer = await client.oauthExchange(exchange, attempt ?? undefined);
        await finishSignIn(client, router, next, answer, chosen);
      })
      .catch((err: unknown) => setState({ at: "failed", detail: errorMessage(err), update: needsUpdate(err) }));
    // Runs once, for the address the page opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <div className={styles.page} data-page="auth-callback" data-state={state.at}>
      <div className={styles.column}>
        <QuarnLogo size={28} className={styles.logo} />
        {state.at === "working" ? (
          <p className={styles.working} role="status">
            <Spinner /> {t("working")}
          </p>
        ) : (
          <>
            <h1 className={styles.title}>{t("failed")}</h1>
            <p className={styles.lead} data-detail>
              {state.at === "missing" ? t("missingCode") : state.detail}
            </p>
            <div className={styles.actions}>
              {state.at === "failed" && state.update ? (
                <Button variant="primary" onClick={() => router.replace("/signin")}>
                  {t("tryAgain")}
                </Button>
              ) : (
                <Button variant="primary" onClick={() => router.replace("/signin")}>
                  {t("back")}
                </Button>
              )}
            </div>
          </>
        )}
      </div>
    </div>
  );
}
