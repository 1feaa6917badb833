#include "bridge_core/history_store.hpp"

#include "bridge_core/store_document_form.hpp"
#include "bridge_core/store_errors.hpp"
#include "bridge_core/store_folder.hpp"
#include "bridge_core/widest_case.hpp"
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/grapheme.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/record_fields.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "platform/files.hpp"
#include "platform/platform_error.hpp"
#include "platform/user_folders.hpp"

#include <limits>
#include <type_traits>

namespace corvane {

namespace {

/// The most bytes of any one text a record keeps on disk: the longest command that a request may carry.
/// Only texts that the application does not bound in bytes can be longer (a preview of long characters, a
/// tab's title): they are cut when stored, so that the document has a largest size.
constexpr std::size_t maximumStoredTextBytes = SendCommandInput::maximumCommandBytes;

/// Calls `visit` with each text of the record, present or not, but for those of an absent session reference
/// or error.
void forEachText(MCPRequestRecord& record, const auto& visit) {
    const auto session = [&](std::optional<SessionReference>& reference) {
        if (reference) {
            visit(reference->title);
            visit(reference->tty);
        }
    };
    visit(record.client.name);
    visit(record.client.version);
    session(record.sessionSnapshot);
    visit(record.commandBody);
    visit(record.commandSummary);
    visit(record.outputPreview);
    if (record.error) {
        visit(record.error->message);
        visit(record.error->operation);
        session(record.error->session);
        visit(record.error->recoverySuggestion);
    }
}

/// Cuts `text` to at most `maximumBytes`, at the start of a UTF-8 sequence.
void cutToBytes(std::string& text, std::size_t maximumBytes) {
    if (text.size() <= maximumBytes) {
        return;
    }
    std::size_t end = maximumBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
}

MCPRequestRecord keptForStorage(MCPRequestRecord record, const PrivacyRetentionSettings& settings) {
    if (!settings.storeCommandBody) {
        record.commandBody.reset();
        record.commandSummary.reset();
    }
    if (!settings.storeOutputPreview) {
        record.outputPreview.reset();
    }
    if (record.outputPreview) {
        // Also shortens a preview kept under an earlier, larger maximum.
        record.outputPreview = graphemePrefix(*record.outputPreview, settings.outputPreviewMaxCharacters);
    }
    forEachText(record, [](auto& text) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(text)>, std::string>) {
            cutToBytes(text, maximumStoredTextBytes);
        } else if (text) {
            cutToBytes(*text, maximumStoredTextBytes);
        }
    });
    return record;
}

/// The document's text around its records, as the store's writer lays it out.
struct DocumentLayout {
    std::string opening;   ///< before the first record
    std::string separator; ///< between two records
    std::string closing;   ///< after the last record
    std::string empty;     ///< the whole document without records
};

/// Writes the document's members, with `elements` written in the "records" array.
void writeDocument(JSONTextWriter& writer, const auto& elements) {
    writer.beginObject();
    writer.key("records");
    writer.beginArray();
    elements();
    writer.endArray();
    writer.key("schemaVersion");
    writer.integer(HistoryStore::schemaVersion);
    writer.endObject();
}

const DocumentLayout& documentLayout() {
    static const DocumentLayout layout = [] {
        // The document written with two empty records: where each stands tells the pieces apart.
        DocumentLayout layout;
        std::string text;
        JSONTextWriter writer(text, storeDocumentDateForm, storeDocumentIndent);
        std::size_t first = 0;
        std::size_t second = 0;
        writeDocument(writer, [&] {
            writer.written("");
            first = text.size();
            writer.written("");
            second = text.size();
        });
        layout.opening = text.substr(0, first);
        layout.separator = text.substr(first, second - first);
        layout.closing = text.substr(second);
        JSONTextWriter emptyWriter(layout.empty, storeDocumentDateForm, storeDocumentIndent);
        writeDocument(emptyWriter, [] {});
        return layout;
    }();
    return layout;
}

/// One record as the document holds it, a member of the "records" array two levels deep, after the
/// separator that comes before every member but the first: a document of many records is written in few
/// pieces.
std::string storedText(const MCPRequestRecord& record, const PrivacyRetentionSettings& settings) {
    std::string text = documentLayout().separator;
    JSONTextWriter writer(text, storeDocumentDateForm, storeDocumentIndent, 2);
    writer.value(keptForStorage(record, settings));
    return text;
}

/// The text of the largest record that the store writes, as storedText gives it: every field present, every
/// number as wide as it can be written, every text at its most bytes and each byte escaped to six
/// ("\u0001").
std::string largestStoredText() {
    MCPRequestRecord record(UUID(), Date(), ClientIdentitySummary(), widestCase<ToolName>(),
                            SessionReference(UUID()), widestCase<RequestStatus>());
    record.completedAt = Date();
    record.durationMilliseconds = std::numeric_limits<std::int64_t>::min();
    record.outputCharacterCount = std::numeric_limits<std::int64_t>::min();
    record.outputTruncated = false;
    record.error = StructuredError(widestCase<ErrorCode>(), "", "", SessionReference(UUID()), false, "");
    forEachText(record, [](auto& text) { text = std::string(maximumStoredTextBytes, '\x01'); });
    std::string text = documentLayout().separator;
    JSONTextWriter writer(text, storeDocumentDateForm, storeDocumentIndent, 2);
    writer.value(record);
    return text;
}

} // namespace

std::uint64_t HistoryStore::largestDocumentSize() {
    // A save writes the records that the recorder keeps, which are never more than the largest record
    // count the settings allow.
    static const std::uint64_t size = [] {
        const DocumentLayout& layout = documentLayout();
        return layout.opening.size() + layout.closing.size() +
               static_cast<std::uint64_t>(PrivacyRetentionSettings::maximumRecordCountBound) *
                   largestStoredText().size();
    }();
    return size;
}

std::vector<std::string_view>
HistoryStore::documentPieces(std::span<const std::shared_ptr<const MCPRequestRecord>> records,
                             const PrivacyRetentionSettings& settings, std::deque<std::string>& uncached) {
    const auto encodedUnder = std::tuple(settings.storeCommandBody, settings.storeOutputPreview,
                                         settings.outputPreviewMaxCharacters);
    if (encodedUnder_ != encodedUnder) {
        encoded_.clear();
        order_.clear();
        encodedUnder_ = encodedUnder;
    }
    const DocumentLayout& layout = documentLayout();
    if (records.empty()) {
        encoded_.clear();
        order_.clear();
        return {layout.empty};
    }
    const std::uint64_t save = ++saveCount_;
    std::vector<std::string_view> pieces;
    pieces.reserve(records.size() + 2);
    pieces.push_back(layout.opening);
    std::vector<EncodedRecord*> order;
    order.reserve(records.size());
    // Where the last save's list goes on: a list usually holds the records of the last save in their
    // order, with a new one before them, so most records are found here without a lookup.
    std::size_t next = 0;
    for (const std::shared_ptr<const MCPRequestRecord>& record : records) {
        EncodedRecord* entry = nullptr;
        if (next < order_.size() && order_[next]->record == record) {
            entry = order_[next++];
        } else if (const auto known = encoded_.find(record->requestId); known != encoded_.end()) {
            entry = &known->second;
        }
        if (entry != nullptr && (entry->record == record || *entry->record == *record)) {
            // Unchanged, or the same record made again (a save of values, not of the recorder's records).
            if (entry->lastSave != save)
                entry->record = record;
        } else if (entry != nullptr && entry->lastSave == save) {
            // An earlier, different record of this list has the same id, and its text is in use.
            pieces.push_back(uncached.emplace_back(storedText(*record, settings)));
            continue;
        } else {
            std::string text = storedText(*record, settings);
            if (entry == nullptr)
                entry = &encoded_[record->requestId];
            entry->record = record;
            entry->text = std::move(text);
        }
        entry->lastSave = save;
        order.push_back(entry);
        pieces.push_back(entry->text);
    }
    pieces[1].remove_prefix(layout.separator.size());
    pieces.push_back(layout.closing);
    std::erase_if(encoded_, [save](const auto& known) { return known.second.lastSave != save; });
    // Every record in the new order was used by this save: none of them was erased.
    order_ = std::move(order);
    return pieces;
}

std::filesystem::path HistoryStore::defaultLocation() {
    return applicationSupportFolder(currentEnvironment()) / "history.json";
}

HistoryStore::HistoryStore(std::optional<std::filesystem::path> filePath, Clock now)
    : document_(filePath ? std::move(*filePath) : defaultLocation(), schemaVersion, storeDocumentDateForm,
                "HistoryStore.Document", largestDocumentSize(), std::move(now)) {}

std::vector<MCPRequestRecord> HistoryStore::load() {
    std::lock_guard lock(mutex_);
    std::vector<MCPRequestRecord> records;
    try {
        document_.load(storageError("The history schema is not supported."),
                       [&](const JSONObjectReader& members) {
                           records = members.required<std::vector<MCPRequestRecord>>("records");
                       });
    } catch (const StructuredError&) {
        // The schema error, which passes as it is.
        throw;
    } catch (...) {
        const std::string where = "reading the history document " + filePath().string();
        throwWithCause(storageError("Stored history could not be read."),
                       where + ": " + describeCaughtFailure());
    }
    return records;
}

void HistoryStore::save(const std::vector<MCPRequestRecord>& records,
                        const PrivacyRetentionSettings& settings) {
    std::vector<std::shared_ptr<const MCPRequestRecord>> shared;
    if (settings.persistentHistoryEnabled) {
        shared.reserve(records.size());
        for (const MCPRequestRecord& record : records)
            shared.push_back(std::make_shared<const MCPRequestRecord>(record));
    }
    saveShared(shared, settings);
}

void HistoryStore::saveShared(std::span<const std::shared_ptr<const MCPRequestRecord>> records,
                              const PrivacyRetentionSettings& settings) {
    std::lock_guard lock(mutex_);
    if (!settings.persistentHistoryEnabled) {
        deleteFile(filePath());
        closer_.close(std::move(written_));
        document_.forget();
        return;
    }
    ensureDirectory(filePath().parent_path());
    try {
        document_.setAsideIfUnreadable();
    } catch (...) {
        throwWithCause(storageError("History could not be saved locally."),
                       "setting the unreadable history document aside: " + describeCaughtFailure());
    }

    try {
        std::deque<std::string> uncached;
        const std::vector<std::string_view> pieces = documentPieces(records, settings, uncached);
        closer_.close(std::exchange(written_, writeFileAtomicallyKeepingOpen(filePath(), pieces)));
    } catch (...) {
        const std::string where = "writing the history document " + filePath().string();
        throwWithCause(storageError("History could not be saved locally."),
                       where + ": " + describeCaughtFailure());
    }
    try {
        setMode(filePath(), 0600);
    } catch (const PlatformError&) {
        throwWithCause(storageError("History file permissions could not be applied."),
                       describeCaughtFailure());
    }
}

void HistoryStore::deleteFile() {
    std::lock_guard lock(mutex_);
    deleteFile(filePath());
    closer_.close(std::move(written_));
    document_.forget();
}

void HistoryStore::removeStaleTemporaryFiles() {
    std::lock_guard lock(mutex_);
    corvane::removeStaleTemporaryFiles(filePath());
}

void HistoryStore::deleteFile(const std::filesystem::path& filePath) {
    // The copies that interrupted saves left hold the records as much as the document does.
    std::string cause;
    try {
        corvane::removeStaleTemporaryFiles(filePath);
    } catch (...) {
        cause = describeCaughtFailure();
    }
    try {
        // Whatever stands there goes, a folder with its contents too; a link goes, not what it names.
        removeAll(filePath);
    } catch (...) {
        cause += (cause.empty() ? "" : "; ") + describeCaughtFailure();
    }
    if (!cause.empty()) {
        throwWithCause(storageError("History could not be deleted."), "deleting the history: " + cause);
    }
}

} // namespace corvane
