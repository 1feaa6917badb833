// The real application, started headless in private folders, driven through the real relay by the
// TypeScript SDK's client: once with the folders passed to the relay, once with the SDK's stripped
// default environment (and the application without XDG_RUNTIME_DIR), so that both ends must find the
// socket by the fallback rule.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, lstatSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { once } from "node:events";
import { setTimeout as sleep } from "node:timers/promises";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { isListening, privateFolders, relayPath, uuidPattern } from "./harness.mjs";

const appPath = process.env.CORVANE_APP;
if (!appPath || !existsSync(appPath)) {
  throw new Error(`CORVANE_APP must name the built application (got ${appPath})`);
}
const uid = process.getuid();
const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

/// The per-user runtime folder when XDG_RUNTIME_DIR is not set.
function fallbackRuntimeFolder() {
  const runUser = `/run/user/${uid}`;
  try {
    const info = lstatSync(runUser);
    if (info.isDirectory() && info.uid === uid) return runUser;
  } catch {}
  return `/tmp/corvane-${uid}`;
}

/// Starts the application headless; resolves once its socket exists, or with `exitedEarly` when it
/// left at once (another copy of this user holds the single-instance lock).
async function startApplication(env, socketPath) {
  const child = spawn(appPath, [], { env: { ...env, QT_QPA_PLATFORM: "offscreen" }, stdio: ["ignore", "ignore", "pipe"] });
  let exitCode = null;
  child.on("exit", (code) => (exitCode = code ?? -1));
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  cleanups.push(async () => {
    if (exitCode === null) {
      const ended = once(child, "exit");
      child.kill("SIGTERM");
      await ended;
    }
  });
  const deadline = Date.now() + 60000;
  while (exitCode === null && !(await isListening(socketPath))) {
    if (Date.now() > deadline) throw new Error("the application never listened on its socket");
    await sleep(50);
  }
  return {
    exitedEarly: exitCode !== null,
    async stop() {
      const ended = exitCode === null ? once(child, "exit") : Promise.resolve([exitCode]);
      child.kill("SIGTERM");
      const [code] = await ended;
      assert.equal(code, 0, `the application ended badly: ${stderr}`);
    },
  };
}

function endOwnTmuxServer(tmuxFolder) {
  const socket = join(tmuxFolder, `tmux-${uid}`, "default");
  if (existsSync(socket)) spawnSync("tmux", ["-S", socket, "kill-server"], { stdio: "ignore" });
}

async function call(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.content.length, 1);
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

async function expectOk(client, name, args) {
  const answer = await call(client, name, args);
  assert.equal(answer.ok, true, `${name}: ${JSON.stringify(answer.error)}`);
  assert.match(answer.requestId, uuidPattern);
  return answer.data;
}

/// Every tool against the real application, then the application goes and the relay says so.
async function driveEverything(client, application) {
  const created = await expectOk(client, "terminal_create_session", { kind: "window" });
  const sessionId = created.session.sessionId;
  assert.match(sessionId, uuidPattern);
  assert.equal(created.session.bridgeCreated, true);

  const marker = `corvane-e2e-${process.pid}-${Date.now()}`;
  const sent = await expectOk(client, "terminal_send_command", { sessionId, command: `echo ${marker}-$((6*7))` });
  assert.equal(sent.deliveryStatus, "delivered_to_terminal");

  let text = "";
  for (let attempt = 0; attempt < 300 && !text.includes(`${marker}-42`); attempt++) {
    const output = await expectOk(client, "terminal_read_output", { sessionId, source: "visible", maxCharacters: 4000 });
    text = output.text;
    if (!text.includes(`${marker}-42`)) await sleep(100);
  }
  assert.ok(text.includes(`${marker}-42`), `the output never showed the command's result:\n${text}`);

  const key = await expectOk(client, "terminal_send_key", { sessionId, key: "return", repeatCount: 1 });
  assert.equal(key.sessionId, sessionId);

  const capture = await expectOk(client, "terminal_capture_screen", { sessionId });
  const png = readFileSync(capture.imagePath);
  assert.equal(capture.mimeType, "image/png");
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

  const focused = await expectOk(client, "terminal_focus_session", { sessionId });
  assert.equal(focused.sessionId, sessionId);

  const listed = await expectOk(client, "terminal_list_sessions", {});
  assert.ok(listed.sessions.some((session) => session.sessionId === sessionId));

  const status = await expectOk(client, "terminal_status", {});
  assert.equal(status.status.mcpState, "active");
  assert.equal(status.status.terminalState, "available");
  assert.ok(status.status.sessionCount >= 1);
  assert.ok(status.status.connectedClients.length >= 1);

  await application.stop();
  const gone = await call(client, "terminal_status");
  assert.equal(gone.ok, false);
  assert.equal(gone.error.code, "BRIDGE_UNAVAILABLE");
}

async function connectRelay(env) {
  const transport = new StdioClientTransport({ command: relayPath, env, stderr: "pipe" });
  const client = new Client({ name: "corvane-app-e2e", version: "1.0.0" });
  await client.connect(transport);
  cleanups.push(() => client.close());
  return client;
}

test("with the folders passed through, the relay drives the real application", async () => {
  const folders = privateFolders();
  cleanups.push(() => folders.remove());
  cleanups.push(() => endOwnTmuxServer(folders.env.TMUX_TMPDIR));
  // As after a finished onboarding: the start-up sequence and the poll run beside the requests.
  mkdirSync(join(folders.env.XDG_CONFIG_HOME, "Corvane"), { recursive: true });
  writeFileSync(join(folders.env.XDG_CONFIG_HOME, "Corvane", "Corvane.conf"), "[General]\nonboardingCompleted=true\n");

  const application = await startApplication({ ...process.env, ...folders.env }, folders.socketPath);
  assert.equal(application.exitedEarly, false, "the application left at once");

  // A second copy leaves at once and leaves the running one's socket alone.
  const before = lstatSync(folders.socketPath).ino;
  const second = spawnSync(appPath, [], { env: { ...process.env, ...folders.env, QT_QPA_PLATFORM: "offscreen" }, timeout: 60000 });
  assert.equal(second.status, 0);
  assert.equal(lstatSync(folders.socketPath).ino, before);

  const client = await connectRelay(folders.env);
  await driveEverything(client, application);
});

test("with the SDK's stripped environment both ends find the socket by the fallback rule", async (t) => {
  const folders = privateFolders();
  cleanups.push(() => folders.remove());
  cleanups.push(() => endOwnTmuxServer(folders.env.TMUX_TMPDIR));
  const socketPath = join(fallbackRuntimeFolder(), "app.corvane.Corvane", "control-v1.sock");
  if (await isListening(socketPath)) {
    t.skip(`an application of this user already listens at ${socketPath}`);
    return;
  }
  const env = { ...process.env, ...folders.env };
  delete env.XDG_RUNTIME_DIR;
  const application = await startApplication(env, socketPath);
  if (application.exitedEarly) {
    t.skip("another copy of the application of this user is running");
    return;
  }
  const client = await connectRelay(undefined);
  await driveEverything(client, application);
});
