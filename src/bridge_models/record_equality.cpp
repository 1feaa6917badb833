/*
 * Defines equality for the records whose field tables are included, member by member, with texts
 * compared through canonicallyEquivalent rather than byte for byte. Overload resolution sends
 * std::string and std::optional<std::string> members to the text overloads and every other member
 * to plain ==. Nested records reach their own operator==, which is also defined here.
 */
#include "bridge_models/client_identity_fields.hpp"
#include "bridge_models/mcp_request_record_fields.hpp"
#include "bridge_models/session_reference_fields.hpp"
#include "bridge_models/structured_error_fields.hpp"
#include "bridge_models/terminal_output_fields.hpp"
#include "bridge_models/terminal_session_fields.hpp"
#include "bridge_models/terminal_tab_snapshot_fields.hpp"
#include "bridge_models/unicode_text.hpp"

namespace corvane {

namespace {

// The fallback for members that are not texts. A nested record member reaches its own operator==
// here, which again compares its texts canonically.
template <class T> bool sameValue(const T& a, const T& b) {
    return a == b;
}

// As a non-template, this beats the template for plain std::string members.
bool sameValue(const std::string& a, const std::string& b) {
    return canonicallyEquivalent(a, b);
}

// Passes both optionals whole, so canonicallyEquivalent also decides the cases where either is
// absent.
bool sameValue(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return canonicallyEquivalent(a, b);
}

/// Member-wise equality in which texts compare under canonical equivalence.
template <class Record> bool recordsEqual(const Record& a, const Record& b) {
    // Folds over the table with &&, so comparison stops at the first differing member in table
    // order. A member left out of the table is never compared.
    return std::apply(
        [&](const auto&... field) { return (sameValue(a.*field.member, b.*field.member) && ...); },
        RecordFields<Record>::fields);
}

} // namespace

bool operator==(const ClientIdentitySummary& a, const ClientIdentitySummary& b) {
    return recordsEqual(a, b);
}

bool operator==(const ClientIdentity& a, const ClientIdentity& b) {
    return recordsEqual(a, b);
}

bool operator==(const MCPRequestRecord& a, const MCPRequestRecord& b) {
    return recordsEqual(a, b);
}

bool operator==(const SessionReference& a, const SessionReference& b) {
    return recordsEqual(a, b);
}

bool operator==(const StructuredError& a, const StructuredError& b) {
    return recordsEqual(a, b);
}

bool operator==(const TerminalOutput& a, const TerminalOutput& b) {
    return recordsEqual(a, b);
}

bool operator==(const TerminalScreenCapture& a, const TerminalScreenCapture& b) {
    return recordsEqual(a, b);
}

bool operator==(const TerminalSession& a, const TerminalSession& b) {
    return recordsEqual(a, b);
}

bool operator==(const TerminalTabSnapshot& a, const TerminalTabSnapshot& b) {
    return recordsEqual(a, b);
}

} // namespace corvane
