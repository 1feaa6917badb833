#pragma once

#include "bridge_models/json_value.hpp"

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

/// A free-form JSON value for tests: null, bool, 64-bit integer, double, string, array or object.
///
/// Objects are std::map (keys in ascending byte order; member order plays no part in equality).
/// A JSON number reads by applyJSONValueNumberRules: `int` when a 64-bit signed integer holds its
/// value exactly (7, 7.0, 7e2) and `double` otherwise (7.5, 1e20, 18446744073709551615). Equality: same case
/// and equal payloads; strings and object keys compare under canonical equivalence; int 1 != double 1.0.
/// Writing a non-finite double gives JSON null.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    using Storage = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object>;

    enum class Kind { null, boolean, integer, number, string, array, object };

    JSONValue() : storage_(nullptr) {}
    JSONValue(std::nullptr_t) : storage_(nullptr) {}
    JSONValue(bool value) : storage_(value) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) JSONValue(I value) : storage_(static_cast<std::int64_t>(value)) {}
    JSONValue(double value) : storage_(value) {}
    JSONValue(std::string value) : storage_(std::move(value)) {}
    JSONValue(const char* value) : storage_(std::string(value)) {}
    JSONValue(Array value) : storage_(std::move(value)) {}
    JSONValue(Object value) : storage_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isInt() const { return kind() == Kind::integer; }
    bool isDouble() const { return kind() == Kind::number; }
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }

    /// The payload of the given case, or nullptr when the value is of another case.
    const bool* boolValue() const { return std::get_if<bool>(&storage_); }
    const std::int64_t* intValue() const { return std::get_if<std::int64_t>(&storage_); }
    const double* doubleValue() const { return std::get_if<double>(&storage_); }
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    const Object* objectValue() const { return std::get_if<Object>(&storage_); }
    Array* arrayValue() { return std::get_if<Array>(&storage_); }
    Object* objectValue() { return std::get_if<Object>(&storage_); }

    const Storage& storage() const { return storage_; }

    /// Converts a parsed JSON value by the reading rules above. Never fails (every nlohmann value
    /// maps to a case; binary values read as arrays of byte integers).
    static JSONValue fromJSON(const nlohmann::json& json);
    nlohmann::json toJSON() const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    Storage storage_;
};

template <> struct JSONCoding<JSONValue> {
    static void writeText(const JSONValue& value, JSONTextWriter& writer) { writer.json(value.toJSON()); }
    static JSONValue decode(const nlohmann::json& json, DateForm) { return JSONValue::fromJSON(json); }
};

/// A free-form JSON object, such as a message's arguments; reading anything else fails.
template <> struct JSONCoding<JSONValue::Object> {
    static void writeText(const JSONValue::Object& value, JSONTextWriter& writer) {
        writer.json(JSONValue(value).toJSON());
    }
    static JSONValue::Object decode(const nlohmann::json& json, DateForm);
};

/// Lets a JSONValue stand wherever a nlohmann::json is built.
inline void to_json(nlohmann::json& json, const JSONValue& value) {
    json = value.toJSON();
}

/// The text `value` is written as, parsed: for a test that looks at a written value's members or
/// changes them.
template <class T>
nlohmann::json writtenTree(const T& value, DateForm form = DateForm::secondsSinceReferenceDate) {
    return nlohmann::json::parse(encodeJSONText(value, form));
}

/// A typed value as a free-form value (for example a tool payload as a response's data).
template <class T>
JSONValue toJSONValue(const T& value, DateForm form = DateForm::secondsSinceReferenceDate) {
    return JSONValue::fromJSON(writtenTree(value, form));
}

/// Reads a typed value from a free-form value (for example a tool input from a request's arguments);
/// fails with JSONDecodingError.
template <class T>
T fromJSONValue(const JSONValue& value, DateForm form = DateForm::secondsSinceReferenceDate) {
    return decodeJSON<T>(value.toJSON(), form);
}

} // namespace corvane
