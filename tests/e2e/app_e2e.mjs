// The real application, started headless in private folders, driven through the real relay by the
// TypeScript SDK's client: once with the folders passed to the relay, once with the SDK's stripped
// default environment (and the application without XDG_RUNTIME_DIR), so that both ends must find the
// socket by the fallback rule.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, lstatSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { once } from "node:events";
import { setTimeout as sleep } from "node:timers/promises";
import {
  applicationFolders,
  atEnd,
  call,
  connectClient,
  expectOk,
  isListening,
  untilListening,
  uuidPattern,
} from "./harness.mjs";

const appPath = process.env.CORVANE_APP;
if (!appPath || !existsSync(appPath)) {
  throw new Error(`CORVANE_APP must name the built application (got ${appPath})`);
}
const uid = process.getuid();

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
  atEnd(async () => {
    if (exitCode === null) {
      const ended = once(child, "exit");
      child.kill("SIGTERM");
      await ended;
    }
  });
  await untilListening(socketPath, () => exitCode === null);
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

/// Every tool against the real application, then the application goes and the relay says so.
async function driveEverything(client, application) {
  const { data: created } = await expectOk(client, "terminal_create_session", { kind: "window" });
  const sessionId = created.session.sessionId;
  assert.match(sessionId, uuidPattern);
  assert.equal(created.session.bridgeCreated, true);

  const marker = `corvane-e2e-${process.pid}-${Date.now()}`;
  const { data: sent } = await expectOk(client, "terminal_send_command", { sessionId, command: `echo ${marker}-$((6*7))` });
  assert.equal(sent.deliveryStatus, "delivered_to_terminal");

  let text = "";
  for (let attempt = 0; attempt < 300 && !text.includes(`${marker}-42`); attempt++) {
    const { data: output } = await expectOk(client, "terminal_read_output", { sessionId, source: "visible", maxCharacters: 4000 });
    text = output.text;
    if (!text.includes(`${marker}-42`)) await sleep(100);
  }
  assert.ok(text.includes(`${marker}-42`), `the output never showed the command's result:\n${text}`);

  const { data: key } = await expectOk(client, "terminal_send_key", { sessionId, key: "return", repeatCount: 1 });
  assert.equal(key.sessionId, sessionId);

  const { data: capture } = await expectOk(client, "terminal_capture_screen", { sessionId });
  const png = readFileSync(capture.imagePath);
  assert.equal(capture.mimeType, "image/png");
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

  const { data: focused } = await expectOk(client, "terminal_focus_session", { sessionId });
  assert.equal(focused.sessionId, sessionId);

  const { data: listed } = await expectOk(client, "terminal_list_sessions", {});
  assert.ok(listed.sessions.some((session) => session.sessionId === sessionId));

  const { data: status } = await expectOk(client, "terminal_status", {});
  assert.equal(status.status.mcpState, "active");
  assert.equal(status.status.terminalState, "available");
  assert.ok(status.status.sessionCount >= 1);
  assert.ok(status.status.connectedClients.length >= 1);

  await application.stop();
  const gone = await call(client, "terminal_status");
  assert.equal(gone.ok, false);
  assert.equal(gone.error.code, "BRIDGE_UNAVAILABLE");
}

test("with the folders passed through, the relay drives the real application", async () => {
  const folders = applicationFolders({ onboarded: true });

  const application = await startApplication({ ...process.env, ...folders.env }, folders.socketPath);
  assert.equal(application.exitedEarly, false, "the application left at once");

  // A second copy leaves at once and leaves the running one's socket alone.
  const before = lstatSync(folders.socketPath).ino;
  const second = spawnSync(appPath, [], { env: { ...process.env, ...folders.env, QT_QPA_PLATFORM: "offscreen" }, timeout: 60000 });
  assert.equal(second.status, 0);
  assert.equal(lstatSync(folders.socketPath).ino, before);

  const client = await connectClient("corvane-app-e2e", folders.env);
  await driveEverything(client, application);
});

test("with the SDK's stripped environment both ends find the socket by the fallback rule", async (t) => {
  const folders = applicationFolders();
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
  const client = await connectClient("corvane-app-e2e", undefined);
  await driveEverything(client, application);
});
