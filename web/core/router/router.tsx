// The small history router every page uses: state (path, query, route parameters), actions
// (push, replace, back, forward), the hooks that read them, and Link.

import {
  createContext,
  forwardRef,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type AnchorHTMLAttributes,
  type MouseEvent,
  type ReactNode,
} from "react";
import { matchRoute, type Params } from "./match";
import { ARRIVAL } from "./nav";

export interface RouterState {
  pathname: string;
  searchParams: URLSearchParams;
  params: Params;
  /**
   * The address came from outside the page's own navigation (the address on load, a deep link,
   * a notification): only then do its parameters that act on arrival count. True when not said.
   */
  outside?: boolean;
}

export interface NavigateOptions {
  scroll?: boolean;
  /** The address comes from outside the page (a deep link, a notification). */
  outside?: boolean;
}

export interface RouterActions {
  push(href: string, options?: NavigateOptions): void;
  replace(href: string, options?: NavigateOptions): void;
  back(): void;
  forward(): void;
  refresh(): void;
  prefetch(): void;
}

const NO_PROVIDER = "@quarn/ui: no <RouterProvider> above this component";

const StateContext = createContext<RouterState | null>(null);
const ActionsContext = createContext<RouterActions | null>(null);
const SearchOverride = createContext<URLSearchParams | null>(null);

export function RouterProvider({ state, actions, children }: { state: RouterState; actions: RouterActions; children?: ReactNode }) {
  return (
    <ActionsContext.Provider value={actions}>
      <StateContext.Provider value={state}>{children}</StateContext.Provider>
    </ActionsContext.Provider>
  );
}

/** Lets a page show other query values to what it renders (a preview of another address, say). */
export function SearchParamsProvider({ value, children }: { value: URLSearchParams; children?: ReactNode }) {
  return <SearchOverride.Provider value={value}>{children}</SearchOverride.Provider>;
}

export function useRouter(): RouterActions {
  const actions = useContext(ActionsContext);
  if (!actions) throw new Error(NO_PROVIDER);
  return actions;
}

export function useRouterOptional(): RouterActions | null {
  return useContext(ActionsContext);
}

export function usePathname(): string {
  return useContext(StateContext)?.pathname ?? (typeof location === "undefined" ? "/" : location.pathname);
}

export function useSearchParams(): URLSearchParams {
  const override = useContext(SearchOverride);
  const state = useContext(StateContext);
  return override ?? state?.searchParams ?? new URLSearchParams();
}

/** Whether the current address came from outside the page (see `RouterState.outside`). */
export function useOpenedFromOutside(): boolean {
  return useContext(StateContext)?.outside ?? true;
}

export function useParams(): Params {
  const state = useContext(StateContext);
  if (!state) throw new Error(NO_PROVIDER);
  return state.params;
}

// The mark of a history entry the page made itself; entries without it came from outside (the
// first address, a notification opened through history, a reload of such an entry).
const IN_APP = "quarnInApp";

function readLocation(table: readonly { path: string }[]): RouterState {
  const pathname = location.pathname;
  const entry: unknown = history.state;
  return {
    pathname,
    searchParams: new URLSearchParams(location.search),
    params: matchRoute(table, pathname)?.params ?? {},
    outside: !(typeof entry === "object" && entry !== null && (entry as Record<string, unknown>)[IN_APP] === true),
  };
}

/** Router state over the browser's history, re-read on back and forward. */
export function useHistoryRouter(table: readonly { path: string }[]): { state: RouterState; actions: RouterActions } {
  const [state, setState] = useState(() => readLocation(table));
  const reread = useCallback(() => setState(readLocation(table)), [table]);

  useEffect(() => {
    window.addEventListener("popstate", reread);
    return () => window.removeEventListener("popstate", reread);
  }, [reread]);

  const actions = useMemo<RouterActions>(() => {
    const go = (kind: "push" | "replace", href: string, { scroll = true, outside = false }: NavigateOptions = {}) => {
      const url = new URL(href, location.href);
      const address = url.pathname + url.search + url.hash;
      if (url.pathname !== location.pathname) Object.assign(ARRIVAL, { deepLink: false, from: location.pathname });
      // A replaced address keeps where its entry came from.
      if (kind === "push") history.pushState(outside ? null : { [IN_APP]: true }, "", address);
      else history.replaceState(history.state, "", address);
      reread();
      if (kind === "push" && scroll) window.scrollTo(0, 0);
    };
    return {
      push: (href, options) => go("push", href, options),
      replace: (href, options) => go("replace", href, options),
      back: () => history.back(),
      forward: () => history.forward(),
      refresh: reread,
      prefetch: () => {},
    };
  }, [reread]);

  return { state, actions };
}

export type Href = string | { pathname?: string; query?: Record<string, string | number | boolean | null | undefined>; hash?: string };

/** An address from a text or from its parts (query values that are undefined are left out). */
export function hrefText(href: Href): string {
  if (typeof href === "string") return href;
  const query = Object.entries(href.query ?? {})
    .filter(([, v]) => v !== undefined)
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`)
    .join("&");
  const hash = href.hash ? "#" + href.hash.replace(/^#+/, "") : "";
  return (href.pathname ?? "") + (query ? "?" + query : "") + hash;
}

const inApp = (href: string) => href.startsWith("/") && !href.startsWith("//");

export interface LinkProps extends Omit<AnchorHTMLAttributes<HTMLAnchorElement>, "href"> {
  href: Href;
  replace?: boolean;
  scroll?: boolean;
}

/** An anchor whose plain clicks on in-app addresses the router handles. */
export const Link = forwardRef<HTMLAnchorElement, LinkProps>(function Link({ href, replace, scroll, onClick, ...rest }, ref) {
  const router = useRouterOptional();
  const address = hrefText(href);
  const handle = (e: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(e);
    if (
      e.defaultPrevented ||
      !router ||
      e.button !== 0 ||
      e.metaKey ||
      e.ctrlKey ||
      e.shiftKey ||
      e.altKey ||
      (rest.target && rest.target !== "_self") ||
      rest.download !== undefined ||
      !inApp(address)
    )
      return;
    e.preventDefault();
    if (replace) router.replace(address, { scroll });
    else router.push(address, { scroll });
  };
  return <a ref={ref} href={address} onClick={handle} {...rest} />;
});
