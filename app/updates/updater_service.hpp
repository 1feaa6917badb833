#pragma once

#include "updates/updater_controller.hpp"

#include <QObject>
#include <QUrl>
#include <memory>

namespace corvane {

/// The application's one hook into its updater. It holds no controller until the program starts
/// one, so a test that never does reaches no network.
class UpdaterService : public QObject {
    Q_OBJECT
public:
    /// The single instance, created on first access.
    static UpdaterService& shared();

    /// The updater controller; null until `startUpdater` ran.
    UpdaterController* controller() const { return controller_.get(); }

    /// Creates the updater controller over the feed at `feedUrl` and starts its schedule; the
    /// program's main does this once at launch. Later calls change nothing.
    void startUpdater(const QUrl& feedUrl);

private:
    UpdaterService() = default;

    std::unique_ptr<QSettings> defaults_;
    std::unique_ptr<UpdaterController> controller_;
};

} // namespace corvane
