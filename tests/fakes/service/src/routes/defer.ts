// Routes that a generic-store test scripts itself: while that store is on, they leave every
// request to it.

import { genericInstead } from "../generic/store";
import type { Route } from "./types";

export const deferToGeneric = (r: Route): Route => ({ ...r, handle: (ctx, env, who) => genericInstead(ctx, env, false) ?? r.handle(ctx, env, who) });
