#pragma once

#include "bridge_core/store_errors.hpp"
#include "bridge_models/json_coding.hpp"
#include "support/bytes_read.hpp"
#include "support/temporary_folder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::testing {

/// How a person may lay out a JSON document by hand: what indents a level, what ends a line, what stands
/// around a colon, whether an object's keys come in reverse order and what follows the document.
struct DocumentLayout {
    const char* name;
    std::string indent;
    std::string newline;
    std::string colon;
    bool keysReversed = false;
    std::string after;
};

/// Layouts that change nothing a JSON reader reads, each making a document larger than the store writes
/// it, or ordering it otherwise.
inline std::vector<DocumentLayout> handEditedLayouts() {
    return {
        {"four spaces a level", "    ", "\n", ": ", false, ""},
        {"a final newline", "  ", "\n", ": ", false, "\n"},
        {"a trailing blank line", "    ", "\n", ": ", false, "\n\n"},
        {"tabs and CRLF line ends", "\t", "\r\n", " : ", false, "\r\n"},
        {"keys in reverse order", "  ", "\n", ": ", true, ""},
        {"on one line", "", "", ":", false, ""},
        {"spaces everywhere", "        ", " \n", " \t:  ", true, "  \n \n"},
    };
}

/// `value` written in `layout` (scalars as the JSON library writes them), `depth` levels deep.
inline std::string laidOut(const nlohmann::json& value, const DocumentLayout& layout, int depth = 0) {
    if (!value.is_structured() || value.empty()) {
        return value.dump();
    }
    std::string margin;
    for (int level = 0; level < depth; ++level) {
        margin += layout.indent;
    }
    const std::string inner = margin + layout.indent;
    std::vector<std::string> members;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            members.push_back(inner + nlohmann::json(key).dump() + layout.colon +
                              laidOut(member, layout, depth + 1));
        }
        if (layout.keysReversed) {
            std::reverse(members.begin(), members.end());
        }
    } else {
        for (const auto& member : value) {
            members.push_back(inner + laidOut(member, layout, depth + 1));
        }
    }
    std::string text = value.is_object() ? "{" : "[";
    for (std::size_t index = 0; index < members.size(); ++index) {
        text += (index == 0 ? "" : ",") + layout.newline + members[index];
    }
    text += layout.newline + margin + (value.is_object() ? "}" : "]");
    return depth == 0 ? text + layout.after : text;
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// The permission bits of what is at `path`.
inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

/// The names in `folder`, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// What a store found where its document should be and could not load: either a file of these bytes
/// and mode (extended with a hole, which takes no room on the disk, to `size` bytes when that is larger), or (standing in for a file the user cannot read, which a test running as root cannot
/// make) a folder that holds a file of these bytes, or a FIFO that nobody writes to, there or at the
/// end of a link, which a load must not wait on.
struct UnloadableDocument {
    enum class Fifo { none, here, linked };

    const char* name;
    std::string bytes;
    bool asFolder = false;
    Fifo fifo = Fifo::none;
    std::uint64_t size = 0;

    /// Gives the path that a load could wait on: the FIFO's.
    std::filesystem::path placeAt(const std::filesystem::path& path) const {
        if (fifo != Fifo::none) {
            const std::filesystem::path made =
                fifo == Fifo::linked ? path.parent_path() / "elsewhere.fifo" : path;
            EXPECT_EQ(::mkfifo(made.c_str(), 0640), 0) << made;
            if (fifo == Fifo::linked) {
                std::filesystem::create_symlink(made, path);
            }
            return made;
        }
        if (asFolder) {
            std::filesystem::create_directories(path);
            writeText(path / "inside", bytes);
        } else {
            writeText(path, bytes);
            if (size > bytes.size()) {
                std::filesystem::resize_file(path, size);
            }
            ::chmod(path.c_str(), 0640);
        }
        return path;
    }

    /// As placeAt, in a folder emptied (and made) first.
    std::filesystem::path placeAloneAt(const std::filesystem::path& path) const {
        std::filesystem::remove_all(path.parent_path());
        std::filesystem::create_directories(path.parent_path());
        return placeAt(path);
    }

    /// Expects `path` to hold exactly what `placeAt` put there.
    void expectUnchangedAt(const std::filesystem::path& path) const {
        if (fifo != Fifo::none) {
            EXPECT_EQ(std::filesystem::is_symlink(path), fifo == Fifo::linked) << path;
            EXPECT_TRUE(std::filesystem::is_fifo(path)) << path;
        } else if (asFolder) {
            EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
            EXPECT_EQ(readText(path / "inside"), bytes);
        } else {
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
            if (size > bytes.size()) {
                // Only the bytes before the hole: the rest reads as zeros.
                EXPECT_EQ(std::filesystem::file_size(path), size) << path;
                std::string start(bytes.size(), '\0');
                std::ifstream(path, std::ios::binary).read(start.data(), static_cast<std::streamsize>(start.size()));
                EXPECT_TRUE(start == bytes) << "the old bytes differ at " << path;
            } else {
                EXPECT_TRUE(readText(path) == bytes) << "the old bytes differ at " << path;
            }
            EXPECT_EQ(modeOf(path), 0640u);
        }
    }
};

/// `documents`, then a FIFO and a link to one, which would hold the application at start-up for ever,
/// before its socket exists, were a load to wait on them.
inline std::vector<UnloadableDocument> withFifos(std::vector<UnloadableDocument> documents) {
    documents.push_back({"a FIFO", "", false, UnloadableDocument::Fifo::here});
    documents.push_back({"a link to a FIFO", "", false, UnloadableDocument::Fifo::linked});
    return documents;
}

/// Runs `load` on a thread of its own, expecting it to end although nobody writes to a FIFO at `placed`
/// (what UnloadableDocument::placeAt gave). Should it wait for a writer all the same, one comes after a
/// wait far longer than any load takes, so that the test fails rather than hangs.
inline void expectEndsWithoutAWriter(const std::filesystem::path& placed, const std::function<void()>& load) {
    std::future<void> done = std::async(std::launch::async, load);
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the load waits for a writer of " << placed;
        const int writer = ::open(placed.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    done.get();
}

/// The names in `folder` that a document called `name` was moved aside to after it failed to load;
/// each must read "<name>.unreadable-<yyyymmdd>T<hhmmss>Z".
inline std::vector<std::string> setAsideNames(const std::filesystem::path& folder, const std::string& name) {
    std::vector<std::string> aside;
    for (const std::string& entry : namesIn(folder)) {
        if (entry.rfind(name + ".", 0) == 0) {
            aside.push_back(entry);
            EXPECT_TRUE(
                std::regex_match(entry, std::regex(std::regex_replace(name, std::regex("\\."), "\\.") +
                                                   "\\.unreadable-[0-9]{8}T[0-9]{6}Z")))
                << entry;
        }
    }
    return aside;
}

inline void expectStorageError(const StructuredError& error, const std::string& message) {
    EXPECT_EQ(error, storageError(message));
    EXPECT_EQ(error.code, ErrorCode::historyStorageFailed);
    EXPECT_EQ(error.operation, "history_storage");
    EXPECT_FALSE(error.session);
    EXPECT_TRUE(error.retryable);
    EXPECT_EQ(error.recoverySuggestion, "Check local disk permissions and available space, then retry.");
}

} // namespace corvane::testing
