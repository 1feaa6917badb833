#pragma once

#include <QString>

namespace corvane {

/// Pictures of the Sessions and History pages, empty and with sample sessions and requests, into the
/// folder; false when one could not be written.
bool takeListPageScreenshots(const QString& output);

} // namespace corvane
