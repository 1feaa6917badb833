#include "sessions/sessions_view.hpp"

#include "kit/elided_label.hpp"
#include "kit/page_style.hpp"
#include "kit/symbol_icon.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

const char* rowSymbol(const TerminalSession& session) {
    return session.busy ? "hourglass" : "terminal";
}

} // namespace

SessionRow::SessionRow(AppModelInterface& model, const TerminalSession& session, QWidget* parent)
    : QWidget(parent), model_(model), sessionId_(session.sessionId) {
    setObjectName(QStringLiteral("sessionRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);

    icon_ = new QLabel;
    icon_->setObjectName(QStringLiteral("sessionIcon"));
    row->addWidget(icon_);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    // A program in the tab sets its title, as long as it likes: a long one is cut with an ellipsis,
    // keeping the picker and the button in view, and the whole title is its tooltip.
    title_ = new ElidedLabel;
    title_->setObjectName(QStringLiteral("sessionTitle"));
    text->addWidget(title_);
    caption_ = new ElidedLabel;
    caption_->setObjectName(QStringLiteral("sessionCaption"));
    QFont captionFont = caption_->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.9);
    caption_->setFont(captionFont);
    caption_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    makeSecondary(caption_);
    text->addWidget(caption_);
    row->addLayout(text, 1);

    permission_ = new QComboBox;
    permission_->setObjectName(QStringLiteral("permissionPicker"));
    permission_->setAccessibleName(tr("Permission"));
    permission_->setFixedWidth(120);
    for (SessionPermission value : allCases<SessionPermission>()) {
        permission_->addItem(QString::fromUtf8(rawValue(value).data()), static_cast<int>(value));
    }
    row->addWidget(permission_);
    connect(permission_, &QComboBox::activated, this, [this](int index) {
        const auto chosen = static_cast<SessionPermission>(permission_->itemData(index).toInt());
        // The picker goes on showing the published permission: a choice shows once the refresh that
        // follows it publishes the change, and choosing the permission already in force asks nothing.
        showPermission(publishedPermission_);
        if (chosen == publishedPermission_) {
            return;
        }
        // Once the change is answered the picker shows the permission as published, also when the
        // bridge refused the change and the refresh did not republish the sessions.
        model_.setPermission(chosen, sessionId_, [row = QPointer(this)] {
            if (row) {
                row->displayPublished();
            }
        });
    });

    focus_ = new QToolButton;
    focus_->setObjectName(QStringLiteral("focusButton"));
    focus_->setIcon(symbolIcon("arrow.up.forward.app"));
    focus_->setToolTip(tr("Show in Terminal"));
    focus_->setAutoRaise(true);
    row->addWidget(focus_);
    connect(focus_, &QToolButton::clicked, this, [this] { model_.focus(sessionId_); });

    display(session);
}

void SessionRow::display(const TerminalSession& session) {
    icon_->setPixmap(symbolIcon(rowSymbol(session)).pixmap(20, 20));
    icon_->setProperty("symbol", QString::fromLatin1(rowSymbol(session)));
    title_->setText(QString::fromStdString(session.title.empty() ? session.tty : session.title));
    caption_->setText(SessionsView::caption(session));
    publishedPermission_ = session.permission;
    showPermission(session.permission);
}

void SessionRow::showPermission(SessionPermission permission) {
    permission_->setCurrentIndex(permission_->findData(static_cast<int>(permission)));
}

void SessionRow::displayPublished() {
    for (const TerminalSession& session : model_.sessions()) {
        if (session.sessionId == sessionId_) {
            display(session);
            return;
        }
    }
}

QString SessionsView::caption(const TerminalSession& session) {
    return QString::fromStdString(session.tty) + QStringLiteral("  W") +
           QString::number(session.windowIndex) + QStringLiteral(":T") + QString::number(session.tabIndex);
}

SessionsView::SessionsView(AppModelInterface& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("sessions"));
    QVBoxLayout* page = pageLayout(this, tr("Sessions")).column;

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    busy_ = new QCheckBox(tr("Busy"));
    busy_->setObjectName(QStringLiteral("busyToggle"));
    busy_->setChecked(true);
    // Nothing to do with it from the keyboard: Tab passes it by.
    busy_->setFocusPolicy(Qt::NoFocus);
    // The list always holds busy sessions: the box shows that and cannot be cleared.
    connect(busy_, &QCheckBox::toggled, this, [this](bool checked) {
        if (!checked) {
            busy_->setChecked(true);
        }
    });
    header->addWidget(busy_);
    header->addStretch(1);
    refresh_ = new QPushButton(symbolIcon("arrow.clockwise"), tr("Refresh"));
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    connect(refresh_, &QPushButton::clicked, this, [this] { model_.refreshAll(); });
    header->addWidget(refresh_);
    page->addLayout(header);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    page->addWidget(divider);

    emptyState_ = new QWidget;
    emptyState_->setObjectName(QStringLiteral("emptyState"));
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setSpacing(8);
    empty->addStretch(1);
    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("emptySymbol"));
    // The symbol at the large-title size, in the secondary colour as the hint below it.
    const int large = largeTitleSymbolSide(font());
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    symbol->setPixmap(
        symbolIcon("terminal", secondary).pixmap(QSize(large, large), devicePixelRatioF(), QIcon::Selected));
    symbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(symbol);
    auto* headline = new QLabel(tr("No Terminal sessions"));
    headline->setObjectName(QStringLiteral("emptyTitle"));
    headline->setAlignment(Qt::AlignCenter);
    empty->addWidget(headline);
    auto* hint = new QLabel(tr("Open Terminal.app or create a managed session from an MCP client."));
    hint->setObjectName(QStringLiteral("emptyHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    makeSecondary(hint);
    empty->addWidget(hint);
    empty->addStretch(1);

    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("sessionList"));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    // Rows take the list's width, however long a title: they never scroll sideways.
    list_->setResizeMode(QListView::Adjust);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to each row's picker and button; the list follows it.
    keepFocusInView(list_);

    content_ = new QStackedWidget;
    content_->addWidget(emptyState_);
    content_->addWidget(list_);
    page->addWidget(content_, 1);

    connect(&model_, &AppModelInterface::sessionsChanged, this, &SessionsView::redraw);
    redraw();
}

std::vector<SessionRow*> SessionsView::rows() const {
    std::vector<SessionRow*> result;
    for (int row = 0; row < list_->count(); ++row) {
        result.push_back(static_cast<SessionRow*>(list_->itemWidget(list_->item(row))));
    }
    return result;
}

void SessionsView::redraw() {
    const std::vector<TerminalSession>& sessions = model_.sessions();
    content_->setCurrentWidget(sessions.empty() ? emptyState_ : static_cast<QWidget*>(list_));
    // Rows of sessions that stay in the same place are redrawn in place, so an open picker survives.
    const std::vector<SessionRow*> shown = rows();
    const bool sameSessions = shown.size() == sessions.size() &&
                              std::equal(shown.begin(), shown.end(), sessions.begin(),
                                         [](const SessionRow* row, const TerminalSession& session) {
                                             return row->sessionId() == session.sessionId;
                                         });
    if (sameSessions) {
        for (std::size_t index = 0; index < sessions.size(); ++index) {
            shown[index]->display(sessions[index]);
        }
        return;
    }
    list_->clear();
    for (const TerminalSession& session : sessions) {
        auto* row = new SessionRow(model_, session);
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, QString::fromStdString(session.sessionId.uuidString()));
        item->setSizeHint(QSize(row->minimumSizeHint().width(), row->sizeHint().height()));
        list_->setItemWidget(item, row);
    }
}

} // namespace corvane
