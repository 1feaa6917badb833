-- How the terminal script runs tmux: always through the host, as it runs tmux everywhere, with an
-- argument vector, never through a shell; and how it writes commands as one text for tmux's command
-- parser.

local host = host
local failures = require("failures")
local notRunning, noSuchObject, generalError = failures.notRunning, failures.noSuchObject, failures.generalError

local separator = "\31"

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

-- Runs tmux as tmux() does; a failure that `expected` turns into a value gives that value instead of
-- raising.
local function tmuxExpecting(arguments, expected)
    local ok, result = pcall(tmux, arguments)
    if ok then
        return result
    end
    if type(result) == "table" then
        local found, value = expected(result)
        if found then
            return value
        end
    end
    error(result, 0)
end

-- tmux replies with a non-zero status when no server runs; gives nil then instead of raising.
local function tmuxIfRunning(arguments)
    return tmuxExpecting(arguments, function(failure)
        return failure.number == notRunning or failure.notStarted, nil
    end)
end

-- The output of a listing of the whole server. A server kept running without any session finds no
-- current target for it: that listing is empty.
local function tmuxListing(arguments)
    return tmuxExpecting(arguments, function(failure)
        if failure.answered and failure.number == noSuchObject then
            local listed, sessions = pcall(tmux, { "list-sessions", "-F", "#{session_id}" })
            return listed and #lines(sessions) == 0, ""
        end
        return false
    end)
end

local function idNumber(id)
    return math.tointeger(tonumber(string.sub(id, 2))) or 0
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

return {
    separator = separator,
    split = split,
    lines = lines,
    append = append,
    tmux = tmux,
    tmuxIfRunning = tmuxIfRunning,
    tmuxListing = tmuxListing,
    idNumber = idNumber,
    randomName = randomName,
    commandText = commandText,
}
