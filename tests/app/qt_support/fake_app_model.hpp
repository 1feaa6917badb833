#pragma once

#include "shell/app_model_interface.hpp"

namespace corvane {

/// An application model whose published values the test sets; it counts the actions the pages start.
class FakeAppModel : public AppModelInterface {
    Q_OBJECT
public:
    int refreshCount = 0;
    int pauseOrResumeCount = 0;

    void refreshAll(Completion done = {}) override {
        ++refreshCount;
        if (done) {
            done();
        }
    }
    void pauseOrResume(Completion done = {}) override {
        ++pauseOrResumeCount;
        if (done) {
            done();
        }
    }

    using AppModelInterface::publishRecords;
    using AppModelInterface::publishSessions;
    using AppModelInterface::publishSettings;
    using AppModelInterface::publishStatus;
};

} // namespace corvane
