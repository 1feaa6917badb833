#pragma once

#include "help/help_language.hpp"

#include <QString>
#include <functional>

namespace corvane {

/// Every explanatory text of the Help page in one language.
struct HelpCopy {
    /// The texts for that language.
    static HelpCopy forLanguage(HelpLanguage language);

    QString languageLabel;
    QString installationTitle;
    QString installationText;
    QString copyInstallPath;
    QString permissionsTitle;
    QString permissionsInstruction;
    QString permissionsRecovery;
    QString registrationTitle;
    QString registrationInstruction;
    QString copyMCPConfiguration;
    QString openClawJSONInstruction;
    QString copyOpenClawJSON;
    QString openClawCLIInstruction;
    QString copyOpenClawCLI;
    QString copyHelperPath;
    QString noNetworkText;
    QString statusTitle;
    QString statusInstruction;
    QString statusNote;
    QString createSessionTitle;
    QString createSessionInstruction;
    QString createSessionNote;
    QString sendCommandTitle;
    QString sendCommandInstruction;
    QString sendCommandNote;
    QString specialKeyTitle;
    QString specialKeyInstruction;
    QString specialKeyNote;
    QString readOutputTitle;
    QString readOutputInstruction;
    QString readOutputNote;
    QString focusSessionTitle;
    QString focusSessionInstruction;
    QString focusSessionNote;
    QString existingSessionTitle;
    QString existingSessionNote;
    /// The tooltip of a tool's call example, from the tool's name.
    std::function<QString(const QString& tool)> toolCallCopyHelp;
};

} // namespace corvane
