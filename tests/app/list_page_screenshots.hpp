#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace corvane {

/// Lets the window settle and writes its picture to the file; false when it could not be written.
using SaveScreenshot = std::function<bool(QWidget& window, const QString& file)>;

/// Pictures of the Sessions and History pages, empty and with sample sessions and requests, into the
/// folder; false when one could not be written.
bool takeListPageScreenshots(const QString& output, const SaveScreenshot& save);

} // namespace corvane
