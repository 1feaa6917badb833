-- Finding the tab an action acts on, and making sure, in the action's own tmux call, that it is still
-- the tab that was found.

local host = host
local failures = require("failures")
local fail, noSuchObject, afterActing = failures.fail, failures.noSuchObject, failures.afterActing
local tmuxCalls = require("tmux_calls")
local tmux, append, split, idNumber = tmuxCalls.tmux, tmuxCalls.append, tmuxCalls.split, tmuxCalls.idNumber
local randomName, commandText = tmuxCalls.randomName, tmuxCalls.commandText
local tabListing = require("tab_listing")
local readState, formatForTTY, collectTabs, findTab =
    tabListing.readState, tabListing.formatForTTY, tabListing.collectTabs, tabListing.findTab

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

return {
    latestClient = latestClient,
    onTab = onTab,
    resolve = resolve,
    placeText = placeText,
    actionTab = actionTab,
}
