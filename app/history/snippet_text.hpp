#pragma once

#include <QString>
#include <QTextLayout>
#include <QWidget>
#include <compare>
#include <memory>

namespace corvane {

/// The text of a command or output box: wrapped at word boundaries (and inside a word wider than
/// the box), cut after its fourth line, where an ellipsis marks a cut. Each line is as tall as its
/// characters need, also those drawn from a fallback font (CJK, emoji). What is shown can be selected
/// with the mouse and copied; a selection that runs to the end of a cut box copies the whole text.
class SnippetText : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumLines = 4;

    explicit SnippetText(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }

    QString selectedText() const;
    void selectAll();

    /// What the text takes in this font at this width.
    struct Extent {
        /// Shown lines, at most `maximumLines`; at least one.
        int lines = 1;
        /// The height of the shown lines in pixels.
        int height = 0;
        bool operator==(const Extent&) const = default;
        auto operator<=>(const Extent&) const = default;
    };
    static Extent extent(const QString& text, const QFont& font, int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// The layout of the shown lines at the current width, made when first needed.
    const QTextLayout& layout() const;
    /// The part of the text that the shown lines hold.
    QString shownText() const;
    int positionAt(const QPoint& point) const;
    void select(int anchor, int cursor);
    void copySelection() const;

    QString text_;
    mutable std::unique_ptr<QTextLayout> layout_;
    mutable int laidOutWidth_ = -1;
    mutable int shownLength_ = 0;
    mutable bool cut_ = false;
    int anchor_ = 0;
    int cursor_ = 0;
    bool dragging_ = false;
};

} // namespace corvane
