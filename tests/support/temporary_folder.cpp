/*
 * Creates a uniquely named folder with mkdtemp under TMPDIR or /tmp, and removes it with
 * everything inside on destruction, ignoring errors.
 */
#include "support/temporary_folder.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace corvane {

namespace {

std::filesystem::path temporaryRoot() {
    const char* root = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return root && *root ? root : "/tmp";
}

} // namespace

TemporaryFolder::TemporaryFolder() : TemporaryFolder(temporaryRoot()) {}

TemporaryFolder::TemporaryFolder(const std::filesystem::path& parent) {
    std::string pattern = (parent / "corvane-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs a mutable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    }
    path_ = name.data();
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // Owner permissions are added back on the folder itself first, so a test that restricted them
    // does not stop the removal.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

} // namespace corvane
