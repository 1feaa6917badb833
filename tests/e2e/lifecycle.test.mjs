// corvane-relay as a process: what it writes, and when it ends after its input closes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync } from "node:fs";
import { createServer } from "node:net";
import { dirname } from "node:path";
import { assertNothingWillBeLaunched, privateFolders, relayPath, startApplication } from "./harness.mjs";

/// Starts the relay with raw pipes; collects what it writes.
function startRelay(folders) {
  assertNothingWillBeLaunched(folders);
  const relay = spawn(relayPath, [], { env: { PATH: process.env.PATH, ...folders.env }, stdio: "pipe" });
  const output = { stdout: "", stderr: "" };
  relay.stdout.on("data", (chunk) => (output.stdout += chunk));
  relay.stderr.on("data", (chunk) => (output.stderr += chunk));
  return { relay, output, exited: once(relay, "exit") };
}

function withinSeconds(promise, seconds, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(what)), seconds * 1000);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const initialize = JSON.stringify({
  jsonrpc: "2.0",
  id: 1,
  method: "initialize",
  params: { protocolVersion: "2025-11-25", capabilities: {}, clientInfo: { name: "raw", version: "1" } },
});

test("answers every request on its own line, nothing else on stdout or stderr, then exits 0", async () => {
  const folders = privateFolders();
  const application = await startApplication(folders);
  try {
    const { relay, output, exited } = startRelay(folders);
    relay.stdin.end(
      [
        initialize,
        JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }),
        "this is not json",
        JSON.stringify([{ jsonrpc: "2.0", id: 2, method: "ping" }]),
        JSON.stringify({ jsonrpc: "2.0", id: 3, method: "resources/list" }),
        JSON.stringify({ jsonrpc: "2.0", id: 4, method: "tools/call", params: { name: "terminal_status" } }),
      ].join("\n") + "\n",
    );
    const [code, signal] = await withinSeconds(exited, 20, "the relay did not exit after its input ended");
    assert.equal(signal, null);
    assert.equal(code, 0);
    assert.equal(output.stderr, "");
    const lines = output.stdout.split("\n");
    assert.equal(lines.pop(), "");
    const answers = lines.map((line) => JSON.parse(line));
    assert.equal(answers.length, 5);
    const byId = Object.fromEntries(answers.filter((a) => a.id !== undefined).map((a) => [a.id, a]));
    assert.equal(byId[1].result.serverInfo.name, "corvane-relay-bridge");
    assert.equal(byId[3].error.code, -32601);
    assert.equal(byId[4].result.isError, false);
    const anonymous = answers.filter((a) => !("id" in a)).map((a) => a.error.code).sort();
    assert.deepEqual(anonymous, [-32700, -32600].sort());
  } finally {
    await application.stop();
    folders.remove();
  }
});

test("a call the application never answers does not keep the relay alive after its input ends", async () => {
  const folders = privateFolders();
  mkdirSync(dirname(folders.socketPath), { mode: 0o700 });
  const silent = createServer(() => {}); // accepts, reads nothing, answers nothing
  await new Promise((resolve) => silent.listen(folders.socketPath, resolve));
  try {
    const { relay, output, exited } = startRelay(folders);
    relay.stdin.write(initialize + "\n");
    relay.stdin.write(JSON.stringify({ jsonrpc: "2.0", id: 2, method: "tools/call", params: { name: "terminal_status" } }) + "\n");
    relay.stdin.end();
    const [code, signal] = await withinSeconds(exited, 30, "the relay stayed alive behind an unanswered call");
    assert.equal(signal, null);
    assert.equal(code, 0);
    assert.equal(output.stdout.trim().split("\n").length, 1, "only initialize was answered");
  } finally {
    silent.close();
    folders.remove();
  }
});
