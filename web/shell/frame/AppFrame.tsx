// The application frame of a window: its host installed, links kept in or sent out, the router
// over the route table, and the overlay above it.

import { useEffect, useState, type ReactNode } from "react";
import { installHost } from "../boot";
import { currentHostOrNull } from "../host/current";
import type { Host } from "../host/types";
import { ROUTES, type RouteRecord } from "../router/routes";
import { RouterProvider, useHistoryRouter } from "../router/router";
import { RouterView, isInAppRoute } from "../router/RouterView";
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

  return (
    <>
      <RouterProvider state={state} actions={actions}>
        <RouterView host={host} routes={routes} />
      </RouterProvider>
      {overlay}
    </>
  );
}
