#pragma once

// What a model header needs to declare its JSON form without the JSON library's full definitions:
// the date forms, the decoding error, the `JSONCoding` template and the declaration of a record's
// coding. Code that writes or reads JSON includes json_coding.hpp.

#include <nlohmann/json_fwd.hpp>
#include <stdexcept>

namespace corvane {

/// How points in time are written and read.
enum class DateForm {
    /// A JSON number of seconds, with fraction, since 2001-01-01T00:00:00Z (messages and tool results).
    secondsSinceReferenceDate,
    /// An ISO 8601 string with the fraction of a second.
    iso8601,
    /// An ISO 8601 string of whole seconds, the fraction dropped (the stored documents). Reads as
    /// `iso8601` does.
    iso8601WholeSeconds,
};

/// A JSON value that does not have the form the reader expects. The message names the path of the
/// offending member, e.g. "TerminalSession.sessionId: expected a UUID string".
class JSONDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T> struct JSONCoding;

class JSONTextWriter;

/// The JSONCoding of a record described by a table of its fields (see record_fields.hpp). Its
/// functions are defined with the table and instantiated once, in the record's own .cpp file.
template <class Record> struct RecordCoding {
    /// Writes the record's members straight from its values (see JSONTextWriter).
    static void writeText(const Record& value, JSONTextWriter& writer);
    static Record decode(const nlohmann::json& json, DateForm form);
};

/// Declares the JSONCoding of a record whose field table is in its .cpp file, which instantiates
/// `RecordCoding<Type>`.
#define CORVANE_DECLARE_JSON_CODING(Type)                                                                    \
    extern template struct RecordCoding<Type>;                                                               \
    template <> struct JSONCoding<Type> : RecordCoding<Type> {};

} // namespace corvane
