-- TerminalBridge: the handlers through which Corvane drives tmux.
--
-- A terminal window is a tmux session (its window id is the number of the session id), a tab is a
-- tmux window shown by its active pane. tmux is always run by the host, as it runs tmux everywhere,
-- with an argument vector, never through a shell; no text that came from a client is put into a tmux
-- command line or format: tabs are found by comparing the client's tty and window id with tmux's own
-- listing, and tmux is then addressed by the pane and window ids that tmux gave.
--
-- A closed tab's tty and window id go to the next tab that opens there, and a new server numbers its
-- sessions, windows and panes from 0 again: so each tab also carries its identity, the server's pid and
-- start time with tmux's window id, which no other tab of any server shares.
--
-- Handlers fail by raising a table { number = <error number>, message = <text> }:
--   -600  the tmux server is not running
--   -1743 the user may not use the tmux server's socket
--   -1728 no such tab or window
--   -1708 an unknown key code
--   -2700 any other failure

local host = host

local notRunning = -600
local permissionDenied = -1743
local noSuchObject = -1728
local notHandled = -1708
local generalError = -2700

local separator = "\31"
local frontOption = "@corvane-front"
local slotOption = host.slotOption

local function fail(number, message)
    error({ number = number, message = message }, 0)
end

local function split(text, delimiter)
    local parts = {}
    local start = 1
    while true do
        local at = string.find(text, delimiter, start, true)
        if not at then
            parts[#parts + 1] = string.sub(text, start)
            return parts
        end
        parts[#parts + 1] = string.sub(text, start, at - 1)
        start = at + #delimiter
    end
end

local function lines(text)
    local result = {}
    for line in string.gmatch(text, "[^\n]+") do
        result[#result + 1] = line
    end
    return result
end

-- Joins commands into one tmux argument list, ";" between them.
local function append(target, commands)
    for _, command in ipairs(commands) do
        if #target > 0 then
            target[#target + 1] = ";"
        end
        for _, argument in ipairs(command) do
            target[#target + 1] = argument
        end
    end
    return target
end

-- Runs tmux with the given arguments (and standard input); gives its standard output or raises.
local function tmux(arguments, input)
    local status, stdout, stderr, started = host.runTmux(arguments, input)
    if not started then
        error({ number = generalError, message = "tmux could not be started: " .. stderr, notStarted = true }, 0)
    end
    if status ~= 0 then
        -- The host reads tmux's failure, as the executor does where it asks tmux itself.
        error({ number = host.tmuxErrorCode(stderr), message = "tmux failed: " .. stderr, answered = true }, 0)
    end
    return stdout
end

-- tmux replies with a non-zero status when no server runs; gives nil then instead of raising.
local function tmuxIfRunning(arguments)
    local ok, result = pcall(tmux, arguments)
    if ok then
        return result
    end
    if type(result) == "table" and (result.number == notRunning or result.notStarted) then
        return nil
    end
    error(result, 0)
end

-- The output of a listing of the whole server. A server kept running without any session finds no
-- current target for it: that listing is empty.
local function tmuxListing(arguments)
    local ok, result = pcall(tmux, arguments)
    if ok then
        return result
    end
    if type(result) == "table" and result.answered and result.number == noSuchObject then
        local listed, sessions = pcall(tmux, { "list-sessions", "-F", "#{session_id}" })
        if listed and #lines(sessions) == 0 then
            return ""
        end
    end
    error(result, 0)
end

local function idNumber(id)
    return math.tointeger(tonumber(string.sub(id, 2))) or 0
end

---------------------------------------------------------------------------------------------------
-- Reading tmux's state

-- The fields that place every tab, then the fields that only a tab being described needs.
local placeFields = {
    "session_id", "window_id", "window_index", "pane_tty", "pane_dead", "session_activity", frontOption,
    slotOption,
}
local detailFields = {
    "window_active", "pane_id", "pane_pid", "window_width", "window_height", "host", "host_short",
    "pane_title", "window_name",
}
local paneFields = {}
for _, field in ipairs(placeFields) do
    paneFields[#paneFields + 1] = field
end
for _, field in ipairs(detailFields) do
    paneFields[#paneFields + 1] = field
end

-- The fields that may hold any text, a newline included: each is written as its length in bytes, a
-- colon and the text, so that it is read back whole. Every other field holds an id or a number that tmux
-- made, and is ended by the separator.
local measuredFields = {
    [frontOption] = true, [slotOption] = true, host = true, host_short = true, pane_title = true,
    window_name = true,
}

local function formatOf(fields)
    local parts = {}
    for index, field in ipairs(fields) do
        if measuredFields[field] then
            parts[index] = "#{n:" .. field .. "}:#{" .. field .. "}"
        else
            parts[index] = "#{" .. field .. "}" .. separator
        end
    end
    return table.concat(parts)
end

-- Only a window's active pane is one of its tabs.
local activePanes = "#{pane_active}"
local tabFormat = formatOf(paneFields)

-- The listing for a tab looked up by its tty: every tab's placing fields, and the details of the tabs
-- with that tty only. A tty that is not a plain device path is not put into a format; every tab is then
-- described.
local function formatForTTY(tty)
    if not string.match(tty, "^/dev/[%w/]+$") then
        return tabFormat
    end
    return formatOf(placeFields) .. "#{?#{==:#{pane_tty}," .. tty .. "}," .. formatOf(detailFields) .. ",}"
end

local clientFormat = "#{client_activity}" .. separator .. "#{client_name}" .. separator .. "#{session_id}"

-- The server's part of every tab's identity, its pid and start time, read once for a listing rather
-- than for each pane.
local serverCommand = { "display-message", "-p", "S" .. separator .. host.serverFormat }

-- The panes of a listing that begins with the server's line (its pid and start time, one space between
-- them), each a table of its fields by tmux name, with the server's `pid` and `start_time`, and the
-- `server` as that line has them; a record without every placing field is no pane. `order` is the window
-- index as a number, by which a session's windows are sorted.
local function parsePanes(text)
    local server, pid, startTime, at = "", "", "", 1
    if string.sub(text, 1, 2) == "S" .. separator then
        local lineEnd = string.find(text, "\n", 1, true) or #text + 1
        server = string.sub(text, 3, lineEnd - 1)
        local fields = split(server, " ")
        pid, startTime, at = fields[1] or "", fields[2] or "", lineEnd + 1
    end
    local panes = host.readRecords(string.sub(text, at), paneFields, measuredFields, #placeFields)
    for _, pane in ipairs(panes) do
        pane.order = tonumber(pane.window_index) or 0
        pane.server = server
        pane.pid = pid
        pane.start_time = startTime
    end
    return panes
end

local function parseClients(text)
    local clients = {}
    for _, line in ipairs(lines(text)) do
        local values = split(line, separator)
        if #values >= 3 then
            clients[#clients + 1] = {
                activity = math.tointeger(tonumber(values[1])) or 0,
                name = values[2],
                session = values[3],
            }
        end
    end
    return clients
end

-- The clients' lines come first, then the server's: the panes' records, which may hold newlines, run to
-- the end.
local function stateCommands(format)
    return {
        { "list-clients", "-F", "C" .. separator .. clientFormat },
        serverCommand,
        { "list-panes", "-a", "-f", activePanes, "-F", format or tabFormat },
    }
end

-- The output of the state commands followed by the capture program's reading of the screen for a
-- capture of `window`, after a line of the reading's marker; nil when that call fails (the window has
-- gone, say), which the plain read then reports as it would.
local function readStateWithScreen(format, window)
    local marker, reading = host.screenReading(window)
    local status, output = host.runTmux(append(append({}, stateCommands(format)), { reading }))
    if status ~= 0 then
        return nil
    end
    local state, screen = host.splitAtMarker(output, marker)
    if not state then
        return nil
    end
    return state, { marker = marker, text = screen }
end

-- One tmux call that reads every pane and every client. With `captureWindow`, the window (tmux session
-- id) of a capture that follows, the same call reads the screen for it as the capture program would.
local function readState(format, captureWindow)
    local output, screen
    if captureWindow then
        output, screen = readStateWithScreen(format, captureWindow)
        if screen then
            screen.window = captureWindow
        end
    end
    output = output or tmuxListing(append({}, stateCommands(format)))
    local clientText = {}
    local at = 1
    while string.sub(output, at, at + 1) == "C" .. separator do
        local lineEnd = string.find(output, "\n", at, true) or #output + 1
        clientText[#clientText + 1] = string.sub(output, at + 2, lineEnd - 1)
        at = lineEnd + 1
    end
    return parsePanes(string.sub(output, at)), parseClients(table.concat(clientText, "\n")), screen
end

-- The order in which windows stand front to back: the session most recently created or focused
-- through the bridge, or most recently used by an attached client, first.
local function frontKey(pane)
    local bridge = math.tointeger(tonumber(pane[frontOption])) or 0
    local used = (math.tointeger(tonumber(pane.session_activity)) or 0) * 1000000
    return math.max(bridge, used)
end

-- The tab's identity: the server (its pid and start time) and the window's id on that server.
local function identityOf(pane)
    return pane.pid .. "." .. pane.start_time .. "." .. pane.window_id
end

local function byOrder(a, b)
    return a.order < b.order
end

-- Sorts panes by window index; tmux lists them in that order already, which is then kept as it is.
local function sortByOrder(panes)
    for index = 2, #panes do
        if panes[index].order < panes[index - 1].order then
            table.sort(panes, byOrder)
            return
        end
    end
end

-- The tabs of every window, front to back: one entry per tmux window shown by its active pane,
-- listed under the first session that shows it; dead panes are skipped.
local function collectTabs(panes)
    local sessions, sessionOrder = {}, {}
    for _, pane in ipairs(panes) do
        do
            local session = sessions[pane.session_id]
            if not session then
                session = { id = pane.session_id, key = frontKey(pane), windows = {} }
                sessions[pane.session_id] = session
                sessionOrder[#sessionOrder + 1] = session
            end
            session.windows[#session.windows + 1] = pane
        end
    end
    table.sort(sessionOrder, function(a, b)
        if a.key ~= b.key then
            return a.key > b.key
        end
        return idNumber(a.id) < idNumber(b.id)
    end)

    local tabs, seenWindows, windowIndex = {}, {}, 0
    for _, session in ipairs(sessionOrder) do
        sortByOrder(session.windows)
        local shown = false
        local windowId = idNumber(session.id)
        for tabIndex, pane in ipairs(session.windows) do
            if not seenWindows[pane.window_id] and pane.pane_dead ~= "1" then
                seenWindows[pane.window_id] = true
                if not shown then
                    shown = true
                    windowIndex = windowIndex + 1
                end
                tabs[#tabs + 1] = {
                    pane = pane,
                    windowId = windowId,
                    windowIndex = windowIndex,
                    tabIndex = tabIndex,
                }
            end
        end
    end
    return tabs
end

-- The tab with that tty in that window and, when `identity` is given, with that identity.
local function findTab(tabs, tty, windowId, identity)
    for _, tab in ipairs(tabs) do
        if tab.pane.pane_tty == tty and tab.windowId == windowId
            and (identity == nil or identityOf(tab.pane) == identity) then
            return tab
        end
    end
    fail(noSuchObject, "No tab with that tty in that window.")
end

local function listAllPanes()
    local listing = { "list-panes", "-a", "-f", activePanes, "-F", tabFormat }
    return parsePanes(tmuxListing(append({}, { serverCommand, listing })))
end

---------------------------------------------------------------------------------------------------
-- Busy tabs and titles

local shellSet

local function loginShells()
    if shellSet then
        return shellSet
    end
    shellSet = {}
    for _, line in ipairs(lines(host.readFile("/etc/shells", 65536) or "")) do
        local path = string.match(line, "^%s*(/[^%s#]+)")
        -- tmux lists itself as a login shell, but a pane whose process is still tmux has not yet
        -- started its own program.
        if path and not string.match(path, "/tmux$") then
            shellSet[path] = true
            local real = host.realPath(path)
            if real then
                shellSet[real] = true
            end
        end
    end
    return shellSet
end

-- Busy: the tty's foreground process group is not the pane's root process, or the root process is
-- not a login shell (a window started straight into a program is busy while it runs). Takes what the
-- host read of the root process.
local function busyFrom(pane, foregroundGroup, program)
    local pid = string.match(pane.pane_pid, "^%d+$")
    if not pid or not foregroundGroup then
        return false
    end
    if foregroundGroup ~= pid then
        return true
    end
    return program == nil or not loginShells()[program]
end

local function isBusy(pane)
    if not string.match(pane.pane_pid, "^%d+$") then
        return false
    end
    return busyFrom(pane, host.foregroundGroup(pane.pane_pid))
end

-- Whether each of the tabs is busy, from one read of all their root processes.
local function busyOfTabs(tabs)
    local pids = {}
    for index, tab in ipairs(tabs) do
        pids[index] = tab.pane.pane_pid
    end
    local groups, programs = host.processStates(pids)
    local busy = {}
    for index, tab in ipairs(tabs) do
        busy[index] = busyFrom(tab.pane, groups[index], programs[index])
    end
    return busy
end

local function titleOf(pane)
    local title = pane.pane_title
    if title == "" or title == pane.host or title == pane.host_short then
        return pane.window_name
    end
    return title
end

-- The tab as the handlers describe it; `busy` when it was read already.
local function tabList(tab, busy)
    local pane = tab.pane
    if busy == nil then
        busy = isBusy(pane)
    end
    return {
        pane.pane_tty, tab.windowId, tab.windowIndex, tab.tabIndex, titleOf(pane), busy, pane.window_active == "1",
        identityOf(pane),
    }
end

---------------------------------------------------------------------------------------------------
-- Acting on a tab

local function stampFront(sessionId)
    return { "set-option", "-t", sessionId, frontOption, tostring(host.dateMicroseconds()) }
end

-- The name of the most recently active attached client; nil when none is attached.
local function latestClient(clients)
    local latest
    for _, client in ipairs(clients) do
        if not latest or client.activity > latest.activity then
            latest = client
        end
    end
    return latest and latest.name
end

-- The commands that make a tab the selected tab of the front window, switching `client` (the most
-- recently active attached client, or none) to it.
local function focusCommands(tab, client)
    local pane = tab.pane
    -- A window shared by several sessions is addressed through the session that lists it: a bare
    -- window or pane id would let tmux pick another of them.
    local window = pane.session_id .. ":" .. pane.window_id
    local target = window .. "." .. pane.pane_id
    local commands = {
        { "select-window", "-t", window },
        { "select-pane", "-t", target },
        stampFront(pane.session_id),
    }
    if client then
        commands[#commands + 1] = { "switch-client", "-c", client, "-t", target }
    end
    return commands
end

local function randomName()
    return string.format("corvane-%08x%08x", math.random(0, 0x7fffffff), math.random(0, 0x7fffffff))
end

-- An argument as tmux's command parser reads it back unchanged: in single quotes, in which nothing is
-- expanded, each quote closed, escaped and opened again.
local function quoted(argument)
    return "'" .. string.gsub(argument, "'", "'\\''") .. "'"
end

-- Commands as one text for tmux's command parser.
local function commandText(commands)
    local texts = {}
    for index, command in ipairs(commands) do
        local words = {}
        for position, argument in ipairs(command) do
            words[position] = quoted(argument)
        end
        texts[index] = table.concat(words, " ")
    end
    return table.concat(texts, " ; ")
end

-- The failure of a call that began to act on the terminal, marked so (afterActing) when the work may
-- have been done: only a tmux that was not run, could not start or did not reach the server did nothing.
local function afterActing(failure)
    if type(failure) ~= "table" then
        return { number = generalError, message = tostring(failure), afterActing = true }
    end
    if not failure.notRun and not failure.notStarted and failure.number ~= notRunning
        and failure.number ~= permissionDenied then
        failure.afterActing = true
    end
    return failure
end

-- Runs `commands` on the tab in one tmux call, after `before` and with `input`, and gives their output.
-- tmux first tests, in the same call, that the tab's pane is still the shown pane of the same window in
-- the same session of the same server as the action's read found it: a tab that has moved, been split or
-- gone in the meantime, also one whose server was replaced by a new one that reuses its ids, is not acted on
-- (`otherwise` runs instead) and the call fails as for a tab that is gone. With `acting`, a failure of
-- the tmux call is marked as coming after the action began.
local function onTab(tab, commands, options)
    options = options or {}
    local pane = tab.pane
    local target = pane.session_id .. ":" .. pane.window_id .. "." .. pane.pane_id
    local place = pane.server .. "." .. pane.window_id .. "." .. pane.session_id .. "." .. pane.pane_id
    local gone = randomName()
    local otherwise = {}
    for index, command in ipairs(options.otherwise or {}) do
        otherwise[index] = command
    end
    otherwise[#otherwise + 1] = { "display-message", "-p", gone }
    local arguments = append({}, options.before or {})
    append(arguments, { {
        "if-shell", "-F", "-t", target,
        "#{==:" .. host.serverFormat .. ".#{window_id}.#{session_id}.#{pane_id}.#{pane_active}," .. place .. ".1}",
        commandText(commands), commandText(otherwise),
    } })
    local ran, output = pcall(tmux, arguments, options.input)
    if not ran then
        error(options.acting and afterActing(output) or output, 0)
    end
    if output == gone .. "\n" then
        fail(noSuchObject, "The tab has changed since it was looked up.")
    end
    return output
end

-- The tab an action acts on, as tmux lists it now: the tab with that tty in that window and, when the
-- action names its identity, with that identity; with the clients and panes of the same read. With
-- `captureWindow` (a tmux session id), the same read takes the screen for a capture of that window. The
-- action itself makes sure that the tab is still where it was found (see onTab).
local function resolve(tty, windowId, identity, captureWindow)
    if identity == "" then
        identity = nil
    end
    local panes, clients, screen = readState(formatForTTY(tty), captureWindow)
    return findTab(collectTabs(panes), tty, windowId, identity), clients, panes, screen
end

-- What an action on the tab needs from the read that found it, as one text: the place that onTab checks
-- (the server, the window, the session and the pane) and the client that a focus switches.
local function placeText(tab, clients)
    local pane = tab.pane
    return table.concat({ pane.server, pane.window_id, pane.session_id, pane.pane_id, latestClient(clients) or "" },
                        "\n")
end

-- The tab an action acts on and the client that a focus switches: from `place`, what the lookup of that
-- tab read for this action (see placeText), when it is of the tab with that window id and identity; else
-- as tmux lists them now (see resolve). Either way the action makes sure that the tab is still where it
-- was found (see onTab).
local function actionTab(tty, windowId, identity, place)
    local fields = place and place ~= "" and split(place, "\n") or {}
    if #fields >= 5 then
        local server, window, session, paneId = fields[1], fields[2], fields[3], fields[4]
        local client = table.concat(fields, "\n", 5)
        if identity ~= nil and identity ~= "" and idNumber(session) == windowId
            and string.gsub(server, " ", ".") .. "." .. window == identity then
            local pane = { server = server, window_id = window, session_id = session, pane_id = paneId,
                           pane_tty = tty }
            return { pane = pane, windowId = windowId }, client ~= "" and client or nil
        end
    end
    local tab, clients = resolve(tty, windowId, identity)
    return tab, latestClient(clients)
end

-- The slot of the tab's window (its tmux session) on the virtual screen that the capture program
-- draws, when the window holds one that no other window holds; else nil and the slots the others hold.
local function heldSlot(tab, panes)
    local sessionId = tab.pane.session_id
    local used = {}
    for _, pane in ipairs(panes) do
        local slot = math.tointeger(tonumber(pane[slotOption]))
        if pane.session_id ~= sessionId and slot then
            used[slot] = true
        end
    end
    local slot = math.tointeger(tonumber(tab.pane[slotOption]))
    if slot and slot >= 0 and slot < host.slotCount and not used[slot] then
        return slot
    end
    return nil, used
end

-- The slot of the tab's window. A window keeps its slot while it lives; one that has none, or shares it
-- with another, is given the lowest slot that no other window holds, only while it still holds the tab
-- as it was found; the second result tells whether it was given one now.
local function slotOf(tab, panes)
    local slot, used = heldSlot(tab, panes)
    if slot then
        return slot, false
    end
    slot = 0
    while used[slot] do
        slot = slot + 1
    end
    if slot >= host.slotCount then
        fail(generalError, "No room for another window on the screen.")
    end
    onTab(tab, { { "set-option", "-t", tab.pane.session_id, slotOption, tostring(slot) } })
    return slot, true
end

-- The tab's identity as the capture program checks it: the server's pid and start time and the number
-- of tmux's window id; nil when tmux gave anything else.
local function identityNumbers(pane)
    local pid = math.tointeger(tonumber(pane.pid))
    local started = math.tointeger(tonumber(pane.start_time))
    local window = math.tointeger(tonumber(string.match(pane.window_id, "^@(%d+)$") or ""))
    if pid and started and window then
        return { pid, started, window }
    end
    return nil
end

-- The capture bounds of the tab's window in `slot`: its bounds on the virtual screen; then true when
-- `screen`, read with them, stands for the window, with that reading under "screen" (its marker and its
-- output); under "tab", the identity of the tab the bounds are for, which the window has to hold still
-- when the capture program reads it. nil when the window has no place on the screen.
local function boundsOf(tab, slot, screen)
    local columns = math.tointeger(tonumber(tab.pane.window_width)) or 0
    local rows = math.tointeger(tonumber(tab.pane.window_height)) or 0
    local left, top, right, bottom = host.windowArea(slot, columns, rows)
    if not left then
        return nil
    end
    local bounds = { left, top, right, bottom }
    if screen then
        bounds[5] = true
        bounds.screen = { marker = screen.marker, text = screen.text }
    end
    bounds.tab = identityNumbers(tab.pane)
    return bounds
end

-- The home folder as tmux takes it for a start directory, which it expands as a format.
local function homeForTmux()
    return (string.gsub(host.homeFolder(), "#", "##"))
end

-- The bracketed-paste markers: an end marker inside pasted text would let the rest run as typed
-- input before its Enter, so both are removed.
local function withoutPasteMarkers(text)
    local previous
    repeat
        previous = text
        text = string.gsub(text, "\27%[20[01]~", "")
    until text == previous
    return text
end

-- macOS virtual key codes and the tmux keys they stand for.
local keyNames = {
    [126] = "Up", [125] = "Down", [123] = "Left", [124] = "Right", [36] = "Enter", [53] = "Escape",
    [48] = "Tab", [51] = "BSpace", [117] = "DC", [115] = "Home", [119] = "End", [116] = "PPage",
    [121] = "NPage",
}

-- Drops blank lines at the end: tmux fills the unused rows of the screen with them.
local function trimTrailingBlankLines(text)
    return (string.gsub(text, "[ \t\r\n]*$", ""))
end

---------------------------------------------------------------------------------------------------
-- Handlers

function bridgeStatus()
    -- A server that does not run is no failure here: the status then reports it as not running.
    local output = tmuxIfRunning({ "list-sessions", "-F", "#{session_id}" })
    if not output then
        return { false, 0 }
    end
    return { true, #lines(output) }
end

function systemEventsStatus()
    return {}
end

function listSessions()
    local result = {}
    local tabs = collectTabs(listAllPanes())
    local busy = busyOfTabs(tabs)
    for index, tab in ipairs(tabs) do
        result[index] = tabList(tab, busy[index])
    end
    return result
end

-- The tabs whose tty is the given one, as listSessions describes them, from one fresh read of tmux's
-- state. With `captureWindow`, the window id of a capture that follows, the same read takes the screen
-- for it: when it found one tab, in that window, whose window holds its slot, the reply holds under
-- "capture" the capture's bounds as captureBounds gives them, that screen with them. When it found one
-- tab, the reply holds under "action" what an action on that tab needs from this read (see placeText).
function tabsWithTTY(tty, captureWindow)
    local window = captureWindow and "$" .. captureWindow
    local panes, clients, screen = readState(formatForTTY(tty), window)
    local result, found = {}, nil
    for _, tab in ipairs(collectTabs(panes)) do
        if tab.pane.pane_tty == tty then
            found = found or tab
            result[#result + 1] = tabList(tab)
        end
    end
    if #result == 1 then
        result.action = placeText(found, clients)
    end
    if #result == 1 and screen and found.pane.session_id == window then
        local slot = heldSlot(found, panes)
        result.capture = slot and boundsOf(found, slot, screen)
    end
    return result
end

-- A new pane is busy until its shell has started (tmux's child has not yet become the shell), so a
-- command sent right after creation would be refused. Waits for the shell, three seconds at most.
local shellStartWait = 3000000 -- microseconds

local function waitForShell(pane)
    local deadline = host.steadyMicroseconds() + shellStartWait
    while isBusy(pane) and host.steadyMicroseconds() < deadline do
        host.sleep(20)
    end
end

-- A new window starts in the home folder, as a terminal's does, not where the application started.
local function newWindow()
    local arguments = { "new-session", "-d", "-P", "-F", "N" .. separator .. "#{session_id}" }
    local home = homeForTmux()
    if home ~= "" then
        table.insert(arguments, 3, "-c")
        table.insert(arguments, 4, home)
    end
    local listing = { "list-panes", "-a", "-f", activePanes, "-F", tabFormat }
    local output
    -- tmux parses a call of several commands again as command text, so a folder name that such
    -- parsing could change is passed in a call of its own.
    if home == "" or string.match(home, "^[%w/._-]+$") then
        -- The new session is the current one for the commands after it in the same call.
        output = tmux(append(arguments, { { "set-option", frontOption, tostring(host.dateMicroseconds()) }, serverCommand,
                                          listing }))
    else
        output = tmux(arguments)
        local created = string.match(output, "^N" .. separator .. "(%$%d+)")
        if created then
            output = output .. tmux(append({}, { stampFront(created), serverCommand, listing }))
        end
    end
    local sessionId = string.match(output, "^N" .. separator .. "(%$%d+)")
    if not sessionId then
        fail(generalError, "tmux gave no session id.")
    end
    for _, tab in ipairs(collectTabs(parsePanes((string.gsub(output, "^[^\n]*\n", "", 1))))) do
        if tab.pane.session_id == sessionId and tab.pane.window_active == "1" then
            waitForShell(tab.pane)
            return tabList(tab)
        end
    end
    fail(noSuchObject, "The new window has gone.")
end

-- Any failure after tmux was asked for the new window may leave the window made.
function createWindow()
    local made, result = pcall(newWindow)
    if not made then
        error(afterActing(result), 0)
    end
    return result
end

function sendCommand(command, tty, windowId, identity, allowBusy, place)
    local tab = actionTab(tty, windowId, identity, place)
    local pane = tab.pane.pane_id
    local text = withoutPasteMarkers(command)
    if text == "" then
        -- tmux makes no buffer of empty input: there is nothing to paste, only Enter to press.
        onTab(tab, { { "copy-mode", "-q", "-t", pane }, { "send-keys", "-t", pane, "Enter" } },
              { acting = true })
        return {}
    end
    local buffer = randomName()
    onTab(tab, {
        { "copy-mode", "-q", "-t", pane },
        { "paste-buffer", "-d", "-p", "-r", "-b", buffer, "-t", pane },
        { "send-keys", "-t", pane, "Enter" },
    }, {
        before = { { "load-buffer", "-b", buffer, "-" } },
        otherwise = { { "delete-buffer", "-b", buffer } },
        input = text,
        acting = true,
    })
    return {}
end

function sendKey(keyCode, repeatCount, tty, windowId, identity, allowBusy, place)
    local key = keyNames[keyCode]
    if not key then
        fail(notHandled, "Unknown key code.")
    end
    local tab, client = actionTab(tty, windowId, identity, place)
    local commands = focusCommands(tab, client)
    if repeatCount >= 1 then
        commands[#commands + 1] = { "send-keys", "-t", tab.pane.pane_id, "-N", tostring(repeatCount), key }
    end
    onTab(tab, commands, { acting = true })
    return {}
end

function readOutput(source, maxCharacters, tty, windowId, identity, place)
    local tab = actionTab(tty, windowId, identity, place)
    local arguments = { "capture-pane", "-p", "-t", tab.pane.pane_id }
    if source == "history" then
        table.insert(arguments, "-S")
        table.insert(arguments, "-")
    end
    local text = trimTrailingBlankLines(onTab(tab, { arguments }))
    local count = host.graphemeCount(text)
    if maxCharacters >= 0 and count > maxCharacters then
        text = host.graphemeSuffix(text, maxCharacters)
    end
    return { text, count }
end

-- The capture bounds of the tab's window, with the screen read with them unless the window has only now
-- been given its slot, which that reading does not show.
function captureBounds(tty, windowId, identity)
    local captureWindow = windowId >= 0 and "$" .. windowId or nil
    local tab, _, panes, screen = resolve(tty, windowId, identity, captureWindow)
    local slot, placedNow = slotOf(tab, panes)
    local bounds = boundsOf(tab, slot, (not placedNow and screen and screen.window == tab.pane.session_id)
                            and screen or nil)
    if not bounds then
        fail(generalError, "The window has no place on the screen.")
    end
    return bounds
end

function focusSession(tty, windowId, identity, place)
    local tab, client = actionTab(tty, windowId, identity, place)
    onTab(tab, focusCommands(tab, client))
    return {}
end
