#include "bridge_core/output_limiter.hpp"

#include "bridge_models/grapheme.hpp"

#include <algorithm>

namespace corvane {

bool LimitedOutput::truncated() const {
    return characterCount < originalCharacterCount;
}

LimitedOutput OutputLimiter::suffix(std::string_view text, std::int64_t maximumCharacters) {
    std::int64_t count = graphemeCount(text);
    std::int64_t limit = std::max<std::int64_t>(maximumCharacters, 0);
    if (limit < count) {
        // A tail cut on a cluster boundary holds exactly the clusters it was cut to.
        return {graphemeSuffix(text, limit), count, limit};
    }
    return {std::string(text), count, count};
}

} // namespace corvane
