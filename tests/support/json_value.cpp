/*
 * Converts between parsed nlohmann::json trees and the test JSONValue, and defines JSONValue
 * equality. fromJSON walks the tree recursively and sends unsigned and floating numbers through
 * applyJSONValueNumberRules to pick integer or double; toJSON walks back and writes non-finite
 * doubles as null. Equality first requires the same case, then compares payloads, with strings and
 * object keys compared under canonical equivalence, so objects are matched member by member
 * through findEquivalentKey rather than by map lookup alone.
 */
#include "support/json_value.hpp"

#include "bridge_models/unicode_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace corvane {

namespace {

/// The member of `object` whose key is `key` or canonically equivalent to it, or end().
JSONValue::Object::const_iterator findEquivalentKey(const JSONValue::Object& object, const std::string& key) {
    // The byte-exact lookup is the cheap path; the linear scan with canonicallyEquivalent runs
    // only when no identical key exists.
    const auto exact = object.find(key);
    if (exact != object.end()) {
        return exact;
    }
    return std::find_if(object.begin(), object.end(),
                        [&key](const auto& member) { return canonicallyEquivalent(key, member.first); });
}

/// Every member of `a` has an equal member in `b` under an equivalent key.
bool membersFoundIn(const JSONValue::Object& a, const JSONValue::Object& b) {
    return std::all_of(a.begin(), a.end(), [&b](const auto& member) {
        const auto match = findEquivalentKey(b, member.first);
        return match != b.end() && member.second == match->second;
    });
}

/// The same set of keys, compared as texts are, with equal values. Checked both ways: two keys of
/// one object may both be equivalent to a single key of the other.
bool objectsEqual(const JSONValue::Object& a, const JSONValue::Object& b) {
    // The size check runs first and short-circuits; the two membersFoundIn passes then rule out a
    // many-to-one match in either direction.
    return a.size() == b.size() && membersFoundIn(a, b) && membersFoundIn(b, a);
}

} // namespace

JSONValue JSONValue::fromJSON(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::boolean:
        return JSONValue(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return JSONValue(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
    // An unsigned value above the int64 maximum cannot be read with get<int64_t>, so it goes
    // through the number rules with the floats, which decide whether it stays a double.
    case nlohmann::json::value_t::number_float: {
        // The rules are applied to a copy, so the caller's const input is left unchanged.
        nlohmann::json number = json;
        applyJSONValueNumberRules(number);
        if (number.is_number_integer()) {
            return JSONValue(number.get<std::int64_t>());
        }
        return JSONValue(number.get<double>());
    }
    case nlohmann::json::value_t::string:
        return JSONValue(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        Array array;
        array.reserve(json.size());
        for (const auto& element : json) {
            array.push_back(fromJSON(element));
        }
        return JSONValue(std::move(array));
    }
    case nlohmann::json::value_t::object: {
        Object object;
        // Both sides keep their keys sorted, so each member goes in at the end.
        for (const auto& [key, member] : json.get_ref<const nlohmann::json::object_t&>()) {
            object.emplace_hint(object.end(), key, fromJSON(member));
        }
        return JSONValue(std::move(object));
    }
    // Each byte becomes an integer element, for example bytes 0x01 and 0xFF read as [1, 255].
    case nlohmann::json::value_t::binary: {
        Array array;
        for (const auto byte : json.get_binary()) {
            array.emplace_back(static_cast<std::int64_t>(byte));
        }
        return JSONValue(std::move(array));
    }
    // Null and discarded values both read as null.
    default:
        return JSONValue();
    }
}

JSONValue::Object JSONCoding<JSONValue::Object>::decode(const nlohmann::json& json, DateForm) {
    if (!json.is_object()) {
        throw JSONDecodingError("expected an object");
    }
    // The is_object check guarantees fromJSON yields the object case, so objectValue() is non-null
    // here; moving out of the temporary avoids copying the map.
    return std::move(*JSONValue::fromJSON(json).objectValue());
}

nlohmann::json JSONValue::toJSON() const {
    switch (kind()) {
    case Kind::null:
        return nullptr;
    case Kind::boolean:
        return *boolValue();
    case Kind::integer:
        return *intValue();
    case Kind::number:
        // JSON text has no NaN or infinity, so such a double is written as null and reads back as
        // null, not as a number.
        return std::isfinite(*doubleValue()) ? nlohmann::json(*doubleValue()) : nlohmann::json(nullptr);
    case Kind::string:
        return *stringValue();
    case Kind::array: {
        nlohmann::json array = nlohmann::json::array();
        auto& elements = array.get_ref<nlohmann::json::array_t&>();
        elements.reserve(arrayValue()->size());
        for (const auto& element : *arrayValue()) {
            elements.push_back(element.toJSON());
        }
        return array;
    }
    case Kind::object: {
        nlohmann::json object = nlohmann::json::object();
        auto& members = object.get_ref<nlohmann::json::object_t&>();
        for (const auto& [key, member] : *objectValue()) {
            // The map yields keys in ascending order, so hinting at the end inserts each member
            // without a search.
            members.emplace_hint(members.end(), key, member.toJSON());
        }
        return object;
    }
    }
    // Reached only if kind() falls outside the enumerators.
    return nullptr;
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // Checking the case first makes int 1 and double 1.0 unequal, and guarantees that b's payload
    // pointers below are non-null.
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
    case JSONValue::Kind::null:
        return true;
    case JSONValue::Kind::boolean:
        return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::integer:
        return *a.intValue() == *b.intValue();
    case JSONValue::Kind::number:
        return *a.doubleValue() == *b.doubleValue();
    case JSONValue::Kind::string:
        return canonicallyEquivalent(*a.stringValue(), *b.stringValue());
    case JSONValue::Kind::array:
        // Vector equality calls this operator per element, so strings nested in arrays also
        // compare canonically.
        return *a.arrayValue() == *b.arrayValue();
    case JSONValue::Kind::object:
        return objectsEqual(*a.objectValue(), *b.objectValue());
    }
    return false;
}

} // namespace corvane
