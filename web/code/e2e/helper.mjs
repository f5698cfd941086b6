/* global process, setTimeout */
// The stand-in helper for the coding suites, started as the desktop starts it: in a fresh home
// of its own, with its local API's port and token read from the run file it writes. Each suite
// lays out the home it needs (repositories, a bare remote) before the helper starts.

import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createConnection } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { WEB_DIR } from "../../e2e/browser-test.mjs";

const FAKE_NODE = process.env.FAKE_NODE_BIN || resolve(WEB_DIR, "../build/tests/fakes/node/fake_node");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const AUTHOR = { GIT_AUTHOR_NAME: "Ada", GIT_AUTHOR_EMAIL: "ada@example.test", GIT_COMMITTER_NAME: "Ada", GIT_COMMITTER_EMAIL: "ada@example.test" };

/** Runs git in `cwd` as a fixed author, so that commits need no user configuration. */
export const git = (cwd, ...args) => execFileSync("git", args, { cwd, encoding: "utf8", env: { ...process.env, ...AUTHOR } });

/**
 * Starts the helper in a fresh home after `prepare(home)` has laid it out. `scenario` is the
 * helper's first scenario file; `scenario(s)` on the result replaces it while it runs.
 */
export async function startHelper({ prefix = "code-e2e-", prepare = () => {}, scenario = {} } = {}) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  prepare(home);
  const setScenario = (s) => writeFileSync(join(home, "fake-scenario.json"), JSON.stringify(s));
  setScenario(scenario);
  const child = spawn(FAKE_NODE, ["--home", home, "run"], { stdio: "ignore", env: { ...process.env, ...AUTHOR } });
  const runFile = join(home, "fake-run.json");
  for (let i = 0; i < 1500 && !existsSync(runFile); i++) await sleep(20);
  const run = JSON.parse(readFileSync(runFile, "utf8"));
  return {
    home,
    scenario: setScenario,
    /** Asks the helper's local API for the bridge, as the desktop does, for pages of `origin`. */
    bridgeFor: (origin) =>
      new Promise((ok, no) => {
        const s = createConnection({ host: "127.0.0.1", port: run.port }, () => s.write(JSON.stringify({ op: "factory.bridge", id: "1", token: run.token, origins: [origin] }) + "\n"));
        let text = "";
        s.on("data", (d) => (text += d));
        s.on("end", () => {
          const a = JSON.parse(text);
          if (a.ok) ok(a.result);
          else no(new Error(a.error));
        });
        s.on("error", no);
      }),
    stop: () => {
      child.kill("SIGTERM");
      rmSync(home, { recursive: true, force: true });
    },
  };
}
