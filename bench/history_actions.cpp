// The history's part of the page "数据维护": the newest changes and one record's versions, read a window at a time,
// so that a history of a million changes shows as fast as a short one.

#include "app/form1.h"
#include "bench/bench.h"
#include "maintenance/history_view.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

namespace {

// The list's first window and the versions of the record of its newest change, as the part reads them.
const char *const NewestSql =
    "SELECT Seq, ChangedAt, Kind, Way, Who, ID, Old_Name, Old_Single_Price, Old_Kount, Old_ZongPrice, Old_Sime, "
    "New_Name, New_Single_Price, New_Kount, New_ZongPrice, New_Sime FROM JHB_history WHERE Seq < ? "
    "ORDER BY Seq DESC LIMIT ?";
// Reads every version of one record in ascending Seq order with no limit; both actions use it for
// the floor's share of the versions grid.
const char *const VersionsSql =
    "SELECT Seq, ChangedAt, Kind, Way, Who, ID, Old_Name, Old_Single_Price, Old_Kount, Old_ZongPrice, Old_Sime, "
    "New_Name, New_Single_Price, New_Kount, New_ZongPrice, New_Sime FROM JHB_history WHERE ID = ? ORDER BY Seq";
// The number of changes the list reads at a time. The first action's check expects the list to
// hold min(Window, m_count) rows: 200 at 1,000 records, 150 at 150.
const int Window = 200;

// With false it shows the entry page, and with true the maintenance page with its history section
// in front. The first action's untimed setup leaves the entry page showing, so that each timed run
// opens the part anew.
void showPart(bool history)
{
    Form1->PageControl1->setCurrentWidget(history ? static_cast<QWidget *>(Form1->TabSheetMaintenance)
                                                  : Form1->TabSheet1);
    if (history)
        Form1->MaintenanceSections->setCurrentWidget(Form1->HistoryView1);
}

} // namespace

// Adds two actions, each with an absolute goal of 100 ms besides the floor's goal. print() lists
// both among the goals because their names begin with "history:".
void Bench::benchHistory()
{
    // This is read once before any run, so that the floor reads the versions of the same record
    // whose versions the part shows for its newest change.
    const long long newestId = m_floor->scalar("SELECT ID FROM JHB_history ORDER BY Seq DESC LIMIT 1").toLongLong();
    // This is captured by reference. The setup fills it, and the program step and the check use
    // it, so the setup must run before them in each run.
    HistoryView *view = nullptr;
    ActionResult &part =
        measure({QStringLiteral("history: page part shown, newest changes"),
                 [&] {
                     // The largest long long as the upper bound on Seq makes this read the first
                     // window: the newest Window changes.
                     m_floor->readAll(NewestSql, {std::numeric_limits<long long>::max(), Window});
                     m_floor->readAll(VersionsSql, {newestId});
                 },
                 [&] {
                     // The view is taken only after the switch, inside the setup, so the check
                     // reads the widgets of the window that the program just used.
                     handler([] { showPart(false); });
                     view = Form1->HistoryView1;
                 },
                 [&] { handler([] { showPart(true); }); },
                 [&]() -> QString {
                     // The list holds fewer rows than the window only when the data has fewer
                     // changes than Window.
                     if (view->GridHistory->model()->rowCount() != std::min<qint64>(Window, m_count))
                         return QStringLiteral("the list holds %1 changes").arg(view->GridHistory->model()->rowCount());
                     // A versions grid with no columns is taken to mean that no record's versions
                     // were shown.
                     if (view->GridVersions->columnCount() == 0)
                         return QStringLiteral("no versions shown");
                     return QString();
                 }},
                m_runs, true);
    // The absolute goal is reported separately from the 2 x floor + 16 ms goal. Both apply to the
    // same median.
    part.limitMs = 100;
    part.limitName = QStringLiteral("100 ms");

    // A record from the middle of the data: its changes found through the record number, among all the others.
    const long long id = m_keys[m_keys.size() / 2];
    // The timed step is the filter button alone. Showing the part and typing the record number
    // happen untimed in the setup.
    ActionResult &one =
        measure({QStringLiteral("history: one record's changes"),
                 [&] {
                     // This filters on Seq and ID together, as the filtered list does, and reads
                     // one window of the newest changes of that record.
                     m_floor->readAll("SELECT Seq, ChangedAt, Kind, Way, Who, ID, Old_Name, Old_Single_Price, "
                                      "Old_Kount, Old_ZongPrice, Old_Sime, New_Name, New_Single_Price, New_Kount, "
                                      "New_ZongPrice, New_Sime FROM JHB_history WHERE Seq < ? AND ID = ? "
                                      "ORDER BY Seq DESC LIMIT ?",
                                      {std::numeric_limits<long long>::max(), id, Window});
                     m_floor->readAll(VersionsSql, {id});
                 },
                 [&] {
                     // The part is shown and the number entered within one handler call, and the
                     // program then settles before the timing starts.
                     handler([&] {
                         showPart(true);
                         view = Form1->HistoryView1;
                         view->EditHistoryId->setText(QString::number(id));
                     });
                 },
                 [&] { handler([&] { view->ButtonHistoryFilterClick(); }); },
                 [&]() -> QString {
                     // The action fails its check when either grid is empty after the filter,
                     // whatever the row count.
                     if (view->GridHistory->model()->rowCount() < 1 || view->GridVersions->columnCount() < 1)
                         return QStringLiteral("the record's changes are not shown");
                     return QString();
                 },
                 [&] { handler([&] { view->EditHistoryId->clear(); }); }},
                m_runs, true);
    // This uses the same 100 ms absolute goal as the first action.
    one.limitMs = 100;
    one.limitName = QStringLiteral("100 ms");
}
