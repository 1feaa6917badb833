#pragma once

#include <QWidget>

namespace corvane {

/// A section's page before its content exists: only the section's title.
class EmptySectionPage : public QWidget {
    Q_OBJECT
public:
    explicit EmptySectionPage(const QString& title, QWidget* parent = nullptr);
};

} // namespace corvane
