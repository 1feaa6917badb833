/*
 * Builds tmux argument vectors: "tmux", then one flag for each option in the order given, then the
 * commands moved in unchanged. For example, {utf8} with {"list-panes"} gives {"tmux", "-u",
 * "list-panes"}.
 */
#include "platform/tmux_invocation.hpp"

#include <iterator>

namespace corvane::tmux_invocation {

namespace {

const char* flagOf(Option option) {
    switch (option) {
    case Option::utf8:
        return "-u";
    }
    return "";
}

} // namespace

std::vector<std::string> commandLine(std::initializer_list<Option> options,
                                     std::vector<std::string> commands) {
    std::vector<std::string> line{"tmux"};
    line.reserve(1 + options.size() + commands.size());
    for (const Option option : options)
        line.emplace_back(flagOf(option));
    line.insert(line.end(), std::make_move_iterator(commands.begin()),
                std::make_move_iterator(commands.end()));
    return line;
}

} // namespace corvane::tmux_invocation
