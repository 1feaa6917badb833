/*
 * Tests PrivacySettingsView against the PagesTest fixture's model. Its savedSettings,
 * clearHistoryCount and publishSettings let tests see what the page saved or deleted and feed the
 * page new settings. Controls are found by object names built from their labels, such as "toggle:"
 * or "stepper:" followed by the label. The tests cover the confirmation dialogs before sensitive
 * storage is turned on or history is deleted, how a saved draft returns normalized through the
 * model, and how number texts are formatted under a fixed US English locale.
 */
#include "qt_support/page_fixture.hpp"
#include "qt_support/shown_widgets.hpp"
#include "settings/privacy_settings_view.hpp"
#include "settings/settings_components.hpp"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace corvane {

using testing::namedChild;
using testing::shownMessageBox;

namespace {

class PrivacySettingsViewTest : public testing::PagesTest {
protected:
    // Fixes the default locale to US English so grouped numbers use commas as the expected texts
    // assume; TearDown puts the system locale back so later tests are not affected.
    void SetUp() override {
        PagesTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Settings with persistent history on; the sensitive store toggles are enabled only in that
    // state, so most tests start from it.
    static PrivacyRetentionSettings persistent() {
        PrivacyRetentionSettings settings;
        settings.persistentHistoryEnabled = true;
        return settings;
    }

    /// Clicks the button of the open dialog whose object name is given (or its Cancel button).
    static void answer(PrivacySettingsView& page, const QString& button) {
        // An empty name picks the dialog's standard Cancel button; processEvents lets the dialog's
        // answer reach the page before the test checks state.
        QMessageBox* dialog = shownMessageBox(page);
        ASSERT_NE(dialog, nullptr);
        QAbstractButton* chosen =
            button.isEmpty() ? dialog->button(QMessageBox::Cancel) : dialog->findChild<QPushButton*>(button);
        ASSERT_NE(chosen, nullptr);
        chosen->click();
        QCoreApplication::processEvents();
    }
};

TEST_F(PrivacySettingsViewTest, StoreTogglesAskBeforeTurningOnAndTurnOffAtOnce) {
    // Member pointers let one loop run the same checks for each sensitive toggle and build the
    // expected settings with only that field set.
    const std::pair<QString, bool PrivacyRetentionSettings::*> toggles[] = {
        {QStringLiteral("Store command bodies"), &PrivacyRetentionSettings::storeCommandBody},
        {QStringLiteral("Store output previews"), &PrivacyRetentionSettings::storeOutputPreview},
    };
    for (const auto& [label, field] : toggles) {
        // Clearing the saves and republishing persistent settings gives each toggle a fresh start.
        model.savedSettings.clear();
        model.publishSettings(persistent());
        PrivacySettingsView page(model);
        QCheckBox* toggle = namedChild<QCheckBox>(page, QStringLiteral("toggle:") + label);
        ASSERT_NE(toggle, nullptr) << label.toStdString();
        ASSERT_TRUE(toggle->isEnabled());

        // Cancel: the box stays off and nothing is saved.
        toggle->click();
        EXPECT_FALSE(toggle->isChecked()) << label.toStdString();
        EXPECT_TRUE(page.warning().has_value());
        ASSERT_NE(shownMessageBox(page), nullptr);
        EXPECT_EQ(shownMessageBox(page)->text(), QStringLiteral("Sensitive data warning"));
        EXPECT_EQ(shownMessageBox(page)->informativeText(),
                  QStringLiteral("This content stays local but may contain secrets. Continue?"));
        EXPECT_EQ(shownMessageBox(page)->findChild<QPushButton*>(QStringLiteral("confirm"))->text(),
                  QStringLiteral("Enable"));
        answer(page, {});
        EXPECT_FALSE(page.warning().has_value());
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_TRUE(model.savedSettings.empty()) << label.toStdString();

        // Enable: turned on and saved with everything else as it was.
        toggle->click();
        answer(page, QStringLiteral("confirm"));
        EXPECT_FALSE(page.warning().has_value());
        EXPECT_TRUE(toggle->isChecked()) << label.toStdString();
        ASSERT_EQ(model.savedSettings.size(), 1u);
        PrivacyRetentionSettings wanted = persistent();
        wanted.*field = true;
        EXPECT_EQ(model.savedSettings.back(), wanted);

        // Off: saved at once, no alert.
        toggle->click();
        EXPECT_EQ(shownMessageBox(page), nullptr);
        EXPECT_FALSE(toggle->isChecked());
        ASSERT_EQ(model.savedSettings.size(), 2u);
        EXPECT_EQ(model.savedSettings.back(), persistent());
    }
}

TEST_F(PrivacySettingsViewTest, TurningPersistenceOffComesBackNormalizedAndDisablesTheSensitiveControls) {
    PrivacyRetentionSettings stored = persistent();
    stored.storeCommandBody = true;
    stored.storeOutputPreview = true;
    model.publishSettings(stored);
    PrivacySettingsView page(model);
    QCheckBox* commands = namedChild<QCheckBox>(page, QStringLiteral("toggle:Store command bodies"));
    QCheckBox* previews = namedChild<QCheckBox>(page, QStringLiteral("toggle:Store output previews"));
    ASSERT_TRUE(commands->isChecked());
    ASSERT_TRUE(previews->isChecked());

    // Turning persistence off saves the draft with the sensitive fields still set; the checks that
    // follow show the model's normalized settings clearing and disabling the dependent controls,
    // while the retention and record controls stay usable.
    namedChild<QCheckBox>(page, QStringLiteral("toggle:Persist request metadata"))->click();

    ASSERT_EQ(model.savedSettings.size(), 1u);
    EXPECT_FALSE(model.savedSettings.back().persistentHistoryEnabled);
    EXPECT_TRUE(model.savedSettings.back().storeCommandBody) << "the page hands over the draft as it is";
    EXPECT_FALSE(commands->isChecked()) << "the model's normalized settings come back";
    EXPECT_FALSE(previews->isChecked());
    EXPECT_FALSE(commands->isEnabled());
    EXPECT_FALSE(previews->isEnabled());
    EXPECT_FALSE(
        namedChild<SettingsNumberStepper>(page, QStringLiteral("stepper:Preview limit"))->isEnabled());
    for (const char* stillEnabled :
         {"Persist request metadata", "Delete history when app exits", "Send to busy sessions"}) {
        EXPECT_TRUE(namedChild<QCheckBox>(page, QStringLiteral("toggle:") + QString::fromLatin1(stillEnabled))
                        ->isEnabled())
            << stillEnabled;
    }
    EXPECT_TRUE(namedChild<SettingsNumberStepper>(page, QStringLiteral("stepper:Retention"))->isEnabled());
    EXPECT_TRUE(
        namedChild<SettingsNumberStepper>(page, QStringLiteral("stepper:Maximum records"))->isEnabled());
}

TEST_F(PrivacySettingsViewTest, SettingBindingsSaveTheWholeDraft) {
    PrivacyRetentionSettings stored;
    stored.sessionPolicy = SessionPolicy::selective;
    stored.maskSensitivePatterns = false;
    model.publishSettings(stored);
    PrivacySettingsView page(model);

    // Each control change saves the whole draft at once, so two changes give two saves, and the
    // second save still carries the first change; one step down from these settings must give 900
    // records.
    namedChild<QCheckBox>(page, QStringLiteral("toggle:Send to busy sessions"))->click();
    namedChild<StepperControl>(
        namedChild<SettingsNumberStepper>(page, QStringLiteral("stepper:Maximum records")),
        QStringLiteral("stepperControl"))
        ->stepBy(-1);

    ASSERT_EQ(model.savedSettings.size(), 2u);
    PrivacyRetentionSettings wanted = stored;
    wanted.allowBusySessionInput = true;
    EXPECT_EQ(model.savedSettings[0], wanted) << "fields without a control pass through unchanged";
    wanted.maximumRecordCount = 900;
    EXPECT_EQ(model.savedSettings[1], wanted);
    EXPECT_EQ(namedChild<SettingsNumberStepper>(page, QStringLiteral("stepper:Maximum records"))->valueText(),
              QStringLiteral("900"));
}

TEST_F(PrivacySettingsViewTest, StepperTextsFollowTheSettings) {
    struct Case {
        std::int64_t days, records, preview;
        const char* retentionText;
        const char* recordsText;
        const char* previewText;
    };
    // Retention text is the number followed by "days", with no singular form for one; record and
    // preview counts get locale grouping, and zero and the largest values are covered too.
    const Case cases[] = {
        {7, 1000, 2000, "7 days", "1,000", "2,000"},
        {1, 1, 0, "1 days", "1", "0"},
        {365, 10000, 10000, "365 days", "10,000", "10,000"},
    };
    PrivacySettingsView page(model);
    for (const Case& c : cases) {
        PrivacyRetentionSettings settings = persistent();
        settings.retentionDays = c.days;
        settings.maximumRecordCount = c.records;
        settings.outputPreviewMaxCharacters = c.preview;
        model.publishSettings(settings);
        EXPECT_EQ(namedChild<SettingsNumberStepper>(page, QStringLiteral("stepper:Retention"))->valueText(),
                  QString::fromUtf8(c.retentionText));
        EXPECT_EQ(
            namedChild<SettingsNumberStepper>(page, QStringLiteral("stepper:Maximum records"))->valueText(),
            QString::fromUtf8(c.recordsText));
        EXPECT_EQ(
            namedChild<SettingsNumberStepper>(page, QStringLiteral("stepper:Preview limit"))->valueText(),
            QString::fromUtf8(c.previewText));
        // The stepper control's numeric value must match the setting as well as its text.
        EXPECT_EQ(namedChild<StepperControl>(
                      namedChild<SettingsNumberStepper>(page, QStringLiteral("stepper:Maximum records")),
                      QStringLiteral("stepperControl"))
                      ->value(),
                  c.records);
    }
    // wholeNumberText takes its locale as an argument, so under German rules 1000 is grouped with
    // a period whatever the default locale is.
    EXPECT_EQ(PrivacySettingsView::wholeNumberText(1000, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("1.000"));
}

TEST_F(PrivacySettingsViewTest, ClearingTheHistoryWaitsForItsOwnConfirmation) {
    PrivacySettingsView page(model);
    // Clicking only opens the confirmation; nothing is deleted until confirm is clicked, so
    // cancelling leaves the count at zero.
    namedChild<QPushButton>(page, QStringLiteral("clearHistory"))->click();
    ASSERT_NE(shownMessageBox(page), nullptr);
    EXPECT_EQ(shownMessageBox(page)->text(), QStringLiteral("Delete Corvane history?"));
    EXPECT_EQ(shownMessageBox(page)->informativeText(),
              QStringLiteral("Terminal scrollback and shell history are not changed."));
    EXPECT_EQ(shownMessageBox(page)->findChild<QPushButton*>(QStringLiteral("confirm"))->text(),
              QStringLiteral("Delete History"));
    EXPECT_EQ(model.clearHistoryCount, 0);
    answer(page, {});
    EXPECT_EQ(model.clearHistoryCount, 0);

    namedChild<QPushButton>(page, QStringLiteral("clearHistory"))->click();
    // Confirming calls the model's clear exactly once and closes the dialog.
    answer(page, QStringLiteral("confirm"));
    EXPECT_EQ(model.clearHistoryCount, 1);
    EXPECT_EQ(shownMessageBox(page), nullptr);
}

} // namespace
} // namespace corvane
