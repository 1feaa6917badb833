#include "settings/settings_components.hpp"

#include "shell/page_style.hpp"
#include "shell/plain_text_clipboard.hpp"
#include "shell/symbol_icon.hpp"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace corvane {

namespace {

/// The monospaced font at a given share of the body text's size.
QFont monospacedFont(const QFont& body, double scale) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(body.pointSizeF() * scale);
    return font;
}

} // namespace

QFont codeFont(const QFont& body) {
    return monospacedFont(body, 0.92);
}

SettingsPage::SettingsPage(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("settingsPage"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The column takes the width up to its cap; what is left stays empty on the right and below.
    auto* canvas = new QWidget;
    auto* padding = new QVBoxLayout(canvas);
    padding->setContentsMargins(44, 32, 44, 32);
    auto* row = new QHBoxLayout;
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("settingsColumn"));
    column_->setMaximumWidth(maximumColumnWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout_ = new QVBoxLayout(column_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(24);
    row->addWidget(column_, 1);
    row->addStretch(0);
    padding->addLayout(row);
    padding->addStretch(1);
    setWidget(canvas);
}

void SettingsPage::addWidget(QWidget* widget) {
    layout_->addWidget(widget);
}

void SettingsPage::addDivider() {
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("settingsDivider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout_->addWidget(line);
}

SettingsSectionBlock::SettingsSectionBlock(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("section:") + title);
    auto* block = new QVBoxLayout(this);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(12);
    title_ = new QLabel(title);
    title_->setTextFormat(Qt::PlainText);
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    block->addWidget(title_);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(10);
    block->addLayout(content_);
}

void SettingsSectionBlock::addWidget(QWidget* widget) {
    content_->addWidget(widget);
}

void SettingsSectionBlock::addLayout(QLayout* layout) {
    content_->addLayout(layout);
}

QString SettingsSectionBlock::title() const {
    return title_->text();
}

SettingsCaption::SettingsCaption(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true); // its height then follows its width
    makeSecondary(this);
}

StepperArrows::StepperArrows(QWidget* parent) : QSpinBox(parent) {
    // Only the arrows show: the value is the caller's text beside them.
    lineEdit()->setReadOnly(true);
    lineEdit()->hide();
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setWrapping(false);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StepperArrows::sizeHint() const {
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize full = QSpinBox::sizeHint();
    const QRect up = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, this);
    const int frame = style()->pixelMetric(QStyle::PM_SpinBoxFrameWidth, &option, this);
    return {std::max(up.width(), 12) + 2 * frame + 2, full.height()};
}

QSize StepperArrows::minimumSizeHint() const {
    return sizeHint();
}

void StepperArrows::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QSpinBox::wheelEvent(event);
}

SettingsNumberStepper::SettingsNumberStepper(const QString& title, const QString& valueText,
                                             std::int64_t value, std::int64_t minimum, std::int64_t maximum,
                                             std::int64_t step, Write write, QWidget* parent)
    : QWidget(parent), write_(std::move(write)) {
    setObjectName(QStringLiteral("stepper:") + title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    title_ = new QLabel(title);
    title_->setTextFormat(Qt::PlainText);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addSpacerItem(new QSpacerItem(24, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* group = new QHBoxLayout;
    group->setSpacing(10);
    valueText_ = new QLabel(valueText);
    valueText_->setObjectName(QStringLiteral("stepperValue"));
    valueText_->setTextFormat(Qt::PlainText);
    valueText_->setFont(monospacedFont(font(), 1.0));
    valueText_->setMinimumWidth(96);
    valueText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    group->addWidget(valueText_, 0, Qt::AlignVCenter);
    arrows_ = new StepperArrows;
    arrows_->setAccessibleName(title);
    arrows_->setRange(static_cast<int>(minimum), static_cast<int>(maximum));
    arrows_->setSingleStep(static_cast<int>(step));
    arrows_->setValue(static_cast<int>(value));
    group->addWidget(arrows_, 0, Qt::AlignVCenter);
    row->addLayout(group);

    connect(arrows_, &QSpinBox::valueChanged, this, [this](int newValue) {
        if (write_) {
            write_(newValue);
        }
    });
}

void SettingsNumberStepper::showValue(std::int64_t value, const QString& valueText) {
    const QSignalBlocker blocker(arrows_);
    arrows_->setValue(static_cast<int>(value));
    valueText_->setText(valueText);
}

QString SettingsNumberStepper::title() const {
    return title_->text();
}

QString SettingsNumberStepper::valueText() const {
    return valueText_->text();
}

SettingsCodeBlock::SettingsCodeBlock(const QString& value, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("codeBlock"));
    setPlainText(value);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setFont(codeFont(font()));
    document()->setDocumentMargin(12);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("#codeBlock { background-color: rgba(128, 128, 128, 0.14); "
                                 "border-radius: 6px; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(neededHeight());
}

int SettingsCodeBlock::neededHeight() const {
    const int lines = std::max(1, document()->blockCount());
    const int text = lines * fontMetrics().lineSpacing() + 2 * static_cast<int>(document()->documentMargin());
    // Room for the sideways scroll bar, so a long line never hides the last one.
    const int scrollBar = horizontalScrollBar()->sizeHint().height();
    return std::max(minimumBlockHeight, text + scrollBar + 2 * frameWidth() + 4);
}

QSize SettingsCodeBlock::sizeHint() const {
    return {QPlainTextEdit::sizeHint().width(), neededHeight()};
}

QSize SettingsCodeBlock::minimumSizeHint() const {
    return {QPlainTextEdit::minimumSizeHint().width(), neededHeight()};
}

SettingsCopyButton::SettingsCopyButton(const QString& title, QString value, QWidget* parent)
    : QPushButton(symbolIcon("doc.on.doc"), title, parent), value_(std::move(value)) {
    setObjectName(QStringLiteral("copy:") + title);
    connect(this, &QPushButton::clicked, this, [this] { copyPlainText(value_); });
}

} // namespace corvane
