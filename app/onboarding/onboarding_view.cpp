/*
 * Builds the first-run introduction as a fixed-size page with four stacked steps, a Back button
 * and a primary button. All state lives in the embedded view model: buttons and shortcuts call
 * next(), back() or the primary action, and the model's stepChanged signal drives showStep. The
 * policy radio buttons and the model's policy are kept in step both ways. On the last step the
 * primary action hands the chosen policy to the completion callback instead of advancing.
 */
#include "onboarding/onboarding_view.hpp"

#include "kit/page_style.hpp"
#include "kit/symbol_icon.hpp"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int contentWidth = 520;
constexpr int contentHeight = 320;

// The larger text style used for every text of a step.
QFont title3Font(const QFont& base) {
    QFont font = base;
    // Scales the base size by 1.25, so a 12 pt font becomes 15 pt.
    font.setPointSizeF(base.pointSizeF() * 1.25);
    return font;
}

QLabel* bodyText(const QString& text) {
    auto* label = new QLabel(keepHyphenatedWordsWhole(text));
    // Wrapping with top alignment lets long text flow down inside the fixed-width page.
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("onboardingBody"));
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

} // namespace

OnboardingView::OnboardingView(Completion complete, QWidget* parent)
    : QWidget(parent), complete_(std::move(complete)) {
    setObjectName(QStringLiteral("onboarding"));
    // The view has a fixed size, so every step's content must fit in 520 by 320 pixels less the
    // 28-pixel margins.
    setFixedSize(contentWidth, contentHeight);
    // Set on the view, so every child widget inherits the larger font unless it sets its own.
    setFont(title3Font(font()));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(18);
    layout->setContentsMargins(28, 28, 28, 28);

    auto* picker = new QGroupBox(tr("Default policy"));
    picker->setObjectName(QStringLiteral("policyPicker"));
    auto* pickerLayout = new QVBoxLayout(picker);
    safeOption_ = new QRadioButton(tr("Safe: managed sessions only"));
    safeOption_->setObjectName(QStringLiteral("policySafe"));
    selectiveOption_ = new QRadioButton(tr("Selective: existing sessions start read-only"));
    selectiveOption_->setObjectName(QStringLiteral("policySelective"));
    // The group is parented to the picker, so it is deleted with it, and it keeps the two options
    // mutually exclusive.
    auto* group = new QButtonGroup(picker);
    group->addButton(safeOption_);
    group->addButton(selectiveOption_);
    pickerLayout->addWidget(safeOption_);
    pickerLayout->addWidget(selectiveOption_);
    // Checked before the toggled connections exist, so this matches the model's default of safe
    // without calling setPolicy.
    safeOption_->setChecked(true);
    // Only the button being turned on reports, so each switch sets the policy once rather than
    // twice.
    connect(safeOption_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            viewModel_.setPolicy(SessionPolicy::safe);
        }
    });
    connect(selectiveOption_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            viewModel_.setPolicy(SessionPolicy::selective);
        }
    });
    // Mirrors a policy set from outside; re-checking the already checked button emits nothing, and
    // setPolicy emits only on a change, so the two never loop.
    connect(&viewModel_, &OnboardingViewModel::policyChanged, this, [this] {
        (viewModel_.policy() == SessionPolicy::selective ? selectiveOption_ : safeOption_)->setChecked(true);
    });

    // Pages are added in the order of the Step values, because showStep uses the step's integer
    // value as the page index.
    steps_ = new QStackedWidget;
    steps_->addWidget(
        makeStep(tr("Corvane Bridge"), "terminal",
                 bodyText(tr("Commands run in Apple's Terminal.app. This app does not create a PTY, "
                             "render a terminal, or inspect shell internals."))));
    steps_->addWidget(
        makeStep(tr("Terminal automation"), "lock.shield",
                 bodyText(tr("macOS permission is used only to read official Terminal scripting "
                             "properties and deliver commands to explicitly identified sessions."))));
    // The policy step's body is the radio picker itself rather than text.
    steps_->addWidget(makeStep(tr("Session policy"), "checkmark.shield", picker));
    steps_->addWidget(
        makeStep(tr("Local MCP connection"), "link",
                 bodyText(tr("Configure your MCP client to launch the bundled corvane-relay helper "
                             "over stdio. No network port is opened."))));
    layout->addWidget(steps_, 1);

    auto* buttons = new QHBoxLayout;
    backButton_ = new QPushButton(tr("Back"));
    backButton_->setObjectName(QStringLiteral("backButton"));
    primaryButton_ = new QPushButton;
    primaryButton_->setObjectName(QStringLiteral("primaryButton"));
    primaryButton_->setDefault(true);
    buttons->addWidget(backButton_);
    buttons->addStretch(1);
    buttons->addWidget(primaryButton_);
    layout->addLayout(buttons);

    connect(backButton_, &QPushButton::clicked, this, [this] { viewModel_.back(); });
    connect(primaryButton_, &QPushButton::clicked, this, &OnboardingView::primaryAction);
    // Return and Enter run the primary action while focus is anywhere inside this view, just like
    // clicking the primary button.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &OnboardingView::primaryAction);
    }
    // Called once directly so the buttons are set for the first step before any change is
    // signalled.
    connect(&viewModel_, &OnboardingViewModel::stepChanged, this, &OnboardingView::showStep);
    showStep();
}

QWidget* OnboardingView::makeStep(const QString& title, const char* symbol, QWidget* body) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel;
    // The symbol is drawn as a 24-pixel square pixmap; an unknown symbol name gives an empty icon.
    icon->setPixmap(symbolIcon(symbol).pixmap(24, 24));
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("onboardingTitle"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    heading->addWidget(icon);
    heading->addWidget(titleLabel, 1);
    layout->addLayout(heading);
    layout->addWidget(body);
    // The stretch keeps the title and body at the top of the page.
    layout->addStretch(1);
    return page;
}

void OnboardingView::showStep() {
    const OnboardingViewModel::Step step = viewModel_.step();
    steps_->setCurrentIndex(static_cast<int>(step));
    // Back is off on the first step, where the model's back() would do nothing anyway.
    backButton_->setEnabled(step != OnboardingViewModel::Step::scope);
    primaryButton_->setText(step == OnboardingViewModel::Step::connection ? tr("Finish") : tr("Continue"));
}

void OnboardingView::primaryAction() {
    // On the last step the view stays where it is; only the callback, when set, acts, receiving
    // the policy currently chosen.
    if (viewModel_.step() == OnboardingViewModel::Step::connection) {
        if (complete_) {
            complete_(viewModel_.policy());
        }
        return;
    }
    viewModel_.next();
}

} // namespace corvane
