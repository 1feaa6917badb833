/*
 * Turns one MCPRequestRecord into display texts with RecentRequestRowContent::of and shows them in
 * a RecentRequestRow. The row builds every label and box once; display fills their texts, hides
 * the parts whose optional is empty, and lays itself out at once, so the same row can be rendered
 * into a picture without ever being on screen. snippetWidth repeats the row and box margins, so a
 * box's text width can be known from a row width alone.
 */
#include "history/recent_request_row.hpp"

#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "history/snippet_text.hpp"
#include "kit/interface_font.hpp"
#include "kit/page_style.hpp"
#include "kit/symbol_icon.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The length is passed explicitly, so the view need not end in a null character.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// Multiplies the point size: a 13 pt base gives captions of 11.7 pt and small captions of about
// 10.66 pt.
QFont scaled(const QFont& base, double factor) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    return font;
}

QFont captionFont(const QFont& base) {
    return scaled(base, 0.9);
}

QFont caption2Font(const QFont& base) {
    return scaled(base, 0.82);
}

/// A label of the row. Titles, commands, output and ids come from terminals and clients: every label
/// shows its text as it stands, never read as markup.
QLabel* label(const QString& name, const QFont& font, bool secondary) {
    auto* result = new QLabel;
    result->setObjectName(name);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    if (secondary) {
        makeSecondary(result);
    }
    return result;
}

QLabel* iconLabel(std::string_view symbol, int size) {
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(symbol).pixmap(size, size));
    return icon;
}

// rowInset is the row's left and right margin, boxInset a snippet box's margin on each side;
// snippetWidth subtracts both twice.
constexpr int rowInset = 8;
constexpr int boxInset = 6;

/// A captioned box of monospaced, selectable text on a faint rounded background.
QWidget* snippetBox(const QString& name, const QString& title, const QString& valueName, const QFont& base,
                    SnippetText*& value) {
    auto* box = new QFrame;
    box->setObjectName(name);
    // The selector names the box itself, so the background and rounding are not passed on to its
    // caption or text.
    box->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: rgba(128, 128, 128, 36); border-radius: 6px; }").arg(name));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(boxInset, boxInset, boxInset, boxInset);
    layout->setSpacing(2);
    QLabel* caption = label(name + QStringLiteral("Title"), caption2Font(base), true);
    caption->setText(title);
    layout->addWidget(caption);
    // value is an out-parameter: the caller's pointer is set to the new text so the row can fill
    // it later.
    value = new SnippetText;
    value->setObjectName(valueName);
    // Monospaced at the caption's point size.
    value->setFont(monospaceFont(captionFont(base).pointSizeF()));
    layout->addWidget(value);
    return box;
}

} // namespace

RecentRequestRowContent RecentRequestRowContent::of(const MCPRequestRecord& record,
                                                    const RequestTimeTexts& times) {
    RecentRequestRowContent row;
    row.toolName = text(rawValue(record.toolName));
    row.headerTime = times.displayTime(record.receivedAt);
    row.status = text(rawValue(record.status));
    // Target choice: no snapshot gives "No target"; a title that is present and not empty is
    // shown; otherwise, including an empty title, the session id's text.
    if (!record.sessionSnapshot) {
        row.target = QStringLiteral("No target");
    } else if (record.sessionSnapshot->title && !record.sessionSnapshot->title->empty()) {
        row.target = QString::fromStdString(*record.sessionSnapshot->title);
    } else {
        row.target = QString::fromStdString(record.sessionSnapshot->sessionId.uuidString());
    }
    row.received = RecentRequestRow::tr("Received ") + times.dateTime(record.receivedAt);
    if (record.completedAt) {
        row.completed = RecentRequestRow::tr("Completed ") + times.displayTime(*record.completedAt);
    }
    if (record.durationMilliseconds) {
        row.duration = QString::number(*record.durationMilliseconds) + RecentRequestRow::tr(" ms");
    }
    // The command body is preferred over the summary; with neither, command stays empty and the
    // command box is hidden.
    if (const auto& command = record.commandBody ? record.commandBody : record.commandSummary) {
        row.command = QString::fromStdString(*command);
    }
    if (record.outputPreview) {
        row.output = QString::fromStdString(*record.outputPreview);
    }
    // The note shows only for delivered requests.
    row.deliveryNote = record.status == RequestStatus::delivered;
    if (record.error) {
        row.errorCode = text(rawValue(record.error->code));
    }
    return row;
}

RecentRequestRow::RecentRequestRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("recentRequestRow"));
    setAutoFillBackground(false);
    // The live row sits on the list's viewport, whose text role is not the one the labels colour:
    // the row keeps the roles of a window, as when it is drawn on its own.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    // Every font of the row is derived from this one base font.
    const QFont base = font();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(rowInset, 6, rowInset, 6);
    layout->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    QFont headline = base;
    headline.setBold(true);
    toolName_ = label(QStringLiteral("toolName"), headline, false);
    // Baseline alignment lines up the bold name and the smaller caption texts in the header.
    header->addWidget(toolName_, 0, Qt::AlignBaseline);
    header->addStretch(1);
    headerTime_ = label(QStringLiteral("headerTime"), captionFont(base), true);
    header->addWidget(headerTime_, 0, Qt::AlignBaseline);
    status_ = label(QStringLiteral("status"), captionFont(base), true);
    header->addWidget(status_, 0, Qt::AlignBaseline);
    layout->addLayout(header);

    target_ = label(QStringLiteral("target"), captionFont(base), true);
    // A long title is cut at the row's edge instead of widening the row.
    target_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With the Ignored width policy and a minimum of 1, the label can shrink to any width.
    target_->setMinimumWidth(1);
    layout->addWidget(target_);

    auto* times = new QHBoxLayout;
    times->setSpacing(8);
    const QFont small = caption2Font(base);
    // The clock icon is as tall as one line of the small caption font.
    times->addWidget(iconLabel("clock", QFontMetrics(small).height()));
    received_ = label(QStringLiteral("received"), small, true);
    times->addWidget(received_);
    completed_ = label(QStringLiteral("completed"), small, true);
    times->addWidget(completed_);
    duration_ = label(QStringLiteral("duration"), small, true);
    times->addWidget(duration_);
    times->addStretch(1);
    layout->addLayout(times);

    commandBox_ = snippetBox(QStringLiteral("commandBox"), QStringLiteral("Command"),
                             QStringLiteral("commandValue"), base, commandValue_);
    layout->addWidget(commandBox_);
    outputBox_ = snippetBox(QStringLiteral("outputBox"), QStringLiteral("Output"),
                            QStringLiteral("outputValue"), base, outputValue_);
    layout->addWidget(outputBox_);

    deliveryNote_ = label(QStringLiteral("deliveryNote"), captionFont(base), false);
    deliveryNote_->setText(tr("Delivered to Terminal; execution result is not tracked."));
    layout->addWidget(deliveryNote_);

    errorLine_ = new QWidget;
    auto* error = new QHBoxLayout(errorLine_);
    error->setContentsMargins(0, 0, 0, 0);
    error->addWidget(iconLabel("exclamationmark.triangle", QFontMetrics(base).height()));
    errorCode_ = label(QStringLiteral("errorCode"), base, false);
    // Only WindowText is turned red, so the error code's text is drawn in red.
    QPalette red = errorCode_->palette();
    red.setColor(QPalette::WindowText, QColor(Qt::red));
    errorCode_->setPalette(red);
    // Unlike the command and output boxes, the error code cannot be selected.
    errorCode_->setTextInteractionFlags(Qt::NoTextInteraction);
    error->addWidget(errorCode_);
    error->addStretch(1);
    layout->addWidget(errorLine_);
}

void RecentRequestRow::display(const RecentRequestRowContent& content) {
    // Kept whole so content() returns exactly what was last shown.
    content_ = content;
    toolName_->setText(content.toolName);
    headerTime_->setText(content.headerTime);
    status_->setText(content.status);
    target_->setText(content.target);
    received_->setText(content.received);
    // Each optional part is hidden when absent, and its text is cleared so nothing from a
    // previously displayed record remains.
    completed_->setVisible(content.completed.has_value());
    completed_->setText(content.completed.value_or(QString()));
    duration_->setVisible(content.duration.has_value());
    duration_->setText(content.duration.value_or(QString()));
    commandBox_->setVisible(content.command.has_value());
    commandValue_->setText(content.command.value_or(QString()));
    outputBox_->setVisible(content.output.has_value());
    outputValue_->setText(content.output.value_or(QString()));
    deliveryNote_->setVisible(content.deliveryNote);
    errorLine_->setVisible(content.errorCode.has_value());
    errorCode_->setText(content.errorCode.value_or(QString()));
    // A row that is only drawn into a picture gets no turn of the event loop to lay itself out.
    QList<QLayout*> layouts;
    // Prepending reverses the order found; the row's own layout is appended last, after the boxes
    // and the error line, so their layouts are settled before the outer layout uses their sizes.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child->layout()) {
            layouts.prepend(child->layout());
        }
    }
    layouts.append(layout());
    for (QLayout* nested : layouts) {
        nested->invalidate();
        nested->activate();
    }
}

// A row 400 wide gives 400 − 16 − 12 = 372.
int RecentRequestRow::snippetWidth(int rowWidth) {
    return rowWidth - 2 * rowInset - 2 * boxInset;
}

} // namespace corvane
