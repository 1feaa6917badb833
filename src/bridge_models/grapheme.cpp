/*
 * Counts and cuts UTF-8 text by extended grapheme clusters. Each function first takes a fast path
 * for pure ASCII text, where every byte is one cluster except that CR LF joins into one. Any other
 * text goes through ClusterIterator, an ICU character break iterator opened on the bytes
 * themselves. Its boundaries are therefore byte offsets that go straight to substr.
 */
#include "bridge_models/grapheme.hpp"

#include "platform/utf8.hpp"

#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace corvane {

namespace {

/// Byte offsets of the cluster boundaries of a pure ASCII text: every byte but the LF of CR LF.
bool isASCIIBoundary(std::string_view text, std::size_t offset) {
    // Offset 0 and the end are always boundaries. In "a\r\nb", offset 2 sits between the CR and
    // the LF and is not a boundary, while offsets 1 and 3 are.
    return offset == 0 || offset >= text.size() || !(text[offset - 1] == '\r' && text[offset] == '\n');
}

/// A character break iterator over a UTF-8 text; offsets are byte offsets into the text.
class ClusterIterator {
public:
    explicit ClusterIterator(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        // The UText refers to the caller's bytes without copying them, so the string_view's data
        // must stay alive while the iterator is used. The length is cast because ICU takes an
        // int64_t.
        text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_FAILURE(status)) {
            throw std::runtime_error("cannot open text for grapheme segmentation");
        }
        iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator_) {
            // The UText is closed here by hand because a destructor never runs for an object whose
            // constructor throws.
            utext_close(text_);
            throw std::runtime_error("cannot create the grapheme break iterator");
        }
        iterator_->setText(text_, status);
        if (U_FAILURE(status)) {
            utext_close(text_);
            throw std::runtime_error("cannot segment text into graphemes");
        }
    }
    // Closes the UText; the break iterator itself is freed by its unique_ptr.
    ~ClusterIterator() { utext_close(text_); }
    ClusterIterator(const ClusterIterator&) = delete;
    ClusterIterator& operator=(const ClusterIterator&) = delete;

    icu::BreakIterator& operator*() { return *iterator_; }
    icu::BreakIterator* operator->() { return iterator_.get(); }

private:
    UText* text_ = nullptr;
    std::unique_ptr<icu::BreakIterator> iterator_;
};

} // namespace

std::int64_t graphemeCount(std::string_view text) {
    if (isASCII(text)) {
        std::int64_t count = static_cast<std::int64_t>(text.size());
        for (std::size_t i = 1; i < text.size(); ++i) {
            // Each CR directly followed by LF merges two bytes into one cluster: "a\r\nb" is 4
            // bytes and counts 3.
            if (text[i - 1] == '\r' && text[i] == '\n') {
                --count;
            }
        }
        return count;
    }
    ClusterIterator clusters(text);
    std::int64_t count = 0;
    clusters->first();
    // Counts the boundaries after the first one. A text of n clusters has n+1 boundaries counting
    // offset 0, so an empty text gives 0.
    while (clusters->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

std::string graphemePrefix(std::string_view text, std::int64_t maximumCharacters) {
    if (maximumCharacters <= 0) {
        return {};
    }
    if (isASCII(text)) {
        std::int64_t taken = 0;
        std::size_t offset = 0;
        while (offset < text.size() && taken < maximumCharacters) {
            // A CR LF pair is taken whole as one character, so a cut never separates it: the
            // prefix of 2 from "a\r\nb" is "a\r\n", 3 bytes.
            offset += (text[offset] == '\r' && offset + 1 < text.size() && text[offset + 1] == '\n') ? 2 : 1;
            ++taken;
        }
        return std::string(text.substr(0, offset));
    }
    ClusterIterator clusters(text);
    clusters->first();
    std::int32_t end = 0;
    for (std::int64_t taken = 0; taken < maximumCharacters; ++taken) {
        const std::int32_t next = clusters->next();
        if (next == icu::BreakIterator::DONE) {
            break;
        }
        // end keeps the last boundary reached. When the text has fewer clusters than asked, DONE
        // ends the loop and the whole text is returned.
        end = next;
    }
    return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

std::string graphemeSuffix(std::string_view text, std::int64_t maximumCharacters) {
    if (maximumCharacters <= 0) {
        return {};
    }
    if (isASCII(text)) {
        std::size_t start = text.size();
        std::int64_t taken = 0;
        while (start > 0 && taken < maximumCharacters) {
            --start;
            // When the step back lands on the LF of a CR LF, the extra step takes the CR too. For
            // "a\r\n" with 1 character, start goes 3, then 2, then 1, giving "\r\n".
            if (!isASCIIBoundary(text, start)) {
                --start;
            }
            ++taken;
        }
        return std::string(text.substr(start));
    }
    ClusterIterator clusters(text);
    // last() places the iterator at the end and returns that offset. Each previous() moves back
    // one boundary, and DONE at the start ends the loop with start at 0.
    std::int32_t start = clusters->last();
    for (std::int64_t taken = 0; taken < maximumCharacters; ++taken) {
        const std::int32_t previous = clusters->previous();
        if (previous == icu::BreakIterator::DONE) {
            break;
        }
        start = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start)));
}

} // namespace corvane
