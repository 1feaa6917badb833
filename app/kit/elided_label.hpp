#pragma once

#include <QLabel>

namespace corvane {

/// A one-line plain-text label that gives up width before anything beside it does: a text wider than
/// the label is drawn cut with an ellipsis at its end, and the whole text, as plain text, is the
/// label's tooltip.
/// `text()` is always the whole text; a text that fits is drawn, and selected, as a label's is.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    /// Whether the text is drawn cut at the label's present width.
    bool isElided() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToolTip();
};

} // namespace corvane
