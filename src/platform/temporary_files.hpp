#pragma once

// Files written whole under a temporary name and then renamed into place: the temporary name a writer
// makes, and the removal of those that a writer killed in the middle of its write left behind.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

/// The mkstemp template of a temporary file in `folder`: `prefix` followed by "XXXXXX", which mkstemp
/// replaces with six letters and digits.
std::string temporaryFileTemplate(const std::filesystem::path& folder, std::string_view prefix);

/// True when `name` is a name that mkstemp makes from `prefix`'s template: `prefix` followed by exactly
/// six ASCII letters and digits.
bool isTemporaryFileName(std::string_view name, std::string_view prefix);

/// Removes the regular files in `folder` whose names isTemporaryFileName takes for `prefix`; anything
/// else there (other names, folders, links) stays. Only for a writer that is known not to be running: a
/// file removed while it is written makes its writer's rename fail. A missing folder holds nothing.
/// Returns how many files were removed; throws std::system_error when the folder cannot be read or a
/// file cannot be removed (after trying the others).
std::size_t removeTemporaryFiles(const std::filesystem::path& folder, std::string_view prefix);

} // namespace corvane
