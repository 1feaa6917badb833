-- The tab as the handlers describe it: its place, its title, whether it is busy and its identity.

local host = host
local lines = require("tmux_calls").lines
local identityOf = require("tab_listing").identityOf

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

return {
    isBusy = isBusy,
    busyOfTabs = busyOfTabs,
    tabList = tabList,
}
