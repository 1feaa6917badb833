#pragma once

// The building blocks every settings page shares, so the pages have one look. They keep no state of
// their own: each shows what its caller passes; the stepper writes only through the function it is
// given and the copy button only to the clipboard. Every text is shown verbatim, as plain text.

#include <QLabel>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <cstdint>
#include <functional>

class QVBoxLayout;

namespace corvane {

/// The monospaced font that code and paths are set in, a little smaller than the body text.
QFont codeFont(const QFont& body);

/// A page that scrolls vertically: one leading-aligned column, 24 px between its children, at most
/// 760 px wide, starting at the page's left edge (under its tab bar's) and 20 px from the top and
/// bottom, kept at the top-left corner. The column leaves room for the scroll bar on the right
/// whether or not the page scrolls, so that pages of one tab view have one column.
class SettingsPage : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int maximumColumnWidth = 760;
    static constexpr int verticalInset = 20;
    /// Between the column and the scroll bar's lane.
    static constexpr int scrollBarGap = 12;

    explicit SettingsPage(QWidget* parent = nullptr);

    /// The column's width on a page `pageWidth` pixels wide.
    int columnWidth(int pageWidth) const;

    void addWidget(QWidget* widget);
    /// A horizontal line between two sections.
    void addDivider();


protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* column_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

/// A titled section: the title in the headline style, then its content 12 px below it, 10 px between
/// the content's children.
class SettingsSectionBlock : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSectionBlock(const QString& title, QWidget* parent = nullptr);

    void addWidget(QWidget* widget);
    void addLayout(QLayout* layout);

    QString title() const;

private:
    QLabel* title_ = nullptr;
    QVBoxLayout* content_ = nullptr;
};

/// An explanatory paragraph in the secondary text colour, wrapping onto as many lines as it needs.
class SettingsCaption : public QLabel {
    Q_OBJECT
public:
    explicit SettingsCaption(const QString& text, QWidget* parent = nullptr);
};

/// A stepper that shows its caller's text for the value in its own field, with the arrows beside it.
/// The field is not typed in: the arrows, the Up and Down keys and, while it has the focus, the wheel
/// move the value by the single step and stop at the bounds.
class StepperControl : public QSpinBox {
    Q_OBJECT
public:
    /// The narrowest the field's text area gets, so the control keeps its size as the text changes.
    static constexpr int minimumTextWidth = 96;

    explicit StepperControl(QWidget* parent = nullptr);

    /// Shows `text` for the current value.
    void setValueText(const QString& text);
    QString valueText() const { return valueText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QString textFromValue(int value) const override;
    /// The field holds the caller's text, never a number to read back: what it shows is the value.
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& position) const override;
    /// The wheel scrolls the page unless the control has the focus: scrolling past a setting must not
    /// change it.
    void wheelEvent(QWheelEvent* event) override;

private:
    QString valueText_;
};

/// A labelled integer setting: the title, then, at the trailing edge, a stepper limited to the range
/// whose field shows the caller's value text (in monospaced digits, right-aligned, at least 96 px
/// wide). A press hands the new value to `write`; the caller formats the value text and passes it
/// back with `showValue()`.
class SettingsNumberStepper : public QWidget {
    Q_OBJECT
public:
    using Write = std::function<void(std::int64_t)>;

    SettingsNumberStepper(const QString& title, const QString& valueText, std::int64_t value,
                          std::int64_t minimum, std::int64_t maximum, std::int64_t step, Write write,
                          QWidget* parent = nullptr);

    /// Shows a new bound value and its text; writes nothing.
    void showValue(std::int64_t value, const QString& valueText);

    QString title() const;
    QString valueText() const;

private:
    QLabel* title_ = nullptr;
    StepperControl* control_ = nullptr;
    Write write_;
};

/// Text shown as code: monospaced, selectable, never wrapped (long lines scroll sideways), 12 px of
/// padding on every side (also at the end of a line scrolled to its end), in a faint box with rounded
/// corners that holds its scroll bar, at least 118 px high and as high as its lines.
class SettingsCodeBlock : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int minimumBlockHeight = 118;
    static constexpr int padding = 12;
    static constexpr int cornerRadius = 6;
    /// The scroll bar's distance from the box's sides and bottom: as far as the corners are round.
    static constexpr int scrollBarInset = cornerRadius;

    explicit SettingsCodeBlock(const QString& value, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// The box's rounded outline, in the block's coordinates.
    QPainterPath outline() const;

protected:
    /// Draws the box (and the focus frame) under the text and the scroll bar.
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The strip the scroll area keeps its sideways scroll bar in.
    QWidget* scrollBarLane_ = nullptr;
    int neededHeight() const;
};

/// A button that replaces the clipboard's contents with one plain-text string. Nothing confirms it.
class SettingsCopyButton : public QPushButton {
    Q_OBJECT
public:
    SettingsCopyButton(const QString& title, QString value, QWidget* parent = nullptr);

    const QString& value() const { return value_; }

private:
    QString value_;
};

} // namespace corvane
