// Command-line entry: starts the service and prints its addresses as one JSON line.
//   node start.mjs [--api-port N] [--edge-port N] [--host 127.0.0.1] [--token-lifetime SECONDS]
//                  [--data-dir DIR] [--generic] [--pace-ms N] [--slow-ms N] [--log-codes]
// --data-dir keeps the store in DIR/state.json across starts; --generic answers routes that have
// no handler from the generic store (without logging requests); --pace-ms paces the agent's
// deltas so answers stream visibly; --slow-ms is the wait between the pieces of the answer asked
// to be slow; --log-codes prints the sign-in codes it would e-mail.

import { parseArgs } from "node:util";
import { DEMO_USER, startService } from "./index";

/** A whole number of milliseconds, or undefined when the option is not given. */
function ms(value: string | undefined, name: string): number | undefined {
  if (value === undefined) return undefined;
  const n = Number(value);
  if (!Number.isInteger(n) || n < 0) throw new Error(`--${name} must be a number of milliseconds`);
  return n;
}

function port(value: string | undefined, name: string): number {
  const n = Number(value ?? "0");
  if (!Number.isInteger(n) || n < 0 || n > 65_535) throw new Error(`--${name} must be a port number`);
  return n;
}

async function main(): Promise<void> {
  const { values } = parseArgs({
    options: {
      "api-port": { type: "string" },
      "edge-port": { type: "string" },
      host: { type: "string" },
      "token-lifetime": { type: "string" },
      "data-dir": { type: "string" },
      generic: { type: "boolean" },
      "pace-ms": { type: "string" },
      "slow-ms": { type: "string" },
      "log-codes": { type: "boolean" },
    },
  });
  const lifetime = values["token-lifetime"] === undefined ? undefined : Number(values["token-lifetime"]);
  if (lifetime !== undefined && !(lifetime > 0)) throw new Error("--token-lifetime must be a positive number of seconds");
  const paceMs = ms(values["pace-ms"], "pace-ms") ?? 0;
  const slowMs = ms(values["slow-ms"], "slow-ms");
  const service = await startService({
    apiPort: port(values["api-port"], "api-port"),
    edgePort: port(values["edge-port"], "edge-port"),
    host: values.host,
    settings: { ...(lifetime === undefined ? {} : { tokenLifetimeSec: lifetime }), logCodes: values["log-codes"] ?? false },
    dataDir: values["data-dir"],
    generic: values.generic ?? false,
    recordRequests: !values.generic,
    agent: { paceMs, ...(slowMs === undefined ? {} : { slowMs }) },
  });
  const { apiUrl, edgeUrl, controlUrl, controlToken } = service;
  const demo = { email: DEMO_USER.email, password: DEMO_USER.password };
  process.stdout.write(JSON.stringify({ apiUrl, edgeUrl, controlUrl, controlToken, demo }) + "\n");
  const quit = () => {
    void service.close().then(() => process.exit(0));
  };
  process.once("SIGINT", quit);
  process.once("SIGTERM", quit);
}

main().catch((err: unknown) => {
  console.error(err instanceof Error ? err.message : err);
  process.exit(1);
});
