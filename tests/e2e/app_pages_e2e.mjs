// A real MCP client drives the real application through the real relay; the application's History
// and Sessions pages, worked through their widgets, list what the client did, and a permission chosen
// on the Sessions page holds for the client's next command; turning on busy-session input on the
// Privacy settings tab lets the client's next command reach a busy tab. A title that a program in a tab
// sets is shown as it stands, and the configuration copied from the MCP settings tab starts the relay
// beside the running application.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { join } from "node:path";
import { once } from "node:events";
import { setTimeout as sleep } from "node:timers/promises";
import { applicationFolders, atEnd, call, connectClient, expectOk, relayPath, untilListening } from "./harness.mjs";

const driverPath = process.env.CORVANE_APP_PAGES;
const scriptPath = process.env.CORVANE_TERMINAL_SCRIPT;
if (!driverPath || !existsSync(driverPath) || !scriptPath || !existsSync(scriptPath)) {
  throw new Error("CORVANE_APP_PAGES and CORVANE_TERMINAL_SCRIPT must name the built driver and terminal script");
}

/// Starts the application with its page driver; `ask` sends one command and resolves with its answer.
async function startApplication(folders, program = driverPath) {
  const child = spawn(program, [scriptPath], {
    env: { ...process.env, ...folders.env, QT_QPA_PLATFORM: "offscreen" },
    stdio: ["pipe", "pipe", "inherit"],
  });
  let exited = false;
  child.on("exit", () => (exited = true));
  atEnd(async () => {
    if (!exited) {
      const ended = once(child, "exit");
      child.stdin.end();
      await ended;
    }
  });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const first = await lines.next();
  assert.deepEqual(JSON.parse(first.value), { ready: true });
  await untilListening(folders.socketPath);
  return {
    async ask(command) {
      child.stdin.write(JSON.stringify(command) + "\n");
      const answer = JSON.parse((await lines.next()).value);
      assert.equal(answer.error, undefined, `${JSON.stringify(command)}: ${answer.error}`);
      return answer;
    },
  };
}

/// In private folders, as after a finished onboarding: the application with its page driver, and an SDK
/// client connected through the relay.
async function startWithClient(clientName) {
  const folders = applicationFolders({ onboarded: true });
  const app = await startApplication(folders);
  const client = await connectClient(clientName, folders.env);
  return { folders, app, client };
}

test("the History and Sessions pages show a client's requests and its session, and the page's permission holds", async () => {
  const { app, client } = await startWithClient("corvane-pages-e2e");

  const created = await expectOk(client, "terminal_create_session", { kind: "window" });
  const sessionId = created.data.session.sessionId;
  const marker = `corvane-pages-${process.pid}`;
  const sent = await expectOk(client, "terminal_send_command", { sessionId, command: `echo ${marker}` });
  let read;
  for (let attempt = 0; attempt < 300; attempt++) {
    read = await expectOk(client, "terminal_read_output", { sessionId, source: "visible", maxCharacters: 4000 });
    if (read.data.text.includes(`${marker}\n`)) break;
    await sleep(100);
  }
  assert.ok(read.data.text.includes(marker));

  // The History page lists the client's requests newest first, with their tools and statuses.
  assert.deepEqual(await app.ask({ open: "History" }), { shown: "History" });
  const { rows } = await app.ask({ historyRows: true });
  const position = (id) => rows.findIndex((row) => row.requestId === id);
  const ours = [read, sent, created].map((answer) => rows[position(answer.requestId)]);
  assert.deepEqual(
    ours.map((row) => row && [row.tool, row.status, row.client]),
    [
      ["terminal_read_output", "readComplete", "MCP stdio client"],
      ["terminal_send_command", "delivered", "MCP stdio client"],
      ["terminal_create_session", "delivered", "MCP stdio client"],
    ],
  );
  assert.ok(position(read.requestId) < position(sent.requestId));
  assert.ok(position(sent.requestId) < position(created.requestId));
  // The application's own refresh is listed too, as its own client.
  assert.ok(rows.some((row) => row.client === "Corvane.app" && row.tool === "terminal_list_sessions"));

  // The Sessions page lists the session once refreshed, and its picker blocks the client.
  assert.deepEqual(await app.ask({ open: "Sessions" }), { shown: "Sessions" });
  const refreshed = await app.ask({ refreshSessions: true });
  const row = refreshed.rows.find((candidate) => candidate.sessionId === sessionId);
  assert.ok(row, `the Sessions page does not list ${sessionId}: ${JSON.stringify(refreshed.rows)}`);
  assert.equal(row.permission, "managed");
  const chosen = await app.ask({ choosePermission: "blocked", sessionId });
  assert.equal(chosen.rows.find((candidate) => candidate.sessionId === sessionId).permission, "blocked");

  const refused = await call(client, "terminal_send_command", { sessionId, command: "echo never" });
  assert.equal(refused.ok, false);
  assert.equal(refused.error.code, "SESSION_NOT_ALLOWED");

  // The refusal reaches the History page as a rejected request.
  await app.ask({ open: "History" });
  const after = await app.ask({ historyRows: true });
  assert.deepEqual(
    [after.rows[0].requestId, after.rows[0].tool, after.rows[0].status],
    [refused.requestId, "terminal_send_command", "rejected"],
  );
});

test("turning on Send to busy sessions on the Privacy tab lets the client's command reach a busy tab", async () => {
  const { folders, app, client } = await startWithClient("corvane-settings-e2e");

  const created = await expectOk(client, "terminal_create_session", { kind: "window" });
  const sessionId = created.data.session.sessionId;
  await expectOk(client, "terminal_send_command", { sessionId, command: "sleep 600" });
  let busy = false;
  for (let attempt = 0; attempt < 300 && !busy; attempt++) {
    const listed = await expectOk(client, "terminal_list_sessions", {});
    busy = listed.data.sessions.some((session) => session.sessionId === sessionId && session.busy);
    if (!busy) await sleep(100);
  }
  assert.ok(busy, "the tab never became busy");

  const marker = `corvane-busy-${process.pid}`;
  const refused = await call(client, "terminal_send_command", { sessionId, command: `echo ${marker}` });
  assert.equal(refused.ok, false);
  assert.equal(refused.error.code, "SESSION_BUSY");

  assert.deepEqual(await app.ask({ open: "Settings" }), { shown: "Settings" });
  assert.deepEqual(await app.ask({ toggle: "Send to busy sessions" }), { checked: true });
  const saved = JSON.parse(readFileSync(join(folders.env.XDG_DATA_HOME, "Corvane", "settings.json"), "utf8"));
  assert.equal(saved.settings.allowBusySessionInput, true);

  const sent = await expectOk(client, "terminal_send_command", { sessionId, command: `echo ${marker}` });
  assert.equal(sent.data.deliveryStatus, "delivered_to_terminal");
  // The running program has the line typed into it: the tab shows it.
  let text = "";
  for (let attempt = 0; attempt < 300 && !text.includes(`echo ${marker}`); attempt++) {
    text = (await expectOk(client, "terminal_read_output", { sessionId, source: "visible", maxCharacters: 4000 })).data.text;
    if (!text.includes(`echo ${marker}`)) await sleep(100);
  }
  assert.ok(text.includes(`echo ${marker}`), `the busy tab never showed the command:\n${text}`);
});

test("a title that a program sets is shown as it stands on the Sessions page", async () => {
  const { app, client } = await startWithClient("corvane-title-e2e");
  const created = await expectOk(client, "terminal_create_session", { kind: "window" });
  const sessionId = created.data.session.sessionId;
  const title = '<b>bold</b> <img src="/etc/hostname"> &amp;';
  // The program in the tab sets its title with an escape sequence, as shells and editors do.
  await expectOk(client, "terminal_send_command", {
    sessionId,
    command: `printf '\\033]2;%s\\033\\\\' '${title}'`,
  });
  let listed;
  for (let attempt = 0; attempt < 300; attempt++) {
    listed = (await expectOk(client, "terminal_list_sessions", {})).data.sessions.find((s) => s.sessionId === sessionId);
    if (listed?.title === title) break;
    await sleep(100);
  }
  assert.equal(listed?.title, title);

  await app.ask({ open: "Sessions" });
  const { rows } = await app.ask({ refreshSessions: true });
  const row = rows.find((candidate) => candidate.sessionId === sessionId);
  assert.deepEqual([row?.title, row?.titleFormat], [title, "plain"]);
});

test("the configuration copied from the MCP settings tab starts the relay beside the running application", async () => {
  const folders = applicationFolders({ onboarded: true });
  // A copy of the application in a folder of its own, as a build folder holds it.
  const bundle = join(folders.root, "my build", "Corvane.app");
  const program = join(bundle, "Contents", "MacOS", "Corvane");
  const relay = join(bundle, "Contents", "Helpers", "corvane-relay");
  for (const [from, to] of [[driverPath, program], [relayPath, relay]]) {
    mkdirSync(join(to, ".."), { recursive: true });
    copyFileSync(from, to);
    chmodSync(to, 0o755);
  }
  const app = await startApplication(folders, program);

  await app.ask({ open: "Settings" });
  const { copied, helperPath } = await app.ask({ copy: "Copy configuration" });
  assert.equal(helperPath, relay);
  const command = JSON.parse(copied).mcpServers.terminal.command;
  assert.equal(command, relay);

  const client = await connectClient("corvane-copied-configuration-e2e", folders.env, command);
  const status = await expectOk(client, "terminal_status", {});
  assert.equal(status.data.status.mcpState, "active");

  await app.ask({ open: "Help" });
  const { snippets } = await app.ask({ helpSnippets: true });
  assert.ok(snippets.includes(copied), `the Help page does not show the copied configuration:\n${snippets.join("\n---\n")}`);
});
