// The inspector's command-line client starts corvane-relay, lists its tools and calls them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import {
  assertNothingWillBeLaunched,
  capturePath,
  knownSessionId,
  leaveStaleSocketFile,
  privateFolders,
  relayPath,
  startApplication,
} from "./harness.mjs";

const require = createRequire(import.meta.url);
const inspectorPackage = require.resolve("@modelcontextprotocol/inspector-cli/package.json");
const inspectorCli = join(dirname(inspectorPackage), "build", "cli.js");

/// Runs the inspector in CLI mode against the relay; its standard output is one JSON document.
function inspect(folders, ...options) {
  assertNothingWillBeLaunched(folders);
  return new Promise((resolve, reject) => {
    execFile(
      process.execPath,
      [inspectorCli, "--cli", relayPath, ...options],
      // The inspector looks for its own package.json relative to the working folder.
      { cwd: dirname(inspectorCli), env: { ...process.env, ...folders.env }, timeout: 120000 },
      (error, stdout, stderr) => {
        if (error) reject(new Error(`inspector failed: ${error.message}\n${stderr}`));
        else resolve(JSON.parse(stdout));
      },
    );
  });
}

let folders;
let application;

before(async () => {
  folders = privateFolders();
  application = await startApplication(folders);
});

after(async () => {
  await application?.stop();
  folders?.remove();
});

test("tools/list shows every tool", async () => {
  const { tools } = await inspect(folders, "--method", "tools/list");
  assert.equal(tools.length, 9);
  assert.equal(tools[0].name, "terminal_status");
  assert.equal(tools[8].name, "terminal_focus_session");
  assert.equal(tools[4].title, "Send command to Terminal session");
  assert.deepEqual(tools[4].annotations, {
    destructiveHint: true,
    idempotentHint: false,
    openWorldHint: true,
    readOnlyHint: false,
  });
});

test("tools/call reaches the application", async () => {
  const result = await inspect(
    folders,
    "--method", "tools/call",
    "--tool-name", "terminal_capture_screen",
    "--tool-arg", `sessionId=${knownSessionId}`,
  );
  assert.equal(result.isError, false);
  assert.equal(result.structuredContent.data.path, capturePath);
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
});

test("a failing call comes back as a tool error", async () => {
  const result = await inspect(
    folders,
    "--method", "tools/call",
    "--tool-name", "terminal_send_key",
    "--tool-arg", "sessionId=00000000-0000-0000-0000-000000000000",
    "--tool-arg", "key=return",
  );
  assert.equal(result.isError, true);
  assert.equal(result.structuredContent.error.code, "SESSION_NOT_FOUND");
});

test("with no application the call answers BRIDGE_UNAVAILABLE", async () => {
  const lonely = privateFolders();
  try {
    leaveStaleSocketFile(lonely);
    const result = await inspect(lonely, "--method", "tools/call", "--tool-name", "terminal_status");
    assert.equal(result.isError, true);
    assert.equal(result.structuredContent.error.code, "BRIDGE_UNAVAILABLE");
    assert.equal(result.structuredContent.error.retryable, true);
  } finally {
    lonely.remove();
  }
});
