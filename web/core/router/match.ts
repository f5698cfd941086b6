// Matching an address's path against route patterns: literal segments, ":name" for one
// segment and "*name" for the rest, first match in table order.

export type Params = Record<string, string>;

const segments = (path: string) => path.split("/").filter((s) => s !== "");

function decode(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

/** The pattern's parameters for a path, or null when it does not match. */
export function matchPath(pattern: string, path: string): Params | null {
  const want = segments(pattern);
  const have = segments(path.replace(/\/+$/, "") || "/");
  const params: Params = {};
  for (let i = 0; i < want.length; i++) {
    const seg = want[i]!;
    if (seg.startsWith("*")) {
      params[seg.slice(1)] = have.slice(i).map(decode).join("/");
      return params;
    }
    const got = have[i];
    if (got === undefined) return null;
    if (seg.startsWith(":")) params[seg.slice(1)] = decode(got);
    else if (seg !== got) return null;
  }
  return have.length === want.length ? params : null;
}

/** The first route of a table whose pattern matches, with its parameters. */
export function matchRoute<R extends { path: string }>(table: readonly R[], path: string): { route: R; params: Params } | null {
  for (const route of table) {
    const params = matchPath(route.path, path);
    if (params) return { route, params };
  }
  return null;
}
