/*
 * The maintenance page's change history and month closing. HistoryModel pages history entries from
 * the session database in batches of Window rows, each batch continuing after the seq of the last
 * loaded entry. The filter edits reload it, and the row that becomes current fills the versions
 * grid through showVersions. showVersions keeps the versions' values in m_columns, which
 * ButtonRestoreVersionClick reads to put a version back before it rereads the form's browsing
 * datasets and reloads both grids. refresh reapplies the filter and the closing state, and
 * installHistoryView adds the page as a tab and keeps History's page way in step with the selected
 * tab.
 */
#include "maintenance/history_view.h"

#include "app/form1.h"
#include "store/app_error.h"
#include "store/closing.h"
#include "store/dataset.h"
#include "widgets/guard.h"
#include "widgets/message_boxes.h"
#include "widgets/pixel_font.h"

#include <algorithm>

#include <QDateEdit>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

namespace {

// Rows asked for per query. A batch shorter than this means there is nothing further, which sets
// m_atEnd.
const int Window = 200;
// The first five columns describe the change itself. Columns 5 to 9 are the record's fields, in
// the same order as FieldTitles and the indexes of fieldText.
const char *const Titles[] = {"变更时间", "变更", "方式", "操作人", "流水号",
                              "品名",     "单价", "数量", "总价",   "进货时间"};
// Serves both as the versions grid's field row titles and as fieldText's index range 0 to
// FieldCount - 1.
const char *const FieldTitles[] = {"品名", "单价", "数量", "总价", "进货时间"};
const int FieldCount = int(std::size(FieldTitles));

// Field index 0 is the name as stored, 1 to 3 are floats and 4 is a date, each formatted by
// Field::textOf. Any other index gives an empty string.
QString fieldText(const History::Values &v, int field)
{
    switch (field) {
    case 0:
        return v.name;
    case 1:
        return Field::textOf(FieldType::Float, v.price);
    case 2:
        return Field::textOf(FieldType::Float, v.count);
    case 3:
        return Field::textOf(FieldType::Float, v.total);
    case 4:
        return Field::textOf(FieldType::Date, v.date);
    }
    return {};
}

// A null value gives empty text rather than being passed to Field::textOf.
QString dateText(const QVariant &v)
{
    return v.isNull() ? QString() : Field::textOf(FieldType::Date, v);
}

// A day as the user types it, with or without leading zeros.
QDate dayOf(const QString &text)
{
    // Month and day take one or two digits, and spaces around the whole are allowed. Numbers that
    // match but name no real day, such as month 13, give an invalid QDate, which the filter
    // reports.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    return m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QDate();
}

} // namespace

void HistoryModel::reload(const History::Filter &filter)
{
    // The reset brackets the swap so that attached views drop every old index before the new first
    // batch appears.
    beginResetModel();
    m_filter = filter;
    m_rows = History::entries(Session::database(), m_filter, 0, Window);
    // Fewer than Window rows means the first batch already holds everything that matches.
    m_atEnd = m_rows.size() < size_t(Window);
    endResetModel();
}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(std::size(Titles));
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    // Rows outside m_rows give no data rather than indexing past the vector.
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    // Accessible text returns the same strings as display, so assistive technology reads what is
    // shown.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    const History::Entry &e = m_rows[size_t(index.row())];
    switch (index.column()) {
    case 0:
        return e.changedAt;
    case 1:
        return History::kindText(e.kind);
    case 2:
        return History::wayText(e.way);
    case 3:
        return e.who;
    case 4:
        // An id of 0 marks an entry with no record, such as a closing, and shows as an empty cell.
        return e.id ? QString::number(e.id) : QString();
    }
    // Columns 5 onward map to fieldText indexes 0 to 4.
    const int field = index.column() - 5;
    // A closing shows its last day from after.date and a reopening from before.date, in the date
    // column only.
    if (e.kind == int(History::Kind::Closed) || e.kind == int(History::Kind::Reopened)) {
        // A closing names its last day where a record has its date.
        if (field != FieldCount - 1)
            return QString();
        return e.kind == int(History::Kind::Closed) ? dateText(e.after.date) : dateText(e.before.date);
    }
    const QString before = e.hasBefore ? fieldText(e.before, field) : QString();
    const QString after = e.hasAfter ? fieldText(e.after, field) : QString();
    // A price changed from 5 to 6 shows "5 → 6". An unchanged value, or an entry with only one
    // side, shows a single value, preferring the after side.
    if (e.hasBefore && e.hasAfter && before != after)
        return QStringLiteral("%1 → %2").arg(before, after);
    return e.hasAfter ? after : before;
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Anything other than a horizontal display title falls back to the base class, including
    // vertical headers and out-of-range sections.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= int(std::size(Titles)))
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf8(Titles[section]);
}

// The view asks for more rows while scrolling until a short batch has set m_atEnd.
bool HistoryModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void HistoryModel::fetchMore(const QModelIndex &parent)
{
    // With no rows there is no seq to continue from. The first batch comes only from reload.
    if (parent.isValid() || m_atEnd || m_rows.empty())
        return;
    std::vector<History::Entry> more = History::entries(Session::database(), m_filter, m_rows.back().seq, Window);
    // This is set before the empty check, so an empty batch also stops further fetching.
    m_atEnd = more.size() < size_t(Window);
    if (more.empty())
        return;
    // Inserted rows go at the end, numbered from the current size to size plus the batch count
    // minus one.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + more.size()) - 1);
    for (auto &e : more)
        m_rows.push_back(std::move(e));
    endInsertRows();
}

HistoryView::HistoryView(TForm1 *form, QWidget *parent) : QWidget(parent), m_form(form), m_model(new HistoryModel(this))
{
    setObjectName(QStringLiteral("HistoryView"));
    setFont(pixelFont(QStringLiteral("宋体"), 14));

    // Every button is created the same way: fixed height 28 and a click routed through guarded.
    const auto button = [this](QPushButton *&b, const char *name, const QString &text, int x, int y, int w,
                               void (HistoryView::*handler)()) {
        b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, w, 28);
        b->setAutoDefault(true); // Enter on the focused button clicks it, as on the rest of the page
        connect(b, &QPushButton::clicked, this, guarded(this, handler));
    };
    // The buddy makes the &N or &D mnemonic in a caption move focus to its edit.
    const auto label = [this](const QString &text, int x, int y, int w, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setGeometry(x, y, w, 24);
        l->setBuddy(buddy);
        return l;
    };

    EditHistoryId = new QLineEdit(this);
    EditHistoryId->setObjectName(QStringLiteral("EditHistoryId"));
    EditHistoryId->setGeometry(80, 8, 100, 24);
    label(QStringLiteral("流水号(&N)："), 10, 8, 70, EditHistoryId);
    EditHistoryDay = new QLineEdit(this);
    EditHistoryDay->setObjectName(QStringLiteral("EditHistoryDay"));
    EditHistoryDay->setGeometry(290, 8, 110, 24);
    EditHistoryDay->setPlaceholderText(QStringLiteral("如 2026-3-5"));
    label(QStringLiteral("变更日期(&D)："), 196, 8, 94, EditHistoryDay);
    button(ButtonHistoryFilter, "ButtonHistoryFilter", QStringLiteral("筛选(&F)"), 410, 6, 90,
           &HistoryView::ButtonHistoryFilterClick);
    // Enter in either filter edit applies the filter through the same guarded handler as the
    // button.
    for (QLineEdit *edit : {EditHistoryId, EditHistoryDay})
        connect(edit, &QLineEdit::returnPressed, this, guarded(this, &HistoryView::ButtonHistoryFilterClick));

    GridHistory = new QTableView(this);
    GridHistory->setObjectName(QStringLiteral("GridHistory"));
    GridHistory->setAccessibleName(QStringLiteral("变更历史（最新的在前）"));
    GridHistory->setModel(m_model);
    GridHistory->setGeometry(10, 36, 640, 140);
    GridHistory->setFont(pixelFont(QStringLiteral("宋体"), 13));
    GridHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    GridHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the next control; the arrow keys move inside the list.
    GridHistory->setTabKeyNavigation(false);
    GridHistory->verticalHeader()->hide();
    GridHistory->verticalHeader()->setMinimumSectionSize(16);
    GridHistory->verticalHeader()->setDefaultSectionSize(20);
    // Each column as wide as its widest realistic value, so that every value reads in full.
    const char *const widest[] = {
        "2026-12-31 23:59:59", "反结账",      "查询统计页删除所有",    "vanterlo_clerk@canteen-pc", "999999", "豆  油",
        "9999.99 → 9999.99",   "9999 → 9999", "999999.99 → 999999.99", "2026-12-31 → 2026-12-31"};
    // Column widths are measured with the grid's own font, so they match what is drawn.
    const QFontMetrics metrics(GridHistory->font());
    for (int i = 0; i < int(std::size(widest)); ++i) {
        const int title = metrics.horizontalAdvance(m_model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString());
        // Each width is the larger of the title and the sample value, plus 14 pixels for cell
        // padding.
        GridHistory->setColumnWidth(i, std::max(title, metrics.horizontalAdvance(QString::fromUtf8(widest[i]))) + 14);
    }
    // Every change of current row shows that entry's record versions. An entry with id 0 leads
    // showVersions to clear the grid. Guard::atBoundary wraps the call, because a signal handler
    // has no caller to catch a failure.
    connect(GridHistory->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // A closing or a reopening belongs to no record: no versions, nothing to put back.
                Guard::atBoundary([&] {
                    if (current.isValid())
                        showVersions(m_model->entry(current.row()).id);
                });
            });

    LabelVersions = new QLabel(QStringLiteral("选中一条变更，这里并排列出那条记录的各个版本："), this);
    LabelVersions->setObjectName(QStringLiteral("LabelVersions"));
    LabelVersions->setGeometry(10, 180, 640, 22);
    GridVersions = new QTableWidget(this);
    GridVersions->setObjectName(QStringLiteral("GridVersions"));
    GridVersions->setAccessibleName(QStringLiteral("记录的各个版本（与前一版本不同之处加粗）"));
    GridVersions->setGeometry(10, 202, 640, 204);
    GridVersions->setFont(pixelFont(QStringLiteral("宋体"), 13));
    GridVersions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each version is a column, so selection picks whole columns, and the restore reads
    // currentColumn.
    GridVersions->setSelectionBehavior(QAbstractItemView::SelectColumns);
    GridVersions->setSelectionMode(QAbstractItemView::SingleSelection);
    GridVersions->setTabKeyNavigation(false);
    // Every row without scrolling: the row titles in the cells' size, rows as high as the cells need.
    GridVersions->verticalHeader()->setFont(GridVersions->font());
    GridVersions->verticalHeader()->setMinimumSectionSize(16);
    GridVersions->verticalHeader()->setDefaultSectionSize(20);
    LabelVersions->setBuddy(GridVersions);
    button(ButtonRestoreVersion, "ButtonRestoreVersion", QStringLiteral("恢复到这个版本"), 10, 412, 140,
           &HistoryView::ButtonRestoreVersionClick);

    LabelClosing = new QLabel(this);
    LabelClosing->setObjectName(QStringLiteral("LabelClosing"));
    LabelClosing->setGeometry(160, 414, 170, 24);
    // The month to close defaults to the one before the current month.
    DateCloseMonth = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    DateCloseMonth->setObjectName(QStringLiteral("DateCloseMonth"));
    DateCloseMonth->setAccessibleName(QStringLiteral("结账月份"));
    DateCloseMonth->setDisplayFormat(QStringLiteral("yyyy-MM"));
    DateCloseMonth->setGeometry(336, 414, 90, 24);
    button(ButtonCloseMonth, "ButtonCloseMonth", QStringLiteral("结账"), 434, 412, 100,
           &HistoryView::ButtonCloseMonthClick);
    button(ButtonReopenMonth, "ButtonReopenMonth", QStringLiteral("反结账"), 542, 412, 108,
           &HistoryView::ButtonReopenMonthClick);
    auto *hint = new QLabel(QStringLiteral("结账后，结账日及以前的记录不能再新增、修改或删除；反结账后又可以。"), this);
    hint->setGeometry(10, 446, 640, 22);
}

// The history is reloaded before the closing state, and both are read from the database again.
void HistoryView::refresh()
{
    ButtonHistoryFilterClick();
    refreshClosing();
}

void HistoryView::ButtonHistoryFilterClick()
{
    // An id that does not parse as a positive integer, or a day that does not parse, is reported
    // and focused, and the model is left unchanged.
    History::Filter filter;
    const QString idText = EditHistoryId->text().trimmed();
    if (!idText.isEmpty()) {
        bool ok = false;
        filter.id = idText.toLongLong(&ok);
        if (!ok || filter.id <= 0) {
            MessageBoxes::instance().message(QStringLiteral("“%1”不是流水号。").arg(idText));
            EditHistoryId->setFocus();
            return;
        }
    }
    const QString dayText = EditHistoryDay->text().trimmed();
    if (!dayText.isEmpty()) {
        filter.day = dayOf(dayText);
        if (!filter.day.isValid()) {
            MessageBoxes::instance().message(
                QStringLiteral("日期“%1”不对，应写成 年-月-日，例如 2026-3-5。").arg(dayText));
            EditHistoryDay->setFocus();
            return;
        }
    }
    m_model->reload(filter);
    // Making the first row current fires currentRowChanged, which shows its versions. With no
    // rows, the filtered id is shown directly, and an id of 0 (no id filter) empties the versions
    // grid.
    if (m_model->rowCount() > 0)
        GridHistory->setCurrentIndex(m_model->index(0, 0));
    else
        showVersions(filter.id);
}

void HistoryView::showVersions(qint64 id)
{
    // Remembered for the restore, which needs the record the columns belong to.
    m_versionsOf = id;
    m_versions = id ? History::versionsOf(Session::database(), id) : std::vector<History::Entry>{};
    m_columns.clear();
    QStringList headers;
    std::vector<const History::Entry *> entryOf;
    // If the earliest entry is not a creation but carries before values, those values become an
    // extra first column with no entry behind it.
    if (!m_versions.empty() && m_versions.front().kind != int(History::Kind::New) && m_versions.front().hasBefore) {
        // The record was there before the history began: its values then are its first version.
        m_columns.push_back({true, m_versions.front().before});
        headers << QStringLiteral("变更记录开始前");
        // A null entry pointer marks that extra column, whose change, way and operator rows get a
        // placeholder or stay empty.
        entryOf.push_back(nullptr);
    }
    for (const History::Entry &e : m_versions) {
        // A deletion has no after values, so its column shows a deleted marker in every field row.
        m_columns.push_back({e.hasAfter, e.after});
        headers << e.changedAt;
        entryOf.push_back(&e);
    }
    GridVersions->clear();
    GridVersions->setColumnCount(int(m_columns.size()));
    // Three rows describe the change (kind, way, operator), followed by one row per field.
    GridVersions->setRowCount(3 + FieldCount);
    GridVersions->setHorizontalHeaderLabels(headers);
    QStringList rows{QStringLiteral("变更"), QStringLiteral("方式"), QStringLiteral("操作人")};
    for (const char *t : FieldTitles)
        rows << QString::fromUtf8(t);
    GridVersions->setVerticalHeaderLabels(rows);
    for (int c = 0; c < int(m_columns.size()); ++c) {
        const History::Entry *e = entryOf[size_t(c)];
        const QString head[] = {e ? History::kindText(e->kind) : QStringLiteral("（没有新增记录的变更）"),
                                e ? History::wayText(e->way) : QString(), e ? e->who : QString()};
        for (int r = 0; r < 3; ++r)
            GridVersions->setItem(r, c, new QTableWidgetItem(head[r]));
        for (int f = 0; f < FieldCount; ++f) {
            const QString value =
                m_columns[size_t(c)].first ? fieldText(m_columns[size_t(c)].second, f) : QStringLiteral("（已删除）");
            auto *item = new QTableWidgetItem(value);
            // What changed from the version before: bold, and said so to assistive technology as well.
            if (c > 0 && m_columns[size_t(c)].first && m_columns[size_t(c - 1)].first &&
                value != fieldText(m_columns[size_t(c - 1)].second, f)) {
                QFont bold = GridVersions->font();
                bold.setBold(true);
                item->setFont(bold);
                item->setBackground(QColor(255, 236, 160));
                item->setData(Qt::AccessibleDescriptionRole, QStringLiteral("已改动"));
                item->setToolTip(QStringLiteral("与前一版本不同"));
            }
            GridVersions->setItem(3 + f, c, item);
        }
    }
    // Whole dates and values in every version's column.
    GridVersions->resizeColumnsToContents();
    // Each column gets at least 140 pixels, and otherwise its content width plus 8.
    for (int c = 0; c < int(m_columns.size()); ++c)
        GridVersions->setColumnWidth(c, std::max(GridVersions->columnWidth(c) + 8, 140));
    LabelVersions->setText(id ? QStringLiteral("流水号 %1 的各个版本（从早到晚，改动处加粗）：").arg(id)
                              : QStringLiteral("选中一条变更，这里并排列出那条记录的各个版本："));
    // The newest version's first field cell becomes current, so a restore without a new choice
    // names the current state and is refused.
    if (!m_columns.empty())
        GridVersions->setCurrentCell(3, int(m_columns.size()) - 1);
    // A single column can only be the current state, so there is nothing else to restore to.
    ButtonRestoreVersion->setEnabled(m_columns.size() > 1);
}

void HistoryView::ButtonRestoreVersionClick()
{
    const int c = GridVersions->currentColumn();
    if (m_versionsOf == 0 || c < 0 || c >= int(m_columns.size())) {
        MessageBoxes::instance().message(QStringLiteral("请先在版本表中选中要恢复的那个版本。"));
        return;
    }
    if (!m_columns[size_t(c)].first) {
        MessageBoxes::instance().message(QStringLiteral("这个版本是记录被删除后的样子，没有可以恢复的内容。"));
        return;
    }
    // The last column is the record as it is now. A chosen version equal to it, in its values, is
    // also refused.
    const auto &now = m_columns.back();
    if (c == int(m_columns.size()) - 1 || (now.first && now.second == m_columns[size_t(c)].second)) {
        MessageBoxes::instance().message(QStringLiteral("记录现在就是这个版本。"));
        return;
    }
    if (!MessageBoxes::instance().question(QStringLiteral("恢复确认"),
                                           QStringLiteral("确实要把流水号 %1 恢复到 %2 的这个版本吗？")
                                               .arg(m_versionsOf)
                                               .arg(GridVersions->horizontalHeaderItem(c)->text())))
        return;
    // Passes the chosen values and the current ones, with a flag telling whether the record
    // currently exists.
    History::restoreVersion(Session::database(), m_versionsOf, m_columns[size_t(c)].second, now.second, now.first);
    rereadDatasets();
    // The id is copied because the filter reload changes the current row, whose showVersions call
    // overwrites m_versionsOf. The restored record's versions are then shown again whichever row
    // became current.
    const qint64 id = m_versionsOf;
    ButtonHistoryFilterClick();
    showVersions(id);
}

void HistoryView::refreshClosing()
{
    Database &db = Session::database();
    // An invalid date means no month has been closed yet.
    const QDate closed = Closing::closedThrough(db);
    LabelClosing->setText(closed.isValid() ? QStringLiteral("已结账到 %1").arg(closed.toString(Qt::ISODate))
                                           : QStringLiteral("还没有结账的月份"));
    // Without the right to close, every closing control is disabled. Reopening additionally needs
    // something already closed.
    const bool may = Closing::mayClose(db);
    ButtonCloseMonth->setEnabled(may);
    DateCloseMonth->setEnabled(may);
    ButtonReopenMonth->setEnabled(may && closed.isValid());
    if (!may) {
        ButtonCloseMonth->setToolTip(Closing::noRightText());
        ButtonReopenMonth->setToolTip(Closing::noRightText());
    }
}

void HistoryView::ButtonCloseMonthClick()
{
    Database &db = Session::database();
    const QDate month = DateCloseMonth->date();
    // A preview of what the close would cover: from, when valid, and through bound the days, along
    // with the record count and total sum.
    const Closing::Span span = Closing::whatCloses(db, month.year(), month.month());
    const QString from = span.from.isValid() ? span.from.toString(Qt::ISODate) + QStringLiteral(" 至 ") : QString();
    if (!MessageBoxes::instance().question(
            QStringLiteral("结账确认"),
            QStringLiteral("确实要结账到 %1 吗？\n这次结账的记录（%2%1）：%3 条，总价合计 %4。\n"
                           "结账后这些日子的记录不能再新增、修改或删除，除非反结账。")
                .arg(span.through.toString(Qt::ISODate), from)
                .arg(span.count)
                .arg(span.sum)))
        return;
    // After closing, refresh reloads the history, where closings appear as entries, and the
    // closing controls.
    Closing::close(db, month.year(), month.month());
    refresh();
}

void HistoryView::ButtonReopenMonthClick()
{
    Database &db = Session::database();
    // The closed date is read again at click time. If nothing is closed by now, only the controls
    // are updated.
    const QDate closed = Closing::closedThrough(db);
    if (!closed.isValid()) {
        refreshClosing();
        return;
    }
    if (!MessageBoxes::instance().question(QStringLiteral("反结账确认"),
                                           QStringLiteral("确实要反结账吗？%1 及以前的记录将又可以新增、修改和删除。")
                                               .arg(closed.toString(Qt::ISODate))))
        return;
    Closing::reopen(db);
    refresh();
}

// Each of the two datasets is skipped when null, inactive, or not in browse state.
void HistoryView::rereadDatasets()
{
    // Datasets that show JHB pick up the version put back; one being edited keeps its row and is left alone.
    for (Dataset *dataset : {static_cast<Dataset *>(m_form->Table1), static_cast<Dataset *>(m_form->Table3)}) {
        if (!dataset || !dataset->active() || dataset->state() != Dataset::Browse)
            continue;
        dataset->reread();
    }
}

HistoryView *installHistoryView(TForm1 *form, QTabWidget *sections)
{
    auto *view = new HistoryView(form, sections);
    sections->addTab(view, QStringLiteral("变更历史与结账"));
    // Changes made while the page is shown (bin restores, versions put back) are recorded as the page's.
    const auto pageWay = [form] {
        History::setPageWay(
            form->PageControl1->currentWidget() == form->TabSheetMaintenance ? int(History::Way::MaintenancePage) : 0);
    };
    // Applied once at install, so the tab current at that moment counts before any switch.
    pageWay();
    QObject::connect(form->PageControl1, &QTabWidget::currentChanged, form, pageWay);
    return view;
}
