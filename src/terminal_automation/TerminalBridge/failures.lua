-- The failures of the terminal script's handlers: each raises a table { number = <error number>,
-- message = <text> }, with `afterActing` true when the work may have been done.

local failures = {
    notRunning = -600,
    permissionDenied = -1743,
    noSuchObject = -1728,
    notHandled = -1708,
    generalError = -2700,
}

function failures.fail(number, message)
    error({ number = number, message = message }, 0)
end

-- The failure of a call that began to act on the terminal, marked so (afterActing) when the work may
-- have been done: only a tmux that was not run, could not start or did not reach the server did nothing.
function failures.afterActing(failure)
    if type(failure) ~= "table" then
        return { number = failures.generalError, message = tostring(failure), afterActing = true }
    end
    if not failure.notRun and not failure.notStarted and failure.number ~= failures.notRunning
        and failure.number ~= failures.permissionDenied then
        failure.afterActing = true
    end
    return failure
end

return failures
