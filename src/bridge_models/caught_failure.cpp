/*
 * Turns a caught failure into one line for the log. describe rethrows the exception to sort it by
 * type, the first matching handler choosing its form, and withCause appends in parentheses the
 * description of any exception nested inside it, recursing down the chain of causes.
 */
#include "bridge_models/caught_failure.hpp"

#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/structured_error.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace corvane {

namespace {

// Declared ahead because withCause and describe call each other.
std::string describe(const std::exception_ptr& failure);

std::string withCause(std::string description, const std::exception& error) {
    const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
    // A nested_exception made outside a catch holds no cause, and then nothing is appended; a
    // structured error with a cause reads "INVALID_ARGUMENT: message (cause)".
    if (nested && nested->nested_ptr()) {
        description += " (" + describe(nested->nested_ptr()) + ")";
    }
    return description;
}

std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const StructuredError& error) {
        return withCause(std::string(rawValue(error.code)) + ": " + error.message, error);
    } catch (const JSONDecodingError& error) {
        // The text after the path may quote the value that did not read.
        const std::string_view text = error.what();
        // Only what precedes the first colon is kept: "a.b: bad 'x'" gives "the message could not
        // be read (a.b)"; with no colon the bare phrase stands.
        const auto colon = text.find(':');
        std::string description = "the message could not be read";
        if (colon != std::string_view::npos) {
            description += " (" + std::string(text.substr(0, colon)) + ")";
        }
        return withCause(std::move(description), error);
    } catch (const nlohmann::json::exception& error) {
        return withCause("the message could not be read", error);
    } catch (const std::exception& error) {
        return withCause(error.what(), error);
    } catch (...) {
        // An exception not derived from std::exception has no text, and no cause is looked for.
        return "an unknown failure";
    }
}

} // namespace

std::string describeCaughtFailure() {
    return describe(std::current_exception());
}

std::string describeFailure(const std::exception_ptr& failure) {
    // A null pointer is never rethrown.
    return failure ? describe(failure) : "no failure";
}

namespace caught_failure_detail {

// Thrown only to be caught in throwWithCause and wrapped as the nested cause of the error.
void throwCause(const std::string& cause) {
    throw std::runtime_error(cause);
}

} // namespace caught_failure_detail

} // namespace corvane
