#pragma once

// One table of fields per record drives its JSON form and, where its texts compare under canonical
// equivalence, its equality (record_equality.cpp). Each record's table lives beside it, once: in the
// record's .cpp file, or, where the equality (in the library that needs ICU) reads it too, in the
// record's own `<record>_fields.hpp` that both .cpp files include:
//
//     template <> struct RecordFields<SessionReference> {
//         static constexpr const char* name = "SessionReference";
//         static constexpr auto fields = std::tuple{
//             field("sessionId", &SessionReference::sessionId),
//             field("title", &SessionReference::title),
//             field("tty", &SessionReference::tty),
//         };
//     };
//     template struct RecordCoding<SessionReference>;
//
// and its header declares the coding with CORVANE_DECLARE_JSON_CODING(SessionReference).
//
// Writing puts every member under its key, in the ascending order of the keys, and leaves out an absent
// optional. Reading starts from a default-constructed record, or from `RecordFields<Record>::initial()`
// where the table has one, and reads the keys in table order: a std::optional member reads a missing or
// null key as absent, a `fieldOrDefault` member keeps the value the record starts with, and any other
// member fails with "<name>.<key>: missing required key". Unknown keys are ignored. Records whose texts
// need no canonical comparison use a defaulted operator==.

#include "bridge_models/json_object_reader.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corvane {

/// One member of `Record` and the JSON key it is written under.
template <class Record, class Member> struct Field {
    const char* key;
    Member Record::*member;
    /// Reading leaves the member as the record starts when the key is missing or null.
    bool keepsDefault;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(const char* key, Member Record::*member) {
    return {key, member, false};
}

template <class Record, class Member>
constexpr Field<Record, Member> fieldOrDefault(const char* key, Member Record::*member) {
    return {key, member, true};
}

/// Specialised for each record with `name` (for error messages), `fields` (a tuple of Field) and,
/// for a record without a default constructor, `static Record initial()`.
template <class Record> struct RecordFields;

namespace record_fields_detail {

template <class T> inline constexpr bool isOptional = false;
template <class T> inline constexpr bool isOptional<std::optional<T>> = true;

template <class Record, class Member>
void read(const JSONObjectReader& reader, Record& record, const Field<Record, Member>& field) {
    Member& member = record.*field.member;
    if constexpr (isOptional<Member>) {
        member = reader.optional<typename Member::value_type>(field.key);
    } else if (field.keepsDefault) {
        member = reader.value(field.key, member);
    } else {
        member = reader.required<Member>(field.key);
    }
}

template <class Record> Record initialRecord() {
    if constexpr (requires { RecordFields<Record>::initial(); }) {
        return RecordFields<Record>::initial();
    } else {
        return Record();
    }
}

/// The keys of `Record`'s fields in the order of its table.
template <class Record> constexpr auto keysOf() {
    return std::apply(
        [](const auto&... field) {
            return std::array<std::string_view, sizeof...(field)>{std::string_view(field.key)...};
        },
        RecordFields<Record>::fields);
}

/// Whether a key is written as it stands: printable ASCII without quotation marks or backslashes.
constexpr bool isPlainKey(std::string_view key) {
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

/// The positions in `Record`'s table of its fields in the ascending order of their keys.
template <class Record> constexpr auto keyOrder() {
    constexpr auto keys = keysOf<Record>();
    std::array<std::size_t, keys.size()> order{};
    for (std::size_t position = 0; position < keys.size(); ++position) {
        order[position] = position;
        for (std::size_t at = position; at > 0 && keys[order[at]] < keys[order[at - 1]]; --at) {
            std::swap(order[at], order[at - 1]);
        }
    }
    return order;
}

template <class Record, class Member>
void writeMember(JSONTextWriter& writer, const Record& record, const Field<Record, Member>& field,
                 std::string_view key) {
    const Member& member = record.*field.member;
    if constexpr (isOptional<Member>) {
        if (member) {
            writer.key(key);
            writer.value(*member);
        }
    } else {
        writer.key(key);
        writer.value(member);
    }
}

} // namespace record_fields_detail

/// Writes the record as an object, member by member in the ascending order of their keys, an absent
/// optional left out.
template <class Record> void writeRecordText(const Record& record, JSONTextWriter& writer) {
    static constexpr auto keys = record_fields_detail::keysOf<Record>();
    static_assert(std::ranges::all_of(keys, record_fields_detail::isPlainKey), "a key that needs escaping");
    static constexpr auto order = record_fields_detail::keyOrder<Record>();
    writer.beginObject();
    [&]<std::size_t... Position>(std::index_sequence<Position...>) {
        (record_fields_detail::writeMember(
             writer, record, std::get<order[Position]>(RecordFields<Record>::fields), keys[order[Position]]),
         ...);
    }
    (std::make_index_sequence<order.size()>{});
    writer.endObject();
}

/// Reads `Record`; throws JSONDecodingError naming the record and the key.
template <class Record> Record decodeRecord(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, RecordFields<Record>::name);
    Record record = record_fields_detail::initialRecord<Record>();
    std::apply([&](const auto&... field) { (record_fields_detail::read(reader, record, field), ...); },
               RecordFields<Record>::fields);
    return record;
}

template <class Record> void RecordCoding<Record>::writeText(const Record& value, JSONTextWriter& writer) {
    writeRecordText(value, writer);
}

template <class Record> Record RecordCoding<Record>::decode(const nlohmann::json& json, DateForm form) {
    return decodeRecord<Record>(json, form);
}

} // namespace corvane
