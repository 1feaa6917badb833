#pragma once

// What every host function of the terminal script shares: reading its arguments and handing back texts.
//
// Lua raises its errors with longjmp, which skips C++ destructors. So every host function keeps three
// rules: every argument is checked (luaL_check*) before any C++ object is made; the C++ work runs
// inside hostCall(), which turns an exception into a Lua error only once the work's objects are gone;
// and the results are pushed after it, from places outside the function's frame (returnedText()) or
// from values that own nothing.

#include <cstddef>
#include <string>
#include <string_view>

struct lua_State;

namespace corvane::script_host {

/// The string argument at `index`; raises a Lua error when it is none. The view is Lua's own string,
/// valid while the argument stays on the stack.
std::string_view checkedText(lua_State* state, int index);

/// The texts that a host function returns to the script, one per slot (0 and 1). They live outside the
/// function's frame, so that a memory error Lua raises while they are pushed jumps over no C++
/// destructor.
std::string& returnedText(std::size_t slot);

/// Pushes the text in `slot` and empties the slot.
void pushReturnedText(lua_State* state, std::size_t slot);

/// Pushes the text in `slot` when `present`, else nil; empties the slot either way.
void pushReturnedTextOrNil(lua_State* state, std::size_t slot, bool present);

} // namespace corvane::script_host
