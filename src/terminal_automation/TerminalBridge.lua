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
--
-- The handlers are here; what they share is in the modules of the folder TerminalBridge beside this file:
-- failures (the error numbers above), tmux_calls (running tmux), tab_listing (reading tmux's state into
-- tabs), tab_description (a tab as the handlers describe it), tab_lookup (the tab an action acts on, and
-- the check that it is still there) and window_placement (a window's place on the capture program's
-- screen).

local host = host
local failures = require("failures")
local fail, noSuchObject, notHandled, generalError, afterActing =
    failures.fail, failures.noSuchObject, failures.notHandled, failures.generalError, failures.afterActing
local tmuxCalls = require("tmux_calls")
local separator, lines, append, tmux, tmuxIfRunning, randomName = tmuxCalls.separator, tmuxCalls.lines,
    tmuxCalls.append, tmuxCalls.tmux, tmuxCalls.tmuxIfRunning, tmuxCalls.randomName
local tabListing = require("tab_listing")
local frontOption, activePanes, tabFormat, serverCommand = tabListing.frontOption, tabListing.activePanes,
    tabListing.tabFormat, tabListing.serverCommand
local formatForTTY, parsePanes, readState, collectTabs, listAllPanes, tabAt = tabListing.formatForTTY,
    tabListing.parsePanes, tabListing.readState, tabListing.collectTabs, tabListing.listAllPanes, tabListing.tabAt
local tabDescription = require("tab_description")
local isBusy, busyOfTabs, tabList = tabDescription.isBusy, tabDescription.busyOfTabs, tabDescription.tabList
local tabLookup = require("tab_lookup")
local onTab, placeOf, actionTab = tabLookup.onTab, tabLookup.placeOf, tabLookup.actionTab
local windowPlacement = require("window_placement")
local heldSlot, slotOf, boundsOf = windowPlacement.heldSlot, windowPlacement.slotOf, windowPlacement.boundsOf

---------------------------------------------------------------------------------------------------
-- Acting on a tab

-- The command that puts the window (tmux session) in front of the window order (see frontKey in
-- tab_listing), dated by the host's clock.
local function stampFront(sessionId)
    return { "set-option", "-t", sessionId, frontOption, tostring(host.dateMicroseconds()) }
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
-- state, each with where it was found under "place" (see placeOf), which the handlers that act on it
-- take. With `captureWindow`, the window id of a capture that follows, the same read takes the screen
-- for it: when it found one tab, in that window, whose window holds its slot, the reply holds under
-- "capture" the capture's bounds as captureBounds gives them, that screen with them.
function tabsWithTTY(tty, captureWindow)
    local window = captureWindow and "$" .. captureWindow
    local panes, clients, screen = readState(formatForTTY(tty), window)
    local result, found = {}, nil
    for _, tab in ipairs(collectTabs(panes)) do
        if tab.pane.pane_tty == tty then
            found = found or tab
            local listed = tabList(tab)
            listed.place = placeOf(tab, clients)
            result[#result + 1] = listed
        end
    end
    if #result == 1 and screen and found.pane.session_id == window then
        local slot = heldSlot(found, panes)
        result.capture = slot and boundsOf(found, slot, screen)
    end
    return result
end

-- A new pane is busy until its shell has started (tmux's child has not yet become the shell), so a
-- command sent right after creation would be refused. Waits for the shell, three seconds at most, and
-- no longer than the call lasts.
local shellStartWait = 3000000 -- microseconds

local function waitForShell(pane)
    local deadline = host.steadyMicroseconds() + shellStartWait
    local callEnd = host.callEndMicroseconds()
    if callEnd and callEnd < deadline then
        deadline = callEnd
    end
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

function sendCommand(command, place, allowBusy)
    local tab = actionTab(place)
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

function sendKey(keyCode, repeatCount, place, allowBusy)
    local key = keyNames[keyCode]
    if not key then
        fail(notHandled, "Unknown key code.")
    end
    local tab, client = actionTab(place)
    local commands = focusCommands(tab, client)
    if repeatCount >= 1 then
        commands[#commands + 1] = { "send-keys", "-t", tab.pane.pane_id, "-N", tostring(repeatCount), key }
    end
    onTab(tab, commands, { acting = true })
    return {}
end

function readOutput(source, maxCharacters, place)
    local tab = actionTab(place)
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

-- The capture bounds of the tab's window, at `place` (see placeOf), with the screen read with them unless
-- the window has only now been given its slot, which that reading does not show.
function captureBounds(place)
    local panes, _, screen = readState(formatForTTY(place.tty), place.session)
    local tab = tabAt(collectTabs(panes), place)
    local slot, placedNow = slotOf(tab, panes)
    local bounds = boundsOf(tab, slot, (not placedNow and screen and screen.window == tab.pane.session_id)
                            and screen or nil)
    if not bounds then
        fail(generalError, "The window has no place on the screen.")
    end
    return bounds
end

function focusSession(place)
    local tab, client = actionTab(place)
    onTab(tab, focusCommands(tab, client))
    return {}
end