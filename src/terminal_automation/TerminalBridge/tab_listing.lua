-- Reading tmux's state: one tmux call that lists every pane and client, read into the tabs of every
-- window, front to back.

local host = host
local failures = require("failures")
local fail, noSuchObject = failures.fail, failures.noSuchObject
local tmuxCalls = require("tmux_calls")
local separator, split, lines, append = tmuxCalls.separator, tmuxCalls.split, tmuxCalls.lines, tmuxCalls.append
local tmuxListing, idNumber = tmuxCalls.tmuxListing, tmuxCalls.idNumber

-- The session option that orders windows front to back (see frontKey), and the one that holds a
-- window's slot on the capture program's virtual screen.
local frontOption = "@corvane-front"
local slotOption = host.slotOption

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

-- The tab shown at `place` (see placeOf in tab_lookup): the tab with its tty in the same window of the
-- same session of the same server.
local function tabAt(tabs, place)
    for _, tab in ipairs(tabs) do
        local pane = tab.pane
        if pane.pane_tty == place.tty and pane.session_id == place.session and pane.window_id == place.window
            and pane.server == place.server then
            return tab
        end
    end
    fail(noSuchObject, "No tab with that tty in that window.")
end

local function listAllPanes()
    local listing = { "list-panes", "-a", "-f", activePanes, "-F", tabFormat }
    return parsePanes(tmuxListing(append({}, { serverCommand, listing })))
end

return {
    frontOption = frontOption,
    slotOption = slotOption,
    activePanes = activePanes,
    tabFormat = tabFormat,
    serverCommand = serverCommand,
    formatForTTY = formatForTTY,
    parsePanes = parsePanes,
    readState = readState,
    identityOf = identityOf,
    collectTabs = collectTabs,
    tabAt = tabAt,
    listAllPanes = listAllPanes,
}
