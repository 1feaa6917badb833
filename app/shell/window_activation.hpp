#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>

class QLocalServer;

namespace corvane {

/// How a second launch asks the running application to show its main window: a Unix socket in the
/// private per-user folder that also holds the control socket and the instance lock. The request is
/// one line, "show"; nothing comes back.
class WindowActivation : public QObject {
    Q_OBJECT
public:
    static constexpr const char* socketFileName = "activate.sock";

    /// Listens at `socketPath`, replacing a socket a crashed copy left there; only the holder of the
    /// instance lock may call this. `listening()` says whether it worked.
    explicit WindowActivation(const std::filesystem::path& socketPath, QObject* parent = nullptr);
    ~WindowActivation() override;

    bool listening() const;

    /// Sends the request, trying again for up to `patience` while the running copy is still starting
    /// and does not listen yet. True once the request was written.
    static bool requestShow(const std::filesystem::path& socketPath,
                            std::chrono::milliseconds patience = std::chrono::seconds(5));

signals:
    /// A second launch asked for the main window.
    void showRequested();

private:
    QLocalServer* server_ = nullptr;
};

} // namespace corvane
