#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// A 128-bit identifier, written as its canonical upper-case text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    /// The nil UUID (all zero).
    constexpr UUID() = default;
    constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    /// A new random (version 4) UUID.
    static UUID random();

    /// Parses the 36-character hyphenated form, upper or lower case; any other text gives no value.
    static std::optional<UUID> parse(std::string_view text);

    /// Canonical upper-case text.
    std::string uuidString() const;

    /// The length of the canonical text.
    static constexpr std::size_t textLength = 36;
    /// Puts the canonical upper-case text into the `textLength` characters at `text`.
    void writeText(char* text) const;

    const Bytes& bytes() const { return bytes_; }

    friend constexpr bool operator==(const UUID&, const UUID&) = default;
    friend constexpr auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

} // namespace corvane

template <> struct std::hash<corvane::UUID> {
    std::size_t operator()(const corvane::UUID& uuid) const noexcept;
};
