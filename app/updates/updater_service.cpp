/*
 * Holds the application's one updater: shared creates the instance once and never frees it, and
 * only the first startUpdater call builds the settings store and controller.
 */
#include "updates/updater_service.hpp"

namespace corvane {

void UpdaterService::startUpdater(const QUrl& feedUrl) {
    if (controller_) {
        return;
    }
    defaults_ = std::make_unique<QSettings>(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
    controller_ = std::make_unique<UpdaterController>(feedUrl, *defaults_);
    controller_->start();
}

UpdaterService& UpdaterService::shared() {
    static UpdaterService* instance = new UpdaterService;
    return *instance;
}

} // namespace corvane
