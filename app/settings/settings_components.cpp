#include "settings/settings_components.hpp"

#include "kit/corvane_style.hpp"
#include "kit/interface_font.hpp"
#include "kit/page_style.hpp"
#include "kit/plain_text_clipboard.hpp"
#include "kit/symbol_icon.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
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
    return monospaceFont(body.pointSizeF() * scale);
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
    // The page only scrolls: Tab goes to the controls in it, and the page follows the focus.
    setFocusPolicy(Qt::NoFocus);

    // The column takes the width up to its cap; what is left stays empty on the right and below.
    auto* canvas = new QWidget;
    auto* padding = new QVBoxLayout(canvas);
    padding->setContentsMargins(0, verticalInset, 0, verticalInset);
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
    keepFocusInView(this);
}

int SettingsPage::columnWidth(int pageWidth) const {
    // The scroll bar's lane is kept whether or not the page scrolls, so every page's column is as wide.
    const int lane = verticalScrollBar()->sizeHint().width() + scrollBarGap;
    return std::clamp(pageWidth - lane, 0, maximumColumnWidth);
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    // The event is the viewport's, which narrows while the scroll bar shows: the page's own width counts.
    column_->setFixedWidth(columnWidth(width()));
    // The column's new width is laid out before the area sizes its content from it. A page resized
    // while its tab was hidden gets its new size only as it shows, when a layout request would come
    // too late: its captions would keep their old heights and overlap what follows them.
    widget()->layout()->activate();
    QScrollArea::resizeEvent(event);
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

StepperControl::StepperControl(QWidget* parent) : QSpinBox(parent) {
    setObjectName(QStringLiteral("stepperControl"));
    lineEdit()->setReadOnly(true);
    lineEdit()->setFont(monospacedFont(font(), 1.0));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setWrapping(false);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StepperControl::setValueText(const QString& text) {
    valueText_ = text;
    lineEdit()->setText(text);
    updateGeometry();
}

QString StepperControl::textFromValue(int) const {
    return valueText_;
}

int StepperControl::valueFromText(const QString&) const {
    return value();
}

QValidator::State StepperControl::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

QSize StepperControl::sizeHint() const {
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const int height = QSpinBox::sizeHint().height();
    // The part of the control around its field: the frame and the arrows.
    option.rect = QRect(0, 0, 400, height);
    const QRect field =
        style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, this);
    const int chrome = option.rect.width() - field.width();
    const int text = lineEdit()->fontMetrics().horizontalAdvance(valueText_) + 8;
    return {std::max(minimumTextWidth, text) + chrome, height};
}

QSize StepperControl::minimumSizeHint() const {
    return sizeHint();
}

void StepperControl::wheelEvent(QWheelEvent* event) {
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

    control_ = new StepperControl;
    control_->setAccessibleName(title);
    control_->setRange(static_cast<int>(minimum), static_cast<int>(maximum));
    control_->setSingleStep(static_cast<int>(step));
    control_->setValue(static_cast<int>(value));
    control_->setValueText(valueText);
    row->addWidget(control_, 0, Qt::AlignVCenter);

    connect(control_, &QSpinBox::valueChanged, this, [this](int newValue) {
        if (write_) {
            write_(newValue);
        }
    });
}

void SettingsNumberStepper::showValue(std::int64_t value, const QString& valueText) {
    const QSignalBlocker blocker(control_);
    control_->setValue(static_cast<int>(value));
    control_->setValueText(valueText);
}

QString SettingsNumberStepper::title() const {
    return title_->text();
}

QString SettingsNumberStepper::valueText() const {
    return control_->valueText();
}

SettingsCodeBlock::SettingsCodeBlock(const QString& value, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("codeBlock"));
    setPlainText(value);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setFont(codeFont(font()));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The padding lies outside the text's viewport, so it holds at both ends of a scrolled line; the
    // scroll bar sits inset from the box's sides and bottom, clear of its rounded corners.
    document()->setDocumentMargin(0);
    setViewportMargins(padding, padding, padding, padding);
    viewport()->setAutoFillBackground(false);
    scrollBarLane_ = horizontalScrollBar()->parentWidget();
    scrollBarLane_->installEventFilter(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(neededHeight());
}

QPainterPath SettingsCodeBlock::outline() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    return path;
}

bool SettingsCodeBlock::event(QEvent* event) {
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(outline(), QColor(128, 128, 128, 36));
        paintFocusFrame(this, painter, rect());
        return true;
    }
    return QPlainTextEdit::event(event);
}

bool SettingsCodeBlock::eventFilter(QObject* watched, QEvent* event) {
    // The scroll area lays its scroll bar along its bottom edge whenever it lays itself out; the bar
    // is moved in from the sides and the bottom each time.
    if (watched == scrollBarLane_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        const int height = scrollBarLane_->height();
        const QRect inset(scrollBarInset, this->height() - scrollBarInset - height,
                          width() - 2 * scrollBarInset, height);
        if (scrollBarLane_->geometry() != inset) {
            scrollBarLane_->setGeometry(inset);
        }
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

int SettingsCodeBlock::neededHeight() const {
    const int lines = std::max(1, document()->blockCount());
    // Room for the sideways scroll bar, so a long line never hides the last one.
    const int scrollBar = horizontalScrollBar()->sizeHint().height();
    const int text = lines * fontMetrics().lineSpacing() + 2 * padding + scrollBar;
    return std::max(minimumBlockHeight, text + 4);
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
