#pragma once

// How a record's decoder reads the members of its JSON object.

#include "bridge_models/json_coding.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Reads the members of one JSON object for a record's decoder. Missing keys and keys holding null
/// count as absent; unknown keys are ignored.
class JSONObjectReader {
public:
    /// Throws JSONDecodingError when `json` is not an object.
    JSONObjectReader(const nlohmann::json& json, DateForm form, std::string_view typeName);

    /// The member `key`; missing or null fails.
    template <class T> T required(const char* key) const {
        const nlohmann::json* member = find(key);
        if (member == nullptr) {
            fail(key, "missing required key");
        }
        return decodeMember<T>(key, *member);
    }

    /// The member `key`, or no value when missing or null.
    template <class T> std::optional<T> optional(const char* key) const {
        const nlohmann::json* member = find(key);
        if (member == nullptr) {
            return std::nullopt;
        }
        return decodeMember<T>(key, *member);
    }

    /// The member `key`, or `fallback` when missing or null.
    template <class T> T value(const char* key, T fallback) const {
        const nlohmann::json* member = find(key);
        if (member == nullptr) {
            return fallback;
        }
        return decodeMember<T>(key, *member);
    }

    DateForm dateForm() const { return form_; }

private:
    /// The member, or nullptr when it is missing or null.
    const nlohmann::json* find(const char* key) const;
    [[noreturn]] void fail(const char* key, const std::string& message) const;

    template <class T> T decodeMember(const char* key, const nlohmann::json& member) const {
        try {
            return JSONCoding<T>::decode(member, form_);
        } catch (const JSONDecodingError& error) {
            fail(key, error.what());
        } catch (const nlohmann::json::exception& error) {
            fail(key, error.what());
        }
    }

    const nlohmann::json& json_;
    DateForm form_;
    std::string typeName_;
};

} // namespace corvane
