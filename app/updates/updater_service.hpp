#pragma once

#include "updates/updater_controller.hpp"

#include <QObject>
#include <memory>

namespace corvane {

/// The application's one hook into its updater. Inside a test runner it holds no controller, so no
/// test ever reaches the network.
class UpdaterService : public QObject {
    Q_OBJECT
public:
    /// The single instance, created on first access.
    static UpdaterService& shared();

    /// The updater controller; null inside a test runner.
    UpdaterController* controller() const { return controller_.get(); }

    /// True when the process is hosted by the unit-test framework.
    static bool isHostedByTestRunner();

private:
    UpdaterService();

    std::unique_ptr<QSettings> defaults_;
    std::unique_ptr<UpdaterController> controller_;
};

} // namespace corvane
