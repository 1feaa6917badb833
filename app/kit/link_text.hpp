#pragma once

#include <QLabel>

namespace corvane {

/// Rich text whose links open in the desktop's browser, from the mouse or the keyboard: Tab reaches
/// each link in turn, Enter opens the one reached. It shows the focus frame while the keyboard is on
/// it, and the reached link as selected.
class LinkText : public QLabel {
    Q_OBJECT
public:
    explicit LinkText(const QString& html = {}, QWidget* parent = nullptr);

protected:
    /// Reached by Tab, the first link is the one reached (by Shift+Tab, the last).
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
