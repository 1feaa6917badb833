-- Where the capture program draws a tab's window: the window's slot on its virtual screen, and the
-- capture bounds there.

local host = host
local failures = require("failures")
local fail, generalError = failures.fail, failures.generalError
local slotOption = require("tab_listing").slotOption
local onTab = require("tab_lookup").onTab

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

-- The capture bounds of the tab's window in `slot`: its bounds on the virtual screen; then true when
-- `screen`, read with them, stands for the window, with that reading under "screen" (its marker and its
-- output). nil when the window has no place on the screen.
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
    return bounds
end

return {
    heldSlot = heldSlot,
    slotOf = slotOf,
    boundsOf = boundsOf,
}
