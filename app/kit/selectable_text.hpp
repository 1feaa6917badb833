#pragma once

#include <QLabel>

namespace corvane {

/// Plain text a user selects and copies, with the mouse or the keyboard (Tab reaches it, Ctrl+A
/// selects all of it); it shows the focus frame while the keyboard is on it.
class SelectableText : public QLabel {
    Q_OBJECT
public:
    explicit SelectableText(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
