#pragma once

#include "history/request_time_texts.hpp"

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

namespace corvane {

struct MCPRequestRecord;
class SnippetText;

/// What one row of the request list shows of a record; a part that is absent is left out.
struct RecentRequestRowContent {
    QString toolName;
    QString headerTime;
    QString status;
    QString target;
    QString received;
    std::optional<QString> completed;
    std::optional<QString> duration;
    /// The whole stored texts; their boxes show the first lines.
    std::optional<QString> command;
    std::optional<QString> output;
    bool deliveryNote = false;
    std::optional<QString> errorCode;

    static RecentRequestRowContent of(const MCPRequestRecord& record, const RequestTimeTexts& times);

    bool operator==(const RecentRequestRowContent&) const = default;
};

/// One row of the request list as widgets: header line, target, times, command and output boxes, the
/// delivery note and the error code. The command and output text can be selected.
class RecentRequestRow : public QWidget {
    Q_OBJECT
public:
    explicit RecentRequestRow(QWidget* parent = nullptr);

    void display(const RecentRequestRowContent& content);
    const RecentRequestRowContent& content() const { return content_; }

    SnippetText* commandText() const { return commandValue_; }

    /// The width of the text in a command or output box of a row this wide.
    static int snippetWidth(int rowWidth);

private:
    RecentRequestRowContent content_;
    QLabel* toolName_ = nullptr;
    QLabel* headerTime_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* target_ = nullptr;
    QLabel* received_ = nullptr;
    QLabel* completed_ = nullptr;
    QLabel* duration_ = nullptr;
    QWidget* commandBox_ = nullptr;
    SnippetText* commandValue_ = nullptr;
    QWidget* outputBox_ = nullptr;
    SnippetText* outputValue_ = nullptr;
    QLabel* deliveryNote_ = nullptr;
    QWidget* errorLine_ = nullptr;
    QLabel* errorCode_ = nullptr;
};

} // namespace corvane
