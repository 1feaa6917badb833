/*
 * Checks at construction that the value is an object, so each later lookup can rely on it. It
 * reports a member's failure prefixed with the type name and key.
 */
#include "bridge_models/json_object_reader.hpp"

namespace corvane {

JSONObjectReader::JSONObjectReader(const nlohmann::json& json, DateForm form, std::string_view typeName)
    : json_(json), form_(form), typeName_(typeName) {
    if (!json.is_object()) {
        throw JSONDecodingError(typeName_ + ": expected an object, found " + jsonTypeDescription(json));
    }
}

const nlohmann::json* JSONObjectReader::find(const char* key) const {
    const auto member = json_.find(key);
    // A null member counts as missing: required then fails and optional gives no value.
    if (member == json_.end() || member->is_null()) {
        return nullptr;
    }
    return &*member;
}

void JSONObjectReader::fail(const char* key, const std::string& message) const {
    throw JSONDecodingError(typeName_ + "." + key + ": " + message);
}

} // namespace corvane
