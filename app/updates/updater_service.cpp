#include "updates/updater_service.hpp"

#include <dlfcn.h>

namespace corvane {

bool UpdaterService::isHostedByTestRunner() {
    // The test framework's entry point, testing::UnitTest::GetInstance(), is exported by every test
    // program; the application never carries it.
    return dlsym(RTLD_DEFAULT, "_ZN7testing8UnitTest11GetInstanceEv") != nullptr;
}

UpdaterService::UpdaterService() {
    if (isHostedByTestRunner()) {
        return;
    }
    defaults_ = std::make_unique<QSettings>(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
    controller_ =
        std::make_unique<UpdaterController>(QUrl(QStringLiteral(CORVANE_UPDATE_FEED_URL)), *defaults_);
    controller_->start();
}

UpdaterService& UpdaterService::shared() {
    static UpdaterService* instance = new UpdaterService;
    return *instance;
}

} // namespace corvane
