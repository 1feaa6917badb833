// corvane-relay as a process: what it writes, and when it ends after its input closes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import {
  assertNothingWillBeLaunched,
  leaveStaleSocketFile,
  startLateApplication,
  startSilentApplication,
  privateFolders,
  relayPath,
  startApplication,
  withinSeconds,
} from "./harness.mjs";

/// Starts the relay with raw pipes; collects what it writes.
function startRelay(folders) {
  assertNothingWillBeLaunched(folders);
  const relay = spawn(relayPath, [], { env: { PATH: process.env.PATH, ...folders.env }, stdio: "pipe" });
  const output = { stdout: "", stderr: "" };
  relay.stdout.on("data", (chunk) => (output.stdout += chunk));
  relay.stderr.on("data", (chunk) => (output.stderr += chunk));
  return { relay, output, exited: once(relay, "exit") };
}

const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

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

test("calls behind one the application never answers do not keep the relay alive after its input ends", async () => {
  const folders = privateFolders();
  const silent = await startSilentApplication(folders);
  try {
    const { relay, output, exited } = startRelay(folders);
    const ids = [2, 3, 4, 5, 6, 7];
    relay.stdin.write(initialize + "\n");
    for (const id of ids) {
      relay.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, method: "tools/call", params: { name: "terminal_status" } }) + "\n");
    }
    relay.stdin.end();
    // One limit for all of them together, not one for each in turn.
    const [code, signal] = await withinSeconds(exited, 40, "the relay stayed alive behind unanswered calls");
    assert.equal(signal, null);
    assert.equal(code, 0);
    const answers = output.stdout.trim().split("\n").map((line) => JSON.parse(line));
    assert.deepEqual(answers.map((answer) => answer.id).sort(), [1, ...ids]);
    // Given up on, and said so; only the first call was ever sent.
    for (const answer of answers.filter((a) => a.id !== 1)) {
      assert.equal(answer.result.isError, true);
      assert.equal(answer.result.structuredContent.error.code, "BRIDGE_UNAVAILABLE");
    }
    assert.equal(silent.connections.flatMap((connection) => connection.requests).length, 1);
    // The one call that was sent may have run: only it is answered as not to be retried. Either worker
    // may be the one that sent its call first.
    const retryable = answers.filter((a) => a.id !== 1).map((a) => a.result.structuredContent.error.retryable);
    assert.deepEqual(retryable.sort(), [false, true, true, true, true, true]);
  } finally {
    silent.close();
    folders.remove();
  }
});

test("a relay that cannot serve at all says so on stderr and exits non-zero", async () => {
  const folders = privateFolders();
  try {
    leaveStaleSocketFile(folders);
    // Standard input closed before the relay starts: there is nothing to serve on.
    const relay = spawn("/bin/sh", ["-c", 'exec "$0" <&-', relayPath], {
      env: { PATH: process.env.PATH, ...folders.env },
      stdio: ["pipe", "pipe", "pipe"],
    });
    let stderr = "";
    relay.stderr.on("data", (chunk) => (stderr += chunk));
    const [code, signal] = await withinSeconds(once(relay, "exit"), 20, "the relay did not end");
    assert.equal(signal, null);
    assert.notEqual(code, 0);
    assert.equal(stderr, "corvane-relay failed to start\n");
  } finally {
    folders.remove();
  }
});

test("a call cancelled by the client is never answered, and the next call is", async () => {
  const folders = privateFolders();
  const application = await startLateApplication(folders, 1000);
  try {
    const { relay, output, exited } = startRelay(folders);
    const call = (id) =>
      JSON.stringify({ jsonrpc: "2.0", id, method: "tools/call", params: { name: "terminal_status" } }) + "\n";
    relay.stdin.write(initialize + "\n" + call(2));
    await withinSeconds(
      (async () => {
        while (application.received.length < 1) await sleep(10);
      })(),
      20,
      "the call never reached the application",
    );
    relay.stdin.write(
      JSON.stringify({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: 2, reason: "timeout" } }) +
        "\n",
    );
    await sleep(1500); // the application has answered the cancelled call by now
    relay.stdin.end(call(3));
    const [code, signal] = await withinSeconds(exited, 20, "the relay did not exit after its input ended");
    assert.equal(signal, null);
    assert.equal(code, 0);
    const answers = output.stdout.trim().split("\n").map((line) => JSON.parse(line));
    assert.deepEqual(
      answers.map((answer) => answer.id),
      [1, 3],
    );
    assert.equal(answers[1].result.isError, false);
    assert.deepEqual(answers[1].result.structuredContent.data, { late: true });
    assert.equal(application.received.length, 2, "the application still got both calls");
  } finally {
    application.close();
    folders.remove();
  }
});

test("every call read before the input ends is carried out and answered before the relay exits", async () => {
  const folders = privateFolders();
  const application = await startLateApplication(folders, 1500);
  try {
    const { relay, output, exited } = startRelay(folders);
    const calls = [2, 3, 4].map(
      (id) => JSON.stringify({ jsonrpc: "2.0", id, method: "tools/call", params: { name: "terminal_send_command" } }) + "\n",
    );
    relay.stdin.end(initialize + "\n" + calls.join(""));
    const [code, signal] = await withinSeconds(exited, 60, "the relay did not exit after answering");
    assert.equal(signal, null);
    assert.equal(code, 0);
    assert.equal(application.received.length, 3, "every call reached the application");
    const answers = output.stdout.trim().split("\n").map((line) => JSON.parse(line));
    assert.deepEqual(answers.map((answer) => answer.id).sort(), [1, 2, 3, 4]);
    for (const answer of answers.filter((a) => a.id !== 1)) {
      assert.equal(answer.result.isError, false, JSON.stringify(answer));
      assert.deepEqual(answer.result.structuredContent.data, { late: true });
    }
  } finally {
    application.close();
    folders.remove();
  }
});

test("with more calls waiting than are carried out at once, ping is answered and a cancel is honoured at once", async () => {
  const folders = privateFolders();
  const silent = await startSilentApplication(folders);
  const connections = silent.connections;
  const tags = (connection) => connection.requests.map((request) => request.arguments.tag);
  const until = (condition, what) =>
    withinSeconds(
      (async () => {
        while (!condition()) await sleep(10);
      })(),
      20,
      what,
    );
  const { relay, output, exited } = startRelay(folders);
  try {
    let calls = "";
    for (let id = 100; id < 300; ++id) {
      calls += JSON.stringify({ jsonrpc: "2.0", id, method: "tools/call", params: { name: "terminal_status", arguments: { tag: id } } }) + "\n";
    }
    relay.stdin.write(initialize + "\n" + calls);
    await until(() => connections.length === 1 && tags(connections[0]).length === 1, "no call reached the application");
    const waiting = tags(connections[0])[0];

    relay.stdin.write(JSON.stringify({ jsonrpc: "2.0", id: "ping", method: "ping" }) + "\n");
    await until(() => output.stdout.includes('"id":"ping"'), "the ping was not answered");

    relay.stdin.write(
      JSON.stringify({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: waiting } }) + "\n",
    );
    // The relay stops waiting for the cancelled call and sends the next one on a new connection.
    await until(() => connections[0].closed, "the cancelled call still holds the connection");
    await until(() => connections.length === 2 && tags(connections[1]).length === 1, "the next call was not sent");
    assert.notEqual(tags(connections[1])[0], waiting);
    const answered = output.stdout.trim().split("\n").map((line) => JSON.parse(line).id);
    assert.deepEqual(answered, [1, "ping"], "the cancelled call is never answered");
  } finally {
    relay.kill("SIGKILL");
    await exited;
    silent.close();
    folders.remove();
  }
});

test("an id comes back exactly as the client wrote it", async () => {
  const folders = privateFolders();
  const application = await startApplication(folders);
  try {
    const { relay, output, exited } = startRelay(folders);
    const ids = ['"\\ud800"', '"a\\udc00"', "-0", '"\\u0041"'];
    relay.stdin.end(
      ids
        .flatMap((id) => [
          `{"jsonrpc":"2.0","id":${id},"method":"ping"}`,
          `{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":{"name":"terminal_status"}}`,
        ])
        .join("\n") + "\n",
    );
    const [code] = await withinSeconds(exited, 20, "the relay did not exit after its input ended");
    assert.equal(code, 0);
    const written = output.stdout.trim().split("\n").map((line) => line.match(/"id":("[^"]*"|-?[0-9]+),"jsonrpc"/)[1]);
    assert.deepEqual(written.sort(), ids.flatMap((id) => [id, id]).sort());
  } finally {
    await application.stop();
    folders.remove();
  }
});
