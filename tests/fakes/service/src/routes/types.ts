import type { Control } from "../control";
import type { Ctx, Origin, Reply } from "../http";
import type { Device, State, User } from "../state";

export interface Env {
  state: State;
  control: Control;
  apiUrl: string;
  edgeUrl: string;
}

/** The signed-in caller of a protected route. */
export interface Who {
  user: User;
  device: Device;
}

export interface Route {
  origin: Origin;
  method: string;
  pattern: string;
  /** Protected routes need "authorization: Bearer <access token>". */
  auth: boolean;
  handle(ctx: Ctx, env: Env, who: Who | null): Reply | Promise<Reply>;
}

export const route = (
  origin: Origin,
  method: string,
  pattern: string,
  auth: boolean,
  handle: Route["handle"],
): Route => ({ origin, method, pattern, auth, handle });

export const text = (v: unknown): v is string => typeof v === "string";
export const nonEmpty = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";
