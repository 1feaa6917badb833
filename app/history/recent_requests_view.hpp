#pragma once

#include "bridge_models/mcp_request_record.hpp"
#include "history/recent_request_row.hpp"
#include "history/snippet_text.hpp"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <map>
#include <memory>
#include <vector>

namespace corvane {

/// The records of the request list, in the order given. A list equal to the one held changes
/// nothing; records added at the top, dropped at the bottom or changed in place are announced as
/// such, so the view keeps its place; anything else resets the model.
class RecentRequestsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit RecentRequestsModel(QObject* parent = nullptr);

    /// Whether the list differed from the one held (and the model changed).
    bool setRecords(std::vector<MCPRequestRecord> records);
    const std::vector<MCPRequestRecord>& records() const { return records_; }
    const MCPRequestRecord& record(int row) const { return records_[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    /// The display role is the tool's raw name.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<MCPRequestRecord> records_;
};

/// Draws each row with one shared row widget and gives the row under the pointer (or the current row)
/// a live row widget, whose command and output text can be selected and copied.
class RecentRequestsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    RecentRequestsDelegate(const RequestTimeTexts& times, QObject* parent = nullptr);
    ~RecentRequestsDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    RecentRequestRowContent content(const QModelIndex& index) const;

private:
    /// What decides a row's height at this width: which parts it shows and what its boxes' texts take.
    struct RowShape {
        SnippetText::Extent command;
        SnippetText::Extent output;
        bool deliveryNote = false;
        bool error = false;
        auto operator<=>(const RowShape&) const = default;
    };
    RowShape rowShape(const MCPRequestRecord& record, int rowWidth) const;

    const RequestTimeTexts& times_;
    std::unique_ptr<RecentRequestRow> painter_;
    /// Row heights by the parts a row shows and what its boxes take; nothing else changes them.
    mutable std::map<RowShape, int> heights_;
};

/// The request list: one row per record, in the given order, with no selection, no actions and no
/// placeholder when empty.
class RecentRequestsView : public QListView {
    Q_OBJECT
public:
    explicit RecentRequestsView(QWidget* parent = nullptr,
                                const RequestTimeTexts& times = RequestTimeTexts::shared());

    /// Shows these records; an equal list rebuilds nothing.
    bool setRecords(std::vector<MCPRequestRecord> records);
    RecentRequestsModel& requests() { return model_; }
    const RecentRequestsModel& requests() const { return model_; }
    RecentRequestsDelegate& rowDelegate() { return delegate_; }

private:
    void openLiveRow(const QModelIndex& index);

    RecentRequestsModel model_;
    RecentRequestsDelegate delegate_;
    QPersistentModelIndex liveRow_;
};

} // namespace corvane
