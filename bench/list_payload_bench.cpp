// The payload of a 300-tab listing written as JSON text, straight from the sessions.
#include "bridge_models/json_coding.hpp"
#include "bridge_models/tool_payloads.hpp"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace corvane;

// Builds `tabs` sessions whose snapshot values vary by index, so the encoder sees a mix of values.
// For tab 14, the tty is /dev/pts/17, the next three values are 1, 2 and 5, and the title is "sh".
// Every seventh tab (tab % 7 == 0) gets the title with quotes, a backslash and non-ASCII text,
// which the JSON writer has to escape.
SessionsPayload listing(int tabs) {
    std::vector<TerminalSession> sessions;
    const Date now = currentDate();
    for (int tab = 0; tab < tabs; ++tab) {
        TerminalTabSnapshot snapshot("/dev/pts/" + std::to_string(tab + 3), tab / 10, tab / 10 + 1,
                                     tab % 10 + 1, tab % 7 ? "sh" : "vim \"notes\" — ~/work/naïve\\",
                                     tab % 5 == 0, tab % 10 == 0);
        sessions.emplace_back(UUID::random(), UUID::random(), snapshot, SessionPermission::managed,
                              tab % 3 == 0, now - std::chrono::seconds(tab), now,
                              tab % 2 ? std::optional(now) : std::nullopt, SessionValidity::valid);
    }
    return SessionsPayload(std::move(sessions));
}

void ListPayload_WrittenText(benchmark::State& state) {
    const SessionsPayload payload = listing(300);
    // The listing is built once before the loop, so only its encoding into JSON text is timed.
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeJSONText(payload));
    }
}

} // namespace

BENCHMARK(ListPayload_WrittenText)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
