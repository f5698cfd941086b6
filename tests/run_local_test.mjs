// scripts/run-local from outside, with a small stand-in for the program: the local service
// starts with the demo account, the program is pointed at it and at the stand-in helper (which
// pairs through the service), and both stand-ins end when the program quits or on Ctrl+C; with a
// server named in the environment, the program runs alone.
//
//   node tests/run_local_test.mjs BUILD_DIR
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, test } from "node:test";

const root = resolve(import.meta.dirname, "..");
const build = resolve(process.argv[2] ?? join(root, "build"));
const dir = await mkdtemp(join(tmpdir(), "quarn-run-local-"));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, check, ms = 20_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}
const readJson = async (file) => JSON.parse(await readFile(file, "utf8"));
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// The program's stand-in: notes how it was started, starts the helper and pairs it as the
// program would, and quits with 3 when the test writes "quit".
const stub = join(dir, "program.mjs");
await writeFile(
  stub,
  `#!/usr/bin/env node
import { spawn } from "node:child_process";
import { existsSync, openSync, renameSync, writeFileSync } from "node:fs";
const out = process.env.STUB_OUT;
const e = process.env;
// Written whole and then renamed into place: the test reads it as soon as it exists.
writeFileSync(out + "/started.tmp", JSON.stringify({ pid: process.pid, args: process.argv.slice(2), env: {
  FEROLT_ENV: e.FEROLT_ENV ?? null, FEROLT_API_URL: e.FEROLT_API_URL ?? null, FEROLT_EDGE_URL: e.FEROLT_EDGE_URL ?? null,
  QUARN_NODE_BIN: e.QUARN_NODE_BIN ?? null, AMBREL_NODE_HOME: e.AMBREL_NODE_HOME ?? null } }));
renameSync(out + "/started.tmp", out + "/started.json");
if (e.QUARN_NODE_BIN && e.FEROLT_API_URL) {
  const home = ["--home", e.AMBREL_NODE_HOME];
  spawn(e.QUARN_NODE_BIN, [...home, "run"], { detached: true, stdio: "ignore" }).unref();
  const log = openSync(out + "/login.txt", "w");
  spawn(e.QUARN_NODE_BIN, [...home, "login", "--json", "--api", e.FEROLT_API_URL, "--edge", e.FEROLT_EDGE_URL, "--name", "Stub PC"], { stdio: ["ignore", log, log] });
}
const wait = setInterval(() => { if (existsSync(out + "/quit")) { clearInterval(wait); process.exit(3); } }, 50);
`,
);
await chmod(stub, 0o755);

// A failed test leaves its run waiting for "quit"; it is stopped here so the file ends.
const runs = [];
after(async () => {
  for (const run of runs) {
    if (run.child.exitCode === null && run.child.signalCode === null) {
      try {
        process.kill(-run.child.pid, "SIGTERM");
      } catch {}
    }
  }
  await Promise.all(runs.map((r) => r.exited));
  await rm(dir, { recursive: true, force: true });
});

function runLocal(name, extraEnv = {}) {
  const out = join(dir, name);
  const env = { ...process.env, XDG_DATA_HOME: join(dir, "data"), QUARN_PROGRAM: stub, STUB_OUT: out, RUN_LOCAL_ANY_PORTS: "1", ...extraEnv };
  for (const key of ["FEROLT_ENV", "FEROLT_API_URL", "FEROLT_EDGE_URL", "QUARN_NODE_BIN", "AMBREL_NODE_HOME", "FAKE_NODE_SCENARIO"]) {
    if (!(key in extraEnv)) delete env[key];
  }
  // Its own process group, so the test can press Ctrl+C on it as a terminal would.
  const child = spawn(join(root, "scripts/run-local"), [build, "--", "--flag"], { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  child.stdout.on("data", (d) => (stdout += d));
  child.stderr.on("data", (d) => process.stderr.write(d));
  const exited = new Promise((r) => child.on("exit", (code, signal) => r({ code, signal })));
  const run = { child, out, exited, stdout: () => stdout, mkdir: () => import("node:fs/promises").then((fs) => fs.mkdir(out, { recursive: true })) };
  runs.push(run);
  return run;
}

async function signIn(api, email, password) {
  const publicKey = Buffer.alloc(32, 7).toString("base64url");
  const res = await fetch(`${api}/v1/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email, password, device: { name: "test", platform: "linux", publicKey } }),
  });
  assert.equal(res.status, 200, "the printed demo account signs in");
  return { authorization: `Bearer ${(await res.json()).accessToken}`, "content-type": "application/json" };
}

const reachable = (url) => fetch(`${url}/v1/config`).then(() => true, () => false);
let demo;

test("starts the service and the helper for the program, and stops both when it quits", async () => {
  const run = runLocal("first");
  await run.mkdir();
  const started = await until("the program", () => existsSync(join(run.out, "started.json")) && readJson(join(run.out, "started.json")));
  const { env } = started;
  assert.deepEqual(started.args, ["--flag"]);
  assert.equal(env.QUARN_NODE_BIN, join(build, "tests/fakes/node/fake_node"));
  assert.equal(env.AMBREL_NODE_HOME, join(dir, "data/quarn-local-service/node"));
  assert.match(env.FEROLT_API_URL, /^http:\/\/127\.0\.0\.1:\d+$/);

  const printed = /Sign in with the demo account:\s+(\S+)\s+\/\s+(.+)/.exec(run.stdout());
  assert.ok(printed, run.stdout());
  demo = { email: printed[1], password: printed[2].trim() };
  const auth = await signIn(env.FEROLT_API_URL, demo.email, demo.password);

  // The helper's pairing goes through the service: the account approves the code it shows.
  const codeLine = await until("a pairing code", async () => {
    const text = existsSync(join(run.out, "login.txt")) ? await readFile(join(run.out, "login.txt"), "utf8") : "";
    return text.split("\n").find((l) => l.includes('"event":"code"'));
  });
  const { code } = JSON.parse(codeLine);
  const approve = await fetch(`${env.FEROLT_API_URL}/v1/nodes/pair/approve`, { method: "POST", headers: auth, body: JSON.stringify({ code }) });
  const { deviceId } = await approve.json();
  const paired = await until("the pairing files", () => existsSync(join(env.AMBREL_NODE_HOME, "paired.json")) && readJson(join(env.AMBREL_NODE_HOME, "paired.json")));
  assert.deepEqual(paired, { deviceId });
  assert.match(await readFile(join(run.out, "login.txt"), "utf8"), /"event":"approved"/);
  const helper = await until("the helper", () => existsSync(join(env.AMBREL_NODE_HOME, "fake-run.json")) && readJson(join(env.AMBREL_NODE_HOME, "fake-run.json")));
  assert.ok(alive(helper.pid));

  await writeFile(join(run.out, "quit"), "");
  assert.deepEqual(await run.exited, { code: 3, signal: null }, "the program's exit status is kept");
  assert.equal(await reachable(env.FEROLT_API_URL), false, "the service stopped");
  await until("the helper to stop", () => !alive(helper.pid), 5_000);
  assert.ok(existsSync(join(dir, "data/quarn-local-service/state.json")), "the service saved its store");
});

test("on Ctrl+C stops the program and the service; the next start finds the account and the computer", async () => {
  assert.ok(demo, "needs the first test");
  const run = runLocal("second");
  await run.mkdir();
  const started = await until("the program", () => existsSync(join(run.out, "started.json")) && readJson(join(run.out, "started.json")));
  const auth = await signIn(started.env.FEROLT_API_URL, demo.email, demo.password);
  const devices = await (await fetch(`${started.env.FEROLT_API_URL}/v1/devices`, { headers: auth })).json();
  assert.ok(devices.some((d) => d.platform === "node" && d.name === "Stub PC"), JSON.stringify(devices));

  process.kill(-run.child.pid, "SIGINT");
  assert.deepEqual(await run.exited, { code: 130, signal: null });
  assert.equal(alive(started.pid), false, "the program was stopped");
  assert.equal(await reachable(started.env.FEROLT_API_URL), false, "the service stopped");
});

test("with a server named in the environment runs the program alone", async () => {
  const run = runLocal("named", { FEROLT_API_URL: "http://127.0.0.1:9", FEROLT_EDGE_URL: "http://127.0.0.1:9", XDG_DATA_HOME: join(dir, "untouched") });
  await run.mkdir();
  const started = await until("the program", () => existsSync(join(run.out, "started.json")) && readJson(join(run.out, "started.json")));
  assert.deepEqual(started.env, { FEROLT_ENV: null, FEROLT_API_URL: "http://127.0.0.1:9", FEROLT_EDGE_URL: "http://127.0.0.1:9", QUARN_NODE_BIN: null, AMBREL_NODE_HOME: null });
  await writeFile(join(run.out, "quit"), "");
  assert.equal((await run.exited).code, 3);
  assert.equal(run.stdout(), "");
  assert.equal(existsSync(join(dir, "untouched")), false, "no local service, no data folder");
});
