/*
 * A list of request records drawn by a custom delegate. RecentRequestsModel holds the records and,
 * where it can, announces changes as inserts, removals and changed rows rather than a reset. The
 * delegate paints each row by filling one hidden RecentRequestRow and rendering it into a pixmap,
 * and caches row heights by the row's shape. The row under the pointer or the current row is a
 * live RecentRequestRow opened as a persistent editor, so its text can be selected, and paint
 * skips drawing that row's picture.
 */
#include "history/recent_requests_view.hpp"

#include "history/snippet_text.hpp"

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace corvane {

namespace {

/// The width the rows of the view are laid out at.
int rowWidth(const QStyleOptionViewItem& option) {
    // In a scroll area the rows span its viewport, so the viewport's width is used; otherwise the
    // item's own rect.
    if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget)) {
        return view->viewport()->width();
    }
    return option.rect.width();
}

} // namespace

RecentRequestsModel::RecentRequestsModel(QObject* parent) : QAbstractListModel(parent) {}

// Example: held [C, B, A], new [E, D, C, B]. C is found at 2, so added is 2 and kept is 2; C, B
// match the held head, so A's row is removed, rows 0 and 1 are inserted, and rows 2 and 3 get
// dataChanged only if C or B differ.
bool RecentRequestsModel::setRecords(std::vector<MCPRequestRecord> records) {
    if (records == records_) {
        return false;
    }
    // The usual change: new records at the top, the oldest pruned at the bottom, some completed.
    // The rows that stay are announced as moved down, so the view keeps its place.
    const auto sameId = [](const MCPRequestRecord& a, const MCPRequestRecord& b) {
        return a.requestId == b.requestId;
    };
    // An empty held list has no front to find, which leads to a reset.
    const auto firstHeld = records_.empty()
                               ? records.end()
                               : std::find_if(records.begin(), records.end(), [&](const MCPRequestRecord& r) {
                                     return r.requestId == records_.front().requestId;
                                 });
    const std::size_t added = static_cast<std::size_t>(firstHeld - records.begin());
    const std::size_t kept = records.size() - added;
    // A reset when the held front is not in the new list, more rows are kept than were held, or
    // the kept ids differ from the held list's head.
    if (firstHeld == records.end() || kept > records_.size() ||
        !std::equal(firstHeld, records.end(), records_.begin(), sameId)) {
        beginResetModel();
        records_ = std::move(records);
        endResetModel();
        return true;
    }
    std::vector<int> changedRows;
    for (std::size_t row = 0; row < kept; ++row) {
        // The ids already match; this compares whole records, by their new row numbers.
        if (!(records[added + row] == records_[row])) {
            changedRows.push_back(static_cast<int>(added + row));
        }
    }
    if (kept < records_.size()) {
        // Removal comes first, while the held rows are still numbered from 0.
        beginRemoveRows({}, static_cast<int>(kept), static_cast<int>(records_.size()) - 1);
        records_.resize(kept);
        endRemoveRows();
    }
    if (added > 0) {
        beginInsertRows({}, 0, static_cast<int>(added) - 1);
        // The whole new list is taken inside the insert notice, so the rows counted in match what
        // the view sees afterwards.
        records_ = std::move(records);
        endInsertRows();
    } else {
        records_ = std::move(records);
    }
    // Sent last, with row numbers of the new list.
    for (const int row : changedRows) {
        emit dataChanged(index(row), index(row));
    }
    return true;
}

int RecentRequestsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

QVariant RecentRequestsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const MCPRequestRecord& shown = record(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Only the tool name is given as text; everything else is drawn by the delegate.
        return QString::fromUtf8(rawValue(shown.toolName).data());
    default:
        return {};
    }
}

RecentRequestsDelegate::RecentRequestsDelegate(const RequestTimeTexts& times, QObject* parent)
    : QStyledItemDelegate(parent), times_(times), painter_(std::make_unique<RecentRequestRow>()) {
    // Shown but never put on screen, so it counts as visible for layout and rendering.
    painter_->setAttribute(Qt::WA_DontShowOnScreen);
    painter_->show();
}

RecentRequestsDelegate::~RecentRequestsDelegate() = default;

RecentRequestRowContent RecentRequestsDelegate::content(const QModelIndex& index) const {
    const auto* model = static_cast<const RecentRequestsModel*>(index.model());
    return RecentRequestRowContent::of(model->record(index.row()), times_);
}

RecentRequestsDelegate::RowShape RecentRequestsDelegate::rowShape(const MCPRequestRecord& record,
                                                                  int rowWidth) const {
    // A box's text extent uses the row's command font and the text width a row this wide leaves.
    const QFont& font = painter_->commandText()->font();
    const int width = RecentRequestRow::snippetWidth(rowWidth);
    const auto extent = [&](const std::optional<std::string>& value) {
        return value ? SnippetText::extent(QString::fromStdString(*value), font, width)
                     : SnippetText::Extent{0, 0};
    };
    // The shape is the cache key for heights: rows with equal extents, delivery note and error
    // line get the same height.
    return {extent(record.commandBody ? record.commandBody : record.commandSummary),
            extent(record.outputPreview), record.status == RequestStatus::delivered,
            record.error.has_value()};
}

void RecentRequestsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    // The live row under the pointer draws itself, in the same place and in the same way.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // When a live editor covers this row, only the separator and the focus frame are drawn here.
    if (!view || !view->indexWidget(index)) {
        painter_->display(content(index));
        // The row is sized to the item and laid out before it is rendered.
        painter_->resize(option.rect.size());
        painter_->layout()->activate();
        // Drawn into a picture of the row first: a widget drawn straight onto another widget's painter
        // lands at the wrong place.
        const qreal scale = painter->device()->devicePixelRatioF();
        // The pixmap holds device pixels: an item of 400×80 at ratio 2 gives 800×160, drawn back
        // at 400×80.
        QPixmap row(option.rect.size() * scale);
        row.setDevicePixelRatio(scale);
        // On the list's own background, so that text is smoothed as the live row's text is.
        row.fill(option.palette.color(QPalette::Base));
        // Only the children are drawn, not the row's own background, so the Base fill stays under
        // the text.
        painter_->render(&row, QPoint(), QRegion(), QWidget::DrawChildren);
        painter->drawPixmap(option.rect.topLeft(), row);
    }
    painter->save();
    // A one-pixel line along each row's bottom edge separates the rows.
    painter->setPen(option.palette.color(QPalette::Midlight));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
    // The row the keyboard is on, while the list has the focus: the arrow keys move it.
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies the item's rect, state and palette into the focus option.
        focus.QStyleOption::operator=(option);
        focus.backgroundColor = option.palette.color(QPalette::Base);
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    }
}

QSize RecentRequestsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const RecentRequestsModel*>(index.model());
    // At least 1, so a list without width still gets a width to measure with.
    const int width = std::max(rowWidth(option), 1);
    // The row's height follows from the parts it shows and what its boxes' texts take.
    const RowShape shape = rowShape(model->record(index.row()), width);
    // Only the first row of each shape is laid out and measured; later rows of that shape reuse
    // its height.
    auto found = heights_.find(shape);
    if (found == heights_.end()) {
        painter_->display(content(index));
        painter_->layout()->activate();
        const int height = painter_->heightForWidth(width);
        // heightForWidth returns a negative value when the layout has no height for width; the
        // row's size hint is used then.
        found = heights_.emplace(shape, height >= 0 ? height : painter_->sizeHint().height()).first;
    }
    return {width, found->second};
}

QWidget* RecentRequestsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                              const QModelIndex&) const {
    // Editors open only through openPersistentEditor, as edit triggers are off.
    return new RecentRequestRow(parent);
}

void RecentRequestsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    static_cast<RecentRequestRow*>(editor)->display(content(index));
}

void RecentRequestsDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                  const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

RecentRequestsView::RecentRequestsView(QWidget* parent, const RequestTimeTexts& times)
    : QListView(parent), delegate_(times) {
    setObjectName(QStringLiteral("recentRequests"));
    setModel(&model_);
    setItemDelegate(&delegate_);
    // No selection, edits, context menu or horizontal scrolling: the list is for reading, with
    // live rows for selecting text.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::NoContextMenu);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // Rows are laid out 200 at a time.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setUniformItemSizes(false);
    // Mouse tracking lets entered fire as the pointer moves over rows without a button held.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QListView::entered, this, &RecentRequestsView::openLiveRow);
    // Moving the current row with the keyboard moves the live row with it.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { openLiveRow(current); });
}

bool RecentRequestsView::setRecords(std::vector<MCPRequestRecord> records) {
    const bool changed = model_.setRecords(std::move(records));
    // An empty list has nothing for the keyboard: Tab passes it by.
    setFocusPolicy(model_.rowCount() > 0 ? Qt::StrongFocus : Qt::NoFocus);
    return changed;
}

void RecentRequestsView::openLiveRow(const QModelIndex& index) {
    // Opening the same row again would close and reopen its editor.
    if (index == liveRow_) {
        return;
    }
    if (liveRow_.isValid()) {
        // At most one live row: the previous one is closed first.
        closePersistentEditor(liveRow_);
    }
    liveRow_ = index;
    // An invalid index only closes the live row.
    if (index.isValid()) {
        openPersistentEditor(index);
    }
}

} // namespace corvane
