#pragma once

#include <filesystem>
#include <string_view>

namespace corvane {

// The application folder holds the program at <folder>/Contents/MacOS/Corvane, its helper programs
// in <folder>/Contents/Helpers and its resources in <folder>/Contents/Resources.

/// The application folder around the running program; empty when the program's path cannot be read.
std::filesystem::path runningApplicationFolder();

/// The application folder around a program in its Contents/MacOS or Contents/Helpers folder; "." and
/// ".." in the program's path are resolved first.
std::filesystem::path applicationFolderAround(const std::filesystem::path& program);

/// The application's program inside the application folder.
std::filesystem::path applicationProgramPath(const std::filesystem::path& applicationFolder);

/// The helper program of that name inside the application folder.
std::filesystem::path helperProgramPath(const std::filesystem::path& applicationFolder,
                                        std::string_view name);

/// The resources folder inside the application folder.
std::filesystem::path resourcesFolder(const std::filesystem::path& applicationFolder);

} // namespace corvane
