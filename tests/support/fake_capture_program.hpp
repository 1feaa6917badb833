#pragma once

#include "capture_protocol/capture_exchange.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace corvane::testing {

/// Shell commands that read one whole request of the capture program from standard input, leaving its
/// header in "$header", its numbers in "$1" to "${13}" and its output path in "$path".
inline const std::string readCaptureRequest = "read -r header || exit 0; set -- $header; path=$(head -c $9); "
                                              "head -c $((${10} + ${11} + ${12} + ${13})) > /dev/null";

/// A stand-in for the capture program that serves requests as `corvane-capture --serve` does. It
/// keeps the last request it read, as it read it, in `record`, and answers each with `answer`: shell
/// commands that may use "$path", the request's output path, and print the answer. Each start appends
/// the program's process id to `starts`; `first` runs on the first start only, before any request.
struct FakeCaptureProgram {
    std::filesystem::path program;
    std::filesystem::path record;
    std::filesystem::path starts;

    /// Writes a picture and answers that the capture succeeded.
    static constexpr const char* succeeds = "printf 'PNG' > \"$path\"; printf '0 0\\n'";

    void write(const std::string& answer = succeeds, const std::string& first = ":") const {
        const std::string once = program.string() + "-started";
        std::filesystem::remove(once);
        std::ofstream(program)
            << "#!/bin/sh\necho $$ >> '" << starts.string() << "'\nif [ ! -e '" << once << "' ]; then : > '"
            << once << "'; " << first << "; fi\n"
            << "while read -r header; do\n  set -- $header\n"
            << "  { printf '%s\\n' \"$header\"; head -c $(($9 + ${10} + ${11} + ${12} + ${13})); } > '"
            << record.string() << "'\n  path=$(tail -n +2 '" << record.string() << "' | head -c $9)\n  "
            << answer << "\ndone\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }

    /// The last request the program read; an empty one when it read none.
    capture_exchange::Request lastRequest() const {
        std::ifstream file(record, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        capture_exchange::Request request;
        std::size_t used = 0;
        capture_exchange::readRequest(text, request, used);
        return request;
    }

    /// How often the program was started.
    std::size_t startCount() const {
        std::ifstream file(starts);
        std::size_t count = 0;
        for (std::string line; std::getline(file, line);)
            ++count;
        return count;
    }
};

} // namespace corvane::testing
