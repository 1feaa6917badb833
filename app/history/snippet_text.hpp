#pragma once

#include <QString>
#include <QTextLayout>
#include <QWidget>
#include <memory>

namespace corvane {

/// The text of a command or output box: wrapped at word boundaries (and inside a word wider than
/// the box), cut after its fourth line. What is shown can be selected with the mouse and copied.
class SnippetText : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumLines = 4;

    explicit SnippetText(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    /// The part of the text that the shown lines hold.
    QString shownText() const;
    /// How many lines are shown at the current width.
    int lineCount() const;

    QString selectedText() const;
    void selectAll();

    /// The lines the text takes in this font at this width, at most `maximumLines`; at least one.
    static int lineCount(const QString& text, const QFont& font, int width);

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
    int positionAt(const QPoint& point) const;
    void select(int anchor, int cursor);
    void copySelection() const;

    QString text_;
    mutable std::unique_ptr<QTextLayout> layout_;
    mutable int laidOutWidth_ = -1;
    mutable int shownLength_ = 0;
    mutable int shownLines_ = 1;
    int anchor_ = 0;
    int cursor_ = 0;
    bool dragging_ = false;
};

} // namespace corvane
