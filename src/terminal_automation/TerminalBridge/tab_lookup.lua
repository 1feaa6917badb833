-- Finding the tab an action acts on, and making sure, in the action's own tmux call, that it is still
-- the tab that was found.

local host = host
local failures = require("failures")
local fail, noSuchObject, afterActing = failures.fail, failures.noSuchObject, failures.afterActing
local tmuxCalls = require("tmux_calls")
local tmux, append = tmuxCalls.tmux, tmuxCalls.append
local randomName, commandText = tmuxCalls.randomName, tmuxCalls.commandText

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

-- Where the lookup found the tab, as the handlers that act on it take it (see actionTab): the place that
-- onTab checks (the server, the window, the session and the pane) and the client that a focus switches.
local function placeOf(tab, clients)
    local pane = tab.pane
    return { server = pane.server, window = pane.window_id, session = pane.session_id, pane = pane.pane_id,
             client = latestClient(clients) or "" }
end

-- The tab an action acts on, at `place`, where its lookup found it (see placeOf), with its tty; and the
-- client that a focus switches. The action makes sure that the tab is still there (see onTab).
local function actionTab(place)
    local pane = { server = place.server, window_id = place.window, session_id = place.session,
                   pane_id = place.pane, pane_tty = place.tty }
    return { pane = pane }, place.client ~= "" and place.client or nil
end

return {
    latestClient = latestClient,
    onTab = onTab,
    placeOf = placeOf,
    actionTab = actionTab,
}
