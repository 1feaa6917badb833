// What the end-to-end runs share: private folders, the stand-in application, the relay's path, and
// for the runs of the real application its folders, its socket and an SDK client through the relay.
import { after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createConnection, createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { once } from "node:events";
import { setTimeout as sleep } from "node:timers/promises";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

export const relayPath = requiredPath("CORVANE_RELAY");
export const appEndPath = requiredPath("CORVANE_TEST_APP_END");
export const knownSessionId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
export const capturePath = "/tmp/corvane-test/Corvane/terminal-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.png";
export const uuidPattern = /^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/;

function requiredPath(name) {
  const value = process.env[name];
  if (!value || !existsSync(value)) {
    throw new Error(`${name} must name a built program (got ${value})`);
  }
  return value;
}

/// The promise's outcome, or a failure saying `what` once it has not settled within the seconds.
export function withinSeconds(promise, seconds, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(what)), seconds * 1000);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/// Folders of the test's own, and the environment that points every per-user folder into them.
export function privateFolders() {
  const root = mkdtempSync(join(tmpdir(), "corvane-e2e-"));
  const env = {};
  for (const [name, folder] of [
    ["XDG_RUNTIME_DIR", "run"],
    ["TMPDIR", "tmp"],
    ["XDG_DATA_HOME", "data"],
    ["XDG_CONFIG_HOME", "config"],
    ["XDG_STATE_HOME", "state"],
    ["TMUX_TMPDIR", "tmux"],
  ]) {
    env[name] = join(root, folder);
    mkdirSync(env[name], { mode: 0o700 });
  }
  const socketPath = join(env.XDG_RUNTIME_DIR, "app.corvane.Corvane", "control-v1.sock");
  return { root, env, socketPath, remove: () => rmSync(root, { recursive: true, force: true }) };
}

/// Starts the stand-in application on the socket and waits until it listens.
export async function startApplication(folders) {
  const child = spawn(appEndPath, [folders.socketPath], {
    env: { ...process.env, ...folders.env },
    stdio: ["pipe", "pipe", "inherit"],
  });
  let seen = "";
  await new Promise((resolve, reject) => {
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      if (seen.includes("ready\n")) resolve();
    });
    child.on("exit", (code) => reject(new Error(`the stand-in application ended early (${code})`)));
  });
  return {
    async stop() {
      const ended = once(child, "exit");
      child.stdin.end();
      await ended;
    },
  };
}

/// A file left where the socket belongs: the relay then never opens an application, and every
/// call finds nobody listening.
export function leaveStaleSocketFile(folders) {
  mkdirSync(join(folders.env.XDG_RUNTIME_DIR, "app.corvane.Corvane"), { mode: 0o700 });
  writeFileSync(folders.socketPath, "");
}

/// The relay must never start an application in a test: something is always at the socket path.
export function assertNothingWillBeLaunched(folders) {
  if (!existsSync(folders.socketPath)) {
    throw new Error("nothing at the socket path: the relay would try to open an application");
  }
}

/// Whether something accepts connections on the socket (a file left behind by a copy that ended
/// does not count: the application replaces it).
export function isListening(socketPath) {
  return new Promise((resolve) => {
    const socket = createConnection(socketPath);
    socket.on("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

/// Plays an application that has stopped: it accepts connections and reads their requests, keeping
/// each connection's requests and whether it was closed, and answers none.
export async function startSilentApplication(folders) {
  mkdirSync(dirname(folders.socketPath), { mode: 0o700 });
  const connections = [];
  const server = createServer((socket) => {
    const connection = { requests: [], closed: false };
    connections.push(connection);
    socket.on("error", () => {});
    socket.on("close", () => (connection.closed = true));
    readFrames(socket, (request) => connection.requests.push(request));
  });
  await new Promise((resolve) => server.listen(folders.socketPath, resolve));
  return { connections, close: () => server.close() };
}

/// Calls `receive` with each request frame that arrives on `socket`, parsed.
function readFrames(socket, receive) {
  let pending = Buffer.alloc(0);
  socket.on("data", (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    while (pending.length >= 4 && pending.length >= 4 + pending.readUInt32BE(0)) {
      const length = pending.readUInt32BE(0);
      const request = JSON.parse(pending.subarray(4, 4 + length).toString("utf8"));
      pending = pending.subarray(4 + length);
      receive(request);
    }
  });
}

/// Plays an application that answers every request, but only after `delay` milliseconds, like one
/// that is slow or was stopped for a while. Counts the requests it receives.
export async function startLateApplication(folders, delay) {
  mkdirSync(dirname(folders.socketPath), { mode: 0o700 });
  const received = [];
  const server = createServer((socket) => {
    socket.on("error", () => {});
    readFrames(socket, (request) => {
      received.push(request);
      setTimeout(() => {
        // Written as the application writes a response: the payload first, keys sorted.
        const body = Buffer.from(
          JSON.stringify({ data: { late: true }, ok: true, requestId: request.requestId, warnings: [] }),
        );
        const header = Buffer.alloc(4);
        header.writeUInt32BE(body.length);
        if (!socket.destroyed) socket.write(Buffer.concat([header, body]));
      }, delay);
    });
  });
  await new Promise((resolve) => server.listen(folders.socketPath, resolve));
  return { received, close: () => server.close() };
}

const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

/// Runs the cleanup once the test file is done, the last one added first.
export function atEnd(cleanup) {
  cleanups.push(cleanup);
}

/// Private folders for the real application, removed at the end together with the tmux server
/// started in them; with `onboarded`, as after a finished onboarding.
export function applicationFolders({ onboarded = false } = {}) {
  const folders = privateFolders();
  atEnd(() => folders.remove());
  atEnd(() => {
    const socket = join(folders.env.TMUX_TMPDIR, `tmux-${process.getuid()}`, "default");
    if (existsSync(socket)) spawnSync("tmux", ["-S", socket, "kill-server"], { stdio: "ignore" });
  });
  if (onboarded) {
    // The start-up sequence and the poll then run beside the requests.
    mkdirSync(join(folders.env.XDG_CONFIG_HOME, "Corvane"), { recursive: true });
    writeFileSync(join(folders.env.XDG_CONFIG_HOME, "Corvane", "Corvane.conf"), "[General]\nonboardingCompleted=true\n");
  }
  return folders;
}

/// Resolves once something listens on the socket, or once `running` says the program has ended.
export async function untilListening(socketPath, running = () => true) {
  const deadline = Date.now() + 60000;
  while (running() && !(await isListening(socketPath))) {
    if (Date.now() > deadline) throw new Error("the application never listened on its socket");
    await sleep(50);
  }
}

/// An SDK client connected through the relay (or `command`), closed at the end.
export async function connectClient(name, env, command = relayPath) {
  const client = new Client({ name, version: "1.0.0" });
  await client.connect(new StdioClientTransport({ command, env, stderr: "pipe" }));
  atEnd(() => client.close());
  return client;
}

/// Calls the tool; the structured content, which the one text item repeats.
export async function call(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.content.length, 1);
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

/// Calls the tool and checks that it succeeded; the structured content.
export async function expectOk(client, name, args) {
  const answer = await call(client, name, args);
  assert.equal(answer.ok, true, `${name}: ${JSON.stringify(answer.error)}`);
  assert.match(answer.requestId, uuidPattern);
  return answer;
}
