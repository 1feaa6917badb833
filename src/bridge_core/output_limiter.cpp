#include "bridge_core/output_limiter.hpp"

#include "bridge_models/grapheme.hpp"

#include <algorithm>

namespace corvane {

bool LimitedOutput::truncated() const {
    return graphemeCount(text) < originalCharacterCount;
}

LimitedOutput OutputLimiter::suffix(std::string_view text, std::int64_t maximumCharacters) {
    std::int64_t count = graphemeCount(text);
    std::int64_t limit = std::max<std::int64_t>(maximumCharacters, 0);
    if (limit < count) {
        return {graphemeSuffix(text, limit), count};
    }
    return {std::string(text), count};
}

} // namespace corvane
