// The TypeScript SDK's client drives corvane-relay over stdio. The client checks every call result
// against the tool's output schema it learned from tools/list.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { once } from "node:events";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import {
  assertNothingWillBeLaunched,
  capturePath,
  knownSessionId,
  leaveStaleSocketFile,
  privateFolders,
  relayPath,
  startApplication,
  startLateApplication,
  uuidPattern,
  withinSeconds,
} from "./harness.mjs";

const toolNames = [
  "terminal_status",
  "terminal_list_sessions",
  "terminal_get_active_session",
  "terminal_create_session",
  "terminal_send_command",
  "terminal_send_key",
  "terminal_read_output",
  "terminal_capture_screen",
  "terminal_focus_session",
];

async function connect(folders) {
  assertNothingWillBeLaunched(folders);
  const transport = new StdioClientTransport({ command: relayPath, env: folders.env, stderr: "pipe" });
  const client = new Client({ name: "corvane-e2e", version: "1.0.0" });
  await client.connect(transport);
  return { client, transport };
}

function parsedText(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return JSON.parse(result.content[0].text);
}

let folders;
let application;
let client;
let transport;

before(async () => {
  folders = privateFolders();
  application = await startApplication(folders);
  ({ client, transport } = await connect(folders));
});

after(async () => {
  await client?.close();
  await application?.stop();
  folders?.remove();
});

test("initialize reports the relay's name, version and tools capability", () => {
  assert.deepEqual(client.getServerVersion(), { name: "corvane-relay-bridge", version: "1.0.3" });
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
});

test("tools/list gives every tool in order, each with both schemas and all four hints", async () => {
  const { tools, nextCursor } = await client.listTools();
  assert.equal(nextCursor, undefined);
  assert.deepEqual(tools.map((tool) => tool.name), toolNames);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, "object");
    assert.deepEqual(tool.outputSchema.required, ["requestId", "ok"]);
    assert.deepEqual(Object.keys(tool.annotations).sort(), [
      "destructiveHint",
      "idempotentHint",
      "openWorldHint",
      "readOnlyHint",
    ]);
  }
});

test("every tool answers through the relay and passes the output schema", async () => {
  const argumentsByTool = {
    terminal_send_command: { sessionId: knownSessionId, command: "echo hi" },
    terminal_send_key: { sessionId: knownSessionId, key: "return", repeatCount: 2 },
    terminal_read_output: { sessionId: knownSessionId, maxCharacters: 100 },
    terminal_capture_screen: { sessionId: knownSessionId },
    terminal_focus_session: { sessionId: knownSessionId },
  };
  await client.listTools(); // the client validates results against the schemas it learned here
  for (const name of toolNames) {
    const result = await client.callTool({ name, arguments: argumentsByTool[name] ?? {} });
    assert.equal(result.isError, false, name);
    assert.equal(result.structuredContent.ok, true, name);
    assert.match(result.structuredContent.requestId, uuidPattern);
    assert.deepEqual(parsedText(result), result.structuredContent, name);
  }
});

test("the text item escapes slashes, the structured content keeps them plain", async () => {
  const result = await client.callTool({ name: "terminal_capture_screen", arguments: { sessionId: knownSessionId } });
  assert.equal(result.structuredContent.data.path, capturePath);
  assert.ok(result.content[0].text.includes(`"path":"${capturePath.replaceAll("/", "\\/")}"`));
});

test("a failure of the application comes back with isError and its error", async () => {
  const result = await client.callTool({
    name: "terminal_send_command",
    arguments: { sessionId: "00000000-0000-0000-0000-000000000000", command: "ls" },
  });
  assert.equal(result.isError, true);
  assert.equal(result.structuredContent.ok, false);
  assert.equal(result.structuredContent.error.code, "SESSION_NOT_FOUND");
  assert.equal(result.structuredContent.error.operation, "terminal_send_command");
});

test("a lone surrogate in a string argument reads as U+FFFD and the call is answered", async () => {
  // JavaScript strings may hold half a surrogate pair; JSON.stringify writes it as an escape.
  const result = await client.callTool(
    { name: "terminal_send_key", arguments: { sessionId: knownSessionId, key: "x\ud800y" } },
    undefined,
    { timeout: 20000 },
  );
  assert.equal(result.isError, false);
  assert.equal(result.structuredContent.data.key, "x\ufffdy");
});

test("an unknown tool is answered by the relay itself", async () => {
  const result = await client.callTool({ name: "Terminal_Status", arguments: {} });
  assert.equal(result.isError, true);
  const text = result.content[0].text;
  assert.equal(
    text,
    `{"error":{"code":"INVALID_ARGUMENT","message":"Unknown Corvane tool.","operation":"Terminal_Status",` +
      `"recoverySuggestion":"Use one of the advertised tools.","retryable":false},"ok":false,` +
      `"requestId":"${result.structuredContent.requestId}","warnings":[]}`,
  );
});

test("calls made at once are all answered", async () => {
  const results = await Promise.all(
    Array.from({ length: 12 }, (_, index) =>
      client.callTool({ name: index % 2 ? "terminal_status" : "terminal_list_sessions", arguments: {} }),
    ),
  );
  const ids = new Set(results.map((result) => result.structuredContent.requestId));
  assert.equal(ids.size, 12);
  assert.ok(results.every((result) => result.isError === false));
});

test("ping is answered", async () => {
  assert.deepEqual(await client.ping(), {});
});

test("the relay exits by itself with status 0 once the client closes its input", async () => {
  const own = await connect(folders);
  await own.client.callTool({ name: "terminal_status", arguments: {} });
  const relay = own.transport._process;
  assert.ok(relay, "the transport keeps its child process");
  const exited = once(relay, "exit");
  relay.stdin.end(); // what a client does first when it closes
  const [code, signal] = await withinSeconds(exited, 20, "the relay is still running after its input closed");
  assert.equal(signal, null, "ended by a signal rather than by itself");
  assert.equal(code, 0);
  await own.client.close();
});

test("with no application listening every call answers BRIDGE_UNAVAILABLE without hanging", async () => {
  const lonely = privateFolders();
  try {
    leaveStaleSocketFile(lonely);
    const own = await connect(lonely);
    for (const name of ["terminal_status", "terminal_send_command"]) {
      const result = await own.client.callTool({ name, arguments: { sessionId: knownSessionId, command: "ls" } });
      assert.equal(result.isError, true);
      const text = parsedText(result);
      assert.deepEqual(text, result.structuredContent);
      assert.deepEqual(text.error, {
        code: "BRIDGE_UNAVAILABLE",
        message: "Corvane app is unavailable.",
        operation: name,
        recoverySuggestion: "Open Corvane.app and retry.",
        retryable: true,
      });
      assert.match(text.requestId, uuidPattern);
    }
    await own.client.close();
  } finally {
    lonely.remove();
  }
});

test("a call the client gave up on is not answered later, and the next call is", async () => {
  const slow = privateFolders();
  const application = await startLateApplication(slow, 1000);
  try {
    const own = await connect(slow);
    try {
      const errors = [];
      own.client.onerror = (error) => errors.push(String(error));
      // The client's timeout cancels the call while the application is still working on it.
      await assert.rejects(
        own.client.callTool({ name: "terminal_status", arguments: {} }, undefined, { timeout: 200 }),
        /timed out/i,
      );
      await new Promise((resolve) => setTimeout(resolve, 1500)); // the application has answered by now
      const result = await own.client.callTool({ name: "terminal_status", arguments: {} }, undefined, {
        timeout: 20000,
      });
      assert.equal(result.isError, false);
      assert.deepEqual(result.structuredContent.data, { late: true });
      assert.deepEqual(errors, [], "the client saw an answer it did not wait for");
      assert.equal(application.received.length, 2);
    } finally {
      await own.client.close();
    }
  } finally {
    application.close();
    slow.remove();
  }
});
