// The application frame of a window: its host installed, links kept in or sent out, the router
// over the route table, the overlay above it, and the confirm dialog every page may ask for.

import { useEffect, useState, type ReactNode } from "react";
import { installHost } from "../boot";
import { currentHostOrNull } from "../../core/host/current";
import type { Host } from "../../core/host/types";
import { ROUTES, type RouteRecord } from "../router/routes";
import { RouterProvider, useHistoryRouter } from "../../core/router/router";
import { RouterView, isInAppRoute } from "../router/RouterView";
import { ConfirmHost } from "../../kit/confirm";
import { installEscapeKey } from "../../kit/escape";
import { watchTheme } from "../../kit/theme";
import { useDynamicType } from "../../kit/dynamic-type";
import { interceptLinks } from "./links";

export interface AppFrameProps {
  host: Host;
  routes?: readonly RouteRecord[];
  overlay?: ReactNode;
}

export function AppFrame({ host, routes = ROUTES, overlay }: AppFrameProps) {
  // Installed before anything below renders, since pages ask for the host as they render.
  useState(() => currentHostOrNull() === host || installHost(host));
  const { state, actions } = useHistoryRouter(routes);

  useEffect(
    () =>
      interceptLinks(
        (url) => host.openExternal(url),
        () => host.origin(),
        (path) => isInAppRoute(path, routes),
      ),
    [host, routes],
  );

  // One Escape for the window (it closes the top layer only) and a theme that follows the system.
  useEffect(() => installEscapeKey(), []);
  useEffect(() => watchTheme(), []);
  // The reader's text size on iPhones and iPads; nothing elsewhere.
  useDynamicType();

  return (
    <>
      <RouterProvider state={state} actions={actions}>
        <RouterView host={host} routes={routes} />
      </RouterProvider>
      {overlay}
      <ConfirmHost />
    </>
  );
}
