import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import * as schemas from "./index";
import { z } from "./zod";

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe("schema library configuration", () => {
  it("is jitless once any schema module is loaded", () => {
    expect(z.config().jitless).toBe(true);
  });

  it("is imported only through the module that configures it", () => {
    const offenders = sourceFiles(__dirname).filter((file) => {
      if (file.endsWith(`${"/"}zod.ts`)) return false;
      return /from\s+["']zod(?:\/[^"']*)?["']/.test(readFileSync(file, "utf8"));
    });
    expect(offenders).toEqual([]);
  });

  it("parses every kind of schema without generating code", () => {
    const realFunction = globalThis.Function;
    const constructed: string[] = [];
    const trap = new Proxy(realFunction, {
      construct(target, args) {
        constructed.push(String(args.at(-1)).slice(0, 40));
        return Reflect.construct(target, args);
      },
      apply(target, self, args) {
        constructed.push(String(args.at(-1)).slice(0, 40));
        return Reflect.apply(target, self, args);
      },
    });
    globalThis.Function = trap as FunctionConstructor;
    try {
      // A schema built now and ones built at load time, parsed with good and bad input.
      const fresh = z.object({ a: z.string(), b: z.object({ c: z.number() }) });
      for (let i = 0; i < 3; i++) {
        fresh.safeParse({ a: "x", b: { c: 1 } });
        fresh.safeParse({ a: 1 });
        schemas.SettingsSchema.safeParse({ reviewMode: "always" });
        schemas.NotifyPrefsSchema.parse({});
        schemas.BrowserStateSchema.safeParse(schemas.EMPTY_BROWSER_STATE);
        schemas.ScreensStateSchema.safeParse({ version: 1, seq: 0, devices: [] });
        schemas.AutomationTriggerSchema.safeParse({ type: "cron", cron: "0 9 * * *" });
        schemas.AutomationInputSchema.safeParse({ name: "x", kind: "agent", trigger: { type: "webhook" }, action: { prompt: "p" } });
        schemas.ChartSpecSchema.safeParse({ version: 1, series: [{ values: [1] }] });
        schemas.GraphSpecSchema.safeParse({ version: 1, items: [{ kind: "fn", expr: "x" }] });
        schemas.EventBodySchemas["session.deleted"].safeParse({ sessionId: "s" });
        schemas.validateCardSpec({ schema: "quarn-ui/1", title: "t", summary: "s", body: [{ type: "graph", graph: { version: 1, series: [{ values: [1] }] } }] });
      }
    } finally {
      globalThis.Function = realFunction;
    }
    expect(constructed).toEqual([]);
  });
});
