#pragma once

#include "kit/app_model_interface.hpp"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvane {

class ElidedLabel;

/// One session in the Sessions list: busy icon, title and its tty caption, the permission picker and
/// the focus button.
class SessionRow : public QWidget {
    Q_OBJECT
public:
    SessionRow(AppModelInterface& model, const TerminalSession& session, QWidget* parent = nullptr);

    /// Shows the session as published; a picker choice not yet confirmed gives way to it.
    void display(const TerminalSession& session);
    /// Shows the row's session as the model last published it.
    void displayPublished();

    const UUID& sessionId() const { return sessionId_; }

private:
    void showPermission(SessionPermission permission);

    AppModelInterface& model_;
    UUID sessionId_;
    /// The session's permission as last published.
    SessionPermission publishedPermission_ = SessionPermission::managed;
    QLabel* icon_ = nullptr;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* caption_ = nullptr;
    QComboBox* permission_ = nullptr;
    QToolButton* focus_ = nullptr;
};

/// The Sessions page: the sessions the model last published, in its order, each with its permission
/// picker and focus button; an empty state when there are none. It keeps no state of its own.
class SessionsView : public QWidget {
    Q_OBJECT
public:
    explicit SessionsView(AppModelInterface& model, QWidget* parent = nullptr);

    /// The rows, in list order.
    std::vector<SessionRow*> rows() const;

    /// The caption under a session's title: its tty, then "  W<window>:T<tab>".
    static QString caption(const TerminalSession& session);

private:
    void redraw();

    AppModelInterface& model_;
    QCheckBox* busy_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QListWidget* list_ = nullptr;
};

} // namespace corvane
