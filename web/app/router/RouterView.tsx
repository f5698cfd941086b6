// Chooses what the window shows for the current address: the sign-in layout, or the signed-in
// application around the matched page, each page inside its own error boundary.

import { createElement, useEffect, type ComponentType } from "react";
import { ErrorBoundary } from "../crash/ErrorBoundary";
import { LAYOUTS } from "../frame/layouts";
import type { Host } from "../../core/host/types";
import { useTranslations } from "../../core/i18n/provider";
import { preloadLazyParts } from "../../core/router/lazy";
import { ARRIVAL } from "../../core/router/nav";
import { matchRoute } from "../../core/router/match";
import { closeTopModal } from "../../kit/escape";
import { ROUTES, SIGN_IN_PAGES, type Page, type RouteRecord } from "./routes";
import { usePathname, useRouter, useSearchParams } from "../../core/router/router";
import styles from "./pages/pages.module.css";

type AnyPage = ComponentType<Record<string, unknown>>;
/** A page of the table with the values its route gives it. */
const show = (page: Page, props: Record<string, unknown> = {}) => createElement(page as unknown as AnyPage, props);

function Redirect({ to }: { to: string }) {
  const router = useRouter();
  useEffect(() => router.replace(to), [router, to]);
  return null;
}

function NotInApp() {
  const t = useTranslations("app.common");
  return <p className={styles.notFoundText}>{t("notFound")}</p>;
}

export interface RouterViewProps {
  host: Host;
  routes?: readonly RouteRecord[];
}

export function RouterView({ host, routes = ROUTES }: RouterViewProps) {
  const router = useRouter();
  const pathname = usePathname();
  const query = useSearchParams();

  // Links the desktop forwards (deep links, notification clicks, Quick Ask) open here.
  useEffect(
    () =>
      host.onDeepLink?.((path) => {
        router.push(path, { outside: true });
        ARRIVAL.deepLink = true;
      }),
    [host, router],
  );
  // Shells with a back button of their own close the top dialog with it.
  useEffect(() => host.onBack?.(() => void closeTopModal()), [host]);

  useEffect(() => {
    const frame = requestAnimationFrame(() => host.ready?.());
    preloadLazyParts();
    return () => cancelAnimationFrame(frame);
  }, [host]);

  const bare = pathname.replace(/\/+$/, "") || "/";
  if (isStartPath(bare)) return <Redirect to="/app" />;

  const signIn = Object.hasOwn(SIGN_IN_PAGES, bare) ? SIGN_IN_PAGES[bare] : undefined;
  if (signIn) {
    return (
      <LAYOUTS.signIn>
        <ErrorBoundary name={"route:" + pathname} resetKey={pathname}>
          {show(signIn)}
        </ErrorBoundary>
      </LAYOUTS.signIn>
    );
  }

  const found = matchRoute(routes, pathname);
  if (found?.route.redirect) return <Redirect to={found.route.redirect(found.params, query)} />;

  let content = <NotInApp />;
  if (found?.route.element) {
    const page = (
      <ErrorBoundary name={"route:" + pathname} resetKey={pathname}>
        {show(found.route.element, found.route.props?.(query))}
      </ErrorBoundary>
    );
    content = found.route.work ? <LAYOUTS.work>{page}</LAYOUTS.work> : page;
  }
  return <LAYOUTS.app>{content}</LAYOUTS.app>;
}

// The windows load the page by its file name; both addresses mean the start.
const isStartPath = (bare: string) => bare === "/" || bare === "/index.html";

/** Whether an address's path is one the router shows (so a plain link to it stays in the window). */
export function isInAppRoute(path: string, routes: readonly RouteRecord[] = ROUTES): boolean {
  const bare = path.replace(/\/+$/, "") || "/";
  return isStartPath(bare) || Object.hasOwn(SIGN_IN_PAGES, bare) || matchRoute(routes, path) !== null;
}
