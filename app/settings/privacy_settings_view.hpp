#pragma once

#include "kit/app_model_interface.hpp"
#include "kit/confirmation_dialog.hpp"

#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QPushButton;

namespace corvane {

class SettingsNumberStepper;
class SettingsSectionBlock;

/// The "Privacy" settings tab: what the request history keeps and for how long, whether commands may
/// go to busy sessions, and clearing the history. Every change goes to the model at once; the page
/// edits a draft that the model's published settings replace whenever they change.
class PrivacySettingsView : public QWidget {
    Q_OBJECT
public:
    /// Which stored content waits for the sensitive-data confirmation.
    enum class StorageWarning { command, output };

    explicit PrivacySettingsView(AppModelInterface& model, QWidget* parent = nullptr);

    const PrivacyRetentionSettings& draft() const { return draft_; }
    std::optional<StorageWarning> warning() const { return warning_; }

    /// "1,000" in an English locale.
    static QString wholeNumberText(std::int64_t value, const QLocale& locale);

protected:
    void showEvent(QShowEvent* event) override;

private:
    using Field = bool PrivacyRetentionSettings::*;
    using NumberField = std::int64_t PrivacyRetentionSettings::*;

    /// A toggle for one setting. With a warning, turning it on first asks through that warning and the
    /// toggle stays off until it is confirmed.
    QCheckBox* addToggle(SettingsSectionBlock* section, const QString& label, Field field,
                         std::optional<StorageWarning> warning = std::nullopt);
    SettingsNumberStepper* addStepper(SettingsSectionBlock* section, const QString& title, NumberField field,
                                      std::int64_t minimum, std::int64_t maximum, std::int64_t step);
    void save();
    void showStorageWarning(StorageWarning warning);
    void confirmClear();
    void followModel();
    void redraw();
    QString valueText(NumberField field) const;

    AppModelInterface& model_;
    PrivacyRetentionSettings draft_;
    std::optional<StorageWarning> warning_;
    std::vector<std::pair<QCheckBox*, Field>> toggles_;
    std::vector<std::pair<SettingsNumberStepper*, NumberField>> steppers_;
    QCheckBox* storeCommandBody_ = nullptr;
    QCheckBox* storeOutputPreview_ = nullptr;
    SettingsNumberStepper* previewLimit_ = nullptr;
    QPushButton* clearButton_ = nullptr;
};

} // namespace corvane
