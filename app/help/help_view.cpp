/*
 * Builds the Help page as one scrolling column of sections. In order, these are a language picker,
 * the install path, permissions, client registration with configuration blocks and the helper
 * path, one section per entry of toolCallExamples, and existing sessions. All wording comes from a
 * HelpCopy for the current language, the configuration texts from MCPConnectionConfiguration, and
 * the call examples from the fixed toolCallExamples table. Changing the language runs redraw,
 * which builds the whole content again and swaps it into the scroll area while keeping the
 * vertical scroll position.
 */
#include "help/help_view.hpp"

#include "kit/elided_label.hpp"
#include "kit/interface_font.hpp"
#include "kit/page_style.hpp"
#include "kit/plain_text_clipboard.hpp"
#include "kit/selectable_text.hpp"
#include "kit/symbol_icon.hpp"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// One numbered step of the page. Title, instruction and note are member pointers into HelpCopy,
// resolved against the current language's copy at build time, while the symbol, tool name and JSON
// arguments are the same in every language.
struct ToolCallExample {
    QString HelpCopy::*title;
    QString HelpCopy::*instruction;
    const char* symbol;
    const char* tool;
    const char* arguments;
    QString HelpCopy::*note;
};

// Entries appear on the page in this order. The arguments are written with two-space indents and
// newlines, which toolCallExampleText re-indents one level deeper.
const ToolCallExample toolCallExamples[] = {
    {&HelpCopy::statusTitle, &HelpCopy::statusInstruction, "checkmark.circle", "terminal_status", "{}",
     &HelpCopy::statusNote},
    {&HelpCopy::createSessionTitle, &HelpCopy::createSessionInstruction, "macwindow.badge.plus",
     "terminal_create_session", "{\n  \"kind\": \"window\"\n}", &HelpCopy::createSessionNote},
    {&HelpCopy::sendCommandTitle, &HelpCopy::sendCommandInstruction, "paperplane", "terminal_send_command",
     "{\n  \"sessionId\": \"SESSION_ID_FROM_CREATE_RESPONSE\",\n  \"command\": \"pwd\"\n}",
     &HelpCopy::sendCommandNote},
    {&HelpCopy::specialKeyTitle, &HelpCopy::specialKeyInstruction, "keyboard", "terminal_send_key",
     "{\n  \"sessionId\": \"SESSION_ID_FROM_CREATE_RESPONSE\",\n  \"key\": \"upArrow\"\n}",
     &HelpCopy::specialKeyNote},
    {&HelpCopy::readOutputTitle, &HelpCopy::readOutputInstruction, "text.alignleft", "terminal_read_output",
     "{\n  \"sessionId\": \"SESSION_ID_FROM_CREATE_RESPONSE\",\n  \"source\": \"visible\",\n  "
     "\"maxCharacters\": 12000\n}",
     &HelpCopy::readOutputNote},
    {&HelpCopy::focusSessionTitle, &HelpCopy::focusSessionInstruction, "eye", "terminal_focus_session",
     "{\n  \"sessionId\": \"SESSION_ID_FROM_CREATE_RESPONSE\"\n}", &HelpCopy::focusSessionNote},
};

/// The symbol drawn in the accent colour.
QPixmap tintedSymbol(const char* symbol, const QColor& tint) {
    // SourceIn keeps the symbol's alpha and replaces its colour with the tint, so transparent
    // parts stay transparent.
    QPixmap pixmap = symbolIcon(symbol).pixmap(16, 16);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), tint);
    return pixmap;
}

QLabel* wrappingLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QWidget* instruction(const QString& text, const char* symbol) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("instruction"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("instructionIcon"));
    // The tint is read from the row's Highlight colour when the row is built, so it stays fixed
    // until redraw builds the content again.
    icon->setPixmap(tintedSymbol(symbol, row->palette().color(QPalette::Highlight)));
    icon->setAlignment(Qt::AlignTop);
    // Top alignment keeps the icon beside the first line of a wrapped instruction.
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* title = wrappingLabel(text);
    title->setObjectName(QStringLiteral("instructionText"));
    layout->addWidget(title, 1);
    return row;
}

QLabel* note(const QString& text) {
    QLabel* label = wrappingLabel(text);
    label->setObjectName(QStringLiteral("note"));
    makeSecondary(label);
    return label;
}

QToolButton* copyButton(const QString& text, const QString& help) {
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("copyButton"));
    button->setAutoRaise(true);
    button->setIcon(symbolIcon("doc.on.doc"));
    button->setToolTip(help);
    // The lambda holds its own copy of text, so the button copies what it was built with. Using
    // the button as the context object ends the connection when the button is deleted.
    QObject::connect(button, &QToolButton::clicked, button, [text] { copyPlainText(text); });
    return button;
}

/// The lines of a code block, never wrapped: a line longer than the block scrolls sideways inside it.
/// As tall as its lines, with room for the scroll bar only while it shows.
class CodeLines : public QScrollArea {
public:
    // Vertical scrolling is off because the block is always as tall as its lines; only long lines
    // scroll sideways.
    explicit CodeLines(QLabel* code) {
        setObjectName(QStringLiteral("codeLines"));
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Tab goes to the code's text, which shows the focus; the block follows it.
        setFocusPolicy(Qt::NoFocus);
        // The block's fill shows through.
        setStyleSheet(
            QStringLiteral("#codeLines, #qt_scrollarea_viewport, #codeText { background: transparent; }"));
        setWidget(code);
        setWidgetResizable(true);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    // The height is the lines' own height, plus the horizontal bar's height when the lines are
    // wider than the given width. For example, lines of 300×40 at width 250 give 40 plus the bar,
    // and at width 320 just 40.
    int heightForWidth(int width) const override {
        const QSize lines = widget()->sizeHint();
        return lines.height() + (lines.width() > width ? horizontalScrollBar()->sizeHint().height() : 0);
    }
    QSize sizeHint() const override {
        const QSize lines = widget()->sizeHint();
        // Measured at the lines' own width, where they fit, so the preferred height has no room
        // for a scroll bar.
        return {lines.width(), heightForWidth(lines.width())};
    }
    // At width 1, any line wider than one pixel overflows, so the minimum height includes the bar.
    QSize minimumSizeHint() const override { return {1, heightForWidth(1)}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // Whether the scroll bar shows follows the width: the height follows it.
        updateGeometry();
    }
};

QWidget* codeBlock(const QString& text, const QString& copyHelp) {
    auto* block = new QFrame;
    block->setObjectName(QStringLiteral("codeBlock"));
    // The fill is the text colour at alpha 20 of 255, a faint wash of whatever text colour the
    // palette gives.
    const QColor fill = block->palette().color(QPalette::WindowText);
    block->setStyleSheet(QStringLiteral("QFrame#codeBlock { background-color: rgba(%1, %2, %3, 20); "
                                        "border-radius: 6px; }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue()));
    auto* layout = new QHBoxLayout(block);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* code = new SelectableText(text);
    code->setObjectName(QStringLiteral("codeText"));
    code->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // The monospace font is 0.85 times the block's point size.
    code->setFont(monospaceFont(block->font().pointSizeF() * 0.85));
    // A single line sits beside the middle of the copy button; longer code starts at its top.
    const Qt::Alignment place = text.contains(QLatin1Char('\n')) ? Qt::AlignTop : Qt::AlignVCenter;
    layout->addWidget(new CodeLines(code), 1, place);
    // The copy button gets the same text the block shows, so what is copied matches what is seen.
    layout->addWidget(copyButton(text, copyHelp), 0, place);
    return block;
}

/// A section of the page with its header (none when empty); returns the layout of its rows.
QVBoxLayout* section(QVBoxLayout* page, const QString& header) {
    // An empty header gives a group box with no title, as the language picker uses.
    auto* box = new QGroupBox(header);
    box->setObjectName(QStringLiteral("helpSection"));
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(10);
    page->addWidget(box);
    return rows;
}

} // namespace

// Wraps the arguments in a call object, adding two spaces after each newline in arguments so
// nested lines sit one level deeper. For example, terminal_status with {} gives {\n  "name":
// "terminal_status",\n  "arguments": {}\n}.
QString toolCallExampleText(const QString& tool, const QString& arguments) {
    QString indented = arguments;
    indented.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
    return QStringLiteral("{\n  \"name\": \"") + tool + QStringLiteral("\",\n  \"arguments\": ") + indented +
           QStringLiteral("\n}");
}

// The language starts from the system preference. redraw runs last because scroll_ must exist
// before content can be put into it.
HelpView::HelpView(MCPConnectionConfiguration connection, QWidget* parent)
    : QWidget(parent), connection_(std::move(connection)), language_(systemDefaultHelpLanguage()) {
    setObjectName(QStringLiteral("help"));
    QVBoxLayout* outer = pageLayout(this, tr("Help")).column;
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    keepFocusInView(scroll_);
    // The page wraps its texts to the window's width; only a code block scrolls sideways.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_, 1);
    redraw();
}

// The same language returns early, so clicking the segment that is already checked rebuilds
// nothing.
void HelpView::setLanguage(HelpLanguage language) {
    if (language == language_) {
        return;
    }
    language_ = language;
    redraw();
}

void HelpView::redraw() {
    // The offset is captured before the swap and reapplied after it, so the reader stays near the
    // same place; the scroll bar clamps the value to its range.
    const int scrolled = scroll_->verticalScrollBar()->value();
    // The old content goes later: the picker button that asked for this redraw is still in its signal.
    if (QWidget* old = scroll_->takeWidget()) {
        old->deleteLater();
    }
    // takeWidget released the old content, so the scroll area now owns only the new content set
    // here.
    scroll_->setWidget(buildContent(HelpCopy::forLanguage(language_)));
    scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget* HelpView::buildContent(const HelpCopy& copy) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("helpContent"));
    auto* page = new QVBoxLayout(content);
    page->setSpacing(12);

    auto* picker = new QHBoxLayout;
    auto* pickerTitle = new QLabel(copy.languageLabel);
    pickerTitle->setObjectName(QStringLiteral("languageLabel"));
    pickerTitle->setTextFormat(Qt::PlainText);
    picker->addWidget(pickerTitle);
    picker->addStretch(1);
    // The group is parented to content, so it goes away with the old content on the next redraw,
    // and exclusive mode keeps one segment checked. Each button's id is its HelpLanguage value
    // cast to int, which the idClicked handler casts back.
    auto* segments = new QButtonGroup(content);
    segments->setExclusive(true);
    auto* segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(0);
    for (HelpLanguage language : allHelpLanguages) {
        auto* segment = new QPushButton(displayName(language));
        segment->setObjectName(QStringLiteral("language:") + QString::fromLatin1(rawValue(language)));
        segment->setCheckable(true);
        segment->setChecked(language == language_);
        segments->addButton(segment, static_cast<int>(language));
        segmentRow->addWidget(segment);
    }
    picker->addLayout(segmentRow);
    // The picker sits in a section with an empty header, so its group box shows no title.
    section(page, QString())->addLayout(picker);
    // Connected with the view as context rather than the content. The handler runs setLanguage,
    // which replaces the content that holds the clicked button, hence the deferred delete in
    // redraw.
    connect(segments, &QButtonGroup::idClicked, this,
            [this](int id) { setLanguage(static_cast<HelpLanguage>(id)); });

    QVBoxLayout* installation = section(page, copy.installationTitle);
    installation->addWidget(instruction(copy.installationText, "app.badge.checkmark"));
    installation->addWidget(
        codeBlock(MCPConnectionConfiguration::installedBundlePath(), copy.copyInstallPath));

    QVBoxLayout* permissions = section(page, copy.permissionsTitle);
    permissions->addWidget(instruction(copy.permissionsInstruction, "lock.shield"));
    permissions->addWidget(note(copy.permissionsRecovery));

    QVBoxLayout* registration = section(page, copy.registrationTitle);
    registration->addWidget(instruction(copy.registrationInstruction, "link"));
    registration->addWidget(
        codeBlock(connection_.localStdioServerConfiguration(), copy.copyMCPConfiguration));
    registration->addWidget(note(copy.openClawJSONInstruction));
    registration->addWidget(codeBlock(connection_.openClawConfiguration(), copy.copyOpenClawJSON));
    registration->addWidget(note(copy.openClawCLIInstruction));
    registration->addWidget(codeBlock(connection_.openClawCommandLines(), copy.copyOpenClawCLI));
    auto* helperRow = new QHBoxLayout;
    helperRow->setSpacing(8);
    helperRow->addWidget(new QLabel(tr("Helper path")));
    // A path longer than the page is cut with an ellipsis; its tooltip and copy button give it whole.
    auto* helperPath = new ElidedLabel;
    helperPath->setText(connection_.helperPath);
    helperPath->setObjectName(QStringLiteral("helperPath"));
    helperPath->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    helperPath->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    helperRow->addWidget(helperPath, 1, Qt::AlignVCenter);
    helperRow->addWidget(copyButton(connection_.helperPath, copy.copyHelperPath), 0, Qt::AlignVCenter);
    registration->addLayout(helperRow);
    registration->addWidget(note(copy.noNetworkText));

    // Member pointers select the current language's fields: for the first entry,
    // copy.*example.title is copy.statusTitle.
    for (const ToolCallExample& example : toolCallExamples) {
        QVBoxLayout* rows = section(page, copy.*example.title);
        rows->addWidget(instruction(copy.*example.instruction, example.symbol));
        const QString tool = QString::fromLatin1(example.tool);
        // The tooltip is built from the tool name by the language's toolCallCopyHelp, which must
        // be set in every HelpCopy used here.
        rows->addWidget(codeBlock(toolCallExampleText(tool, QString::fromLatin1(example.arguments)),
                                  copy.toolCallCopyHelp(tool)));
        rows->addWidget(note(copy.*example.note));
    }

    section(page, copy.existingSessionTitle)->addWidget(note(copy.existingSessionNote));
    // The closing stretch keeps the sections packed at the top when the viewport is taller than
    // the content.
    page->addStretch(1);
    return content;
}

} // namespace corvane
