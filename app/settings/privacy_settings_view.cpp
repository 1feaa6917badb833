/*
 * Edits the privacy settings through a local draft of PrivacyRetentionSettings. Each toggle and
 * stepper is bound to one field of the draft through a member pointer, and the binding is kept in
 * toggles_ or steppers_. That lets redraw() copy the whole draft back into every control. Every
 * edit writes the draft and then save() hands all of it to the model. followModel() replaces the
 * draft from the model when the model signals a change and when the page is shown. The two
 * sensitive toggles go through a confirmation first, and warning_ holds which one is waiting.
 */
#include "settings/privacy_settings_view.hpp"

#include "kit/confirmation_dialog.hpp"
#include "kit/page_style.hpp"
#include "kit/symbol_icon.hpp"
#include "settings/settings_components.hpp"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

using Settings = PrivacyRetentionSettings;

} // namespace

PrivacySettingsView::PrivacySettingsView(AppModelInterface& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("privacySettings"));
    auto* page = new SettingsPage;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);

    auto* history = new SettingsSectionBlock(QStringLiteral("Local history"));
    addToggle(history, tr("Persist request metadata"), &Settings::persistentHistoryEnabled);
    addToggle(history, tr("Delete history when app exits"), &Settings::deleteOnAppExit);
    // Retention moves one day per press. The record count moves by 100 per press.
    addStepper(history, QStringLiteral("Retention"), &Settings::retentionDays, Settings::minimumRetentionDays,
               Settings::maximumRetentionDays, 1);
    addStepper(history, QStringLiteral("Maximum records"), &Settings::maximumRecordCount,
               Settings::minimumRecordCountBound, Settings::maximumRecordCountBound, 100);
    page->addWidget(history);
    page->addDivider();

    auto* sensitive = new SettingsSectionBlock(QStringLiteral("Sensitive content"));
    // Both sensitive toggles and the preview stepper are kept so redraw() can disable them while
    // persistent history is off.
    storeCommandBody_ = addToggle(sensitive, tr("Store command bodies"), &Settings::storeCommandBody,
                                  StorageWarning::command);
    storeOutputPreview_ = addToggle(sensitive, tr("Store output previews"), &Settings::storeOutputPreview,
                                    StorageWarning::output);
    sensitive->addWidget(new SettingsCaption(QStringLiteral(
        "Output previews are captured only for terminal_read_output requests; "
        "terminal_send_command records delivery, not results. Enabling applies to new requests "
        "only, while disabling removes previews already stored.")));
    previewLimit_ =
        addStepper(sensitive, QStringLiteral("Preview limit"), &Settings::outputPreviewMaxCharacters,
                   Settings::minimumOutputPreviewCharacters, Settings::maximumOutputPreviewCharacters, 100);
    sensitive->addWidget(
        new SettingsCaption(QStringLiteral("Commands and output may contain passwords, API keys, tokens, and "
                                           "private file contents. Automatic masking is not complete.")));
    page->addWidget(sensitive);
    page->addDivider();

    auto* delivery = new SettingsSectionBlock(QStringLiteral("Command delivery"));
    addToggle(delivery, tr("Send to busy sessions"), &Settings::allowBusySessionInput);
    delivery->addWidget(new SettingsCaption(
        QStringLiteral("Input may be delivered to foreground programs such as Claude Code instead of a shell "
                       "prompt.")));
    page->addWidget(delivery);
    page->addDivider();

    auto* maintenance = new SettingsSectionBlock(QStringLiteral("Maintenance"));
    clearButton_ = new QPushButton(symbolIcon("trash"), tr("Clear request history"));
    clearButton_->setObjectName(QStringLiteral("clearHistory"));
    makeDestructive(clearButton_);
    connect(clearButton_, &QPushButton::clicked, this, &PrivacySettingsView::confirmClear);
    auto* clearRow = new QHBoxLayout;
    clearRow->addWidget(clearButton_);
    clearRow->addStretch(1);
    maintenance->addLayout(clearRow);
    page->addWidget(maintenance);

    // The controls were built from the draft as it was before any model read. followModel() here
    // loads the model's settings into the draft and redraws every control from them. It must run
    // after all controls exist, because redraw() dereferences storeCommandBody_,
    // storeOutputPreview_ and previewLimit_.
    connect(&model_, &AppModelInterface::settingsChanged, this, &PrivacySettingsView::followModel);
    followModel();
}

// The object name is "toggle:" plus the label. clicked fires only on user action, not on
// setChecked, so redraw() never triggers a save.
QCheckBox* PrivacySettingsView::addToggle(SettingsSectionBlock* section, const QString& label, Field field,
                                          std::optional<StorageWarning> warning) {
    auto* toggle = new QCheckBox(label);
    toggle->setObjectName(QStringLiteral("toggle:") + label);
    connect(toggle, &QCheckBox::clicked, this, [this, field, warning](bool checked) {
        // The checkbox has already ticked itself. redraw() puts it back to the draft's false until
        // the confirmation callback sets the field.
        if (checked && warning) {
            // Stays off until the alert is confirmed.
            redraw();
            showStorageWarning(*warning);
            return;
        }
        draft_.*field = checked;
        save();
    });
    section->addWidget(toggle);
    toggles_.emplace_back(toggle, field);
    return toggle;
}

// The stepper starts from the draft's current value and its text. After each press, save() runs
// redraw(), which sends the new text back, for example "31 days".
SettingsNumberStepper* PrivacySettingsView::addStepper(SettingsSectionBlock* section, const QString& title,
                                                       NumberField field, std::int64_t minimum,
                                                       std::int64_t maximum, std::int64_t step) {
    auto* stepper = new SettingsNumberStepper(title, valueText(field), draft_.*field, minimum, maximum, step,
                                              [this, field](std::int64_t value) {
                                                  draft_.*field = value;
                                                  save();
                                              });
    section->addWidget(stepper);
    steppers_.emplace_back(stepper, field);
    return stepper;
}

void PrivacySettingsView::save() {
    // The controls show the new draft before the model sees it. If the model then publishes
    // settingsChanged, followModel() replaces the draft with what it stored.
    redraw();
    model_.saveSettingsFromUI(draft_);
}

void PrivacySettingsView::showStorageWarning(StorageWarning warning) {
    warning_ = warning;
    openConfirmation(this, {tr("Sensitive data warning"),
                tr("This content stays local but may contain secrets. Continue?"), tr("Enable")},
               QStringLiteral("sensitiveDataWarning"), [this](bool confirmed) {
                   // Taking and clearing warning_ makes a callback without a pending warning do
                   // nothing. A declined warning leaves the draft, and so the toggle, off.
                   const std::optional<StorageWarning> waiting = std::exchange(warning_, std::nullopt);
                   if (!confirmed || !waiting) {
                       return;
                   }
                   if (*waiting == StorageWarning::command) {
                       draft_.storeCommandBody = true;
                   } else {
                       draft_.storeOutputPreview = true;
                   }
                   save();
               });
}

// History is cleared only after the user confirms, and the page itself changes nothing.
void PrivacySettingsView::confirmClear() {
    openConfirmation(this, {tr("Delete Corvane history?"), tr("Terminal scrollback and shell history are not changed."),
                tr("Delete History")},
               QStringLiteral("confirmClear"), [this](bool confirmed) {
                   if (confirmed) {
                       model_.clearHistory();
                   }
               });
}

void PrivacySettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The draft is reread each time the tab is shown, in addition to the settingsChanged
    // connection.
    followModel();
}

void PrivacySettingsView::followModel() {
    // Edits in the draft are discarded here. Every edit is saved at once, so none are held back.
    draft_ = model_.settings();
    redraw();
}

void PrivacySettingsView::redraw() {
    for (const auto& [toggle, field] : toggles_) {
        // setChecked and showValue, which blocks the stepper's signals, write no settings, so
        // redrawing never loops back into save().
        toggle->setChecked(draft_.*field);
    }
    for (const auto& [stepper, field] : steppers_) {
        stepper->showValue(draft_.*field, valueText(field));
    }
    // With persistent history off, the sensitive controls keep showing their values but cannot be
    // changed.
    const bool sensitiveAllowed = draft_.persistentHistoryEnabled;
    storeCommandBody_->setEnabled(sensitiveAllowed);
    storeOutputPreview_->setEnabled(sensitiveAllowed);
    previewLimit_->setEnabled(sensitiveAllowed);
}

QString PrivacySettingsView::valueText(NumberField field) const {
    const std::int64_t value = draft_.*field;
    // Retention is identified by its member pointer. Its number is not localised: 30 gives "30
    // days", while other fields go through the locale, so 1000 gives "1,000" in English.
    if (field == &Settings::retentionDays) {
        return QString::number(value) + QStringLiteral(" days");
    }
    return wholeNumberText(value, QLocale());
}

QString PrivacySettingsView::wholeNumberText(std::int64_t value, const QLocale& locale) {
    // The value is cast to qlonglong because QLocale::toString has an overload for that type.
    return locale.toString(static_cast<qlonglong>(value));
}

} // namespace corvane
