#pragma once

#include "platform/user_folders.hpp"

#include <filesystem>

namespace corvane {

/// The folder "Corvane" in which captures are written, inside `temporaryFolder` (made when missing),
/// or inside the process's private temporary folder ("corvane-<uid>" in TMPDIR or /tmp) when it is
/// empty; made private to the user when need be, and given as an absolute path, since a capture's path
/// is handed to clients that do not share this process's working folder. Throws PlatformError.
std::filesystem::path captureFolder(const std::filesystem::path& temporaryFolder);

/// Removes, from the capture folder in the private temporary folder that `environment` names, the
/// files that capture programs ended in the middle of writing left behind; finished captures stay,
/// since a client may still read them. For start-up, before any capture of this process runs.
/// Throws PlatformError.
void removeUnfinishedCaptures(const Environment& environment);

/// Removes what a failed capture left in its folder: its picture `file`, which a program may have
/// written before the failure, and the file that a program ended in the middle of writing it left.
/// Called once no program works on the capture any longer. What cannot be removed is logged: the
/// capture's failure is the one to report.
void removeFailedCapture(const std::filesystem::path& file);

} // namespace corvane
