// A price corrected on the entry page and put back from the page "数据维护", on a desktop: real boxes, a window
// manager, keys and clicks through the X server.

#include "app/fonts.h"
#include "app/form1.h"
#include "maintenance/history_view.h"
#include "store/dataset.h"
#include "store/history.h"
#include "tests/desktop.h"
#include "tests/fixture.h"
#include "widgets/db_edit.h"
#include "widgets/db_grid.h"

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <memory>

class TestHistoryDesktop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void priceEditedOnTheEntryPageAndPutBack();

private:
    static void clickTab(QTabWidget *tabs, QWidget *page);
    std::unique_ptr<Desktop> desktop;
};

void TestHistoryDesktop::initTestCase()
{
    installFontSubstitutes();
    desktop = std::make_unique<Desktop>();
}

void TestHistoryDesktop::clickTab(QTabWidget *tabs, QWidget *page)
{
    QTabBar *bar = tabs->tabBar();
    Desktop::click(bar, bar->tabRect(tabs->indexOf(page)).center());
    Desktop::settle();
}

void TestHistoryDesktop::priceEditedOnTheEntryPageAndPutBack()
{
    DesktopWindow window(*desktop, [](DataFolder &folder) {
        folder.addPurchase(1, QStringLiteral("大  米"), 2.5, 10, 25, QDate(2026, 11, 2));
        folder.addPurchase(2, QStringLiteral("豆  油"), 9.8, 5, 49, QDate(2026, 12, 1));
    });
    QVERIFY(window.shown);
    TForm1 *form = window.form.get();
    const auto price = [] {
        Statement st(Session::database(), QStringLiteral("SELECT Single_Price FROM JHB WHERE ID=2"));
        return st.step() ? st.column(0).toDouble() : -1.0;
    };

    // On the entry page: the record picked in the grid, its price typed anew, Enter down the chain onto "输入".
    QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
    DBGrid *grid = form->DBGrid1;
    Desktop::click(grid->viewport(), grid->visualRect(grid->model()->index(1, 1)).center());
    QTRY_COMPARE(form->Table1->fieldByName(QStringLiteral("ID"))->asString(), QStringLiteral("2"));
    Desktop::click(form->DBEdit3);
    QTRY_COMPARE(QApplication::focusWidget(), form->DBEdit3);
    Desktop::key(QStringLiteral("ctrl+a"));
    Desktop::type(QStringLiteral("10.5\r\r"));
    QTRY_COMPARE(QApplication::focusWidget(), form->Button1);
    Desktop::key(QStringLiteral("Return"));
    QTRY_COMPARE(price(), 10.5);
    QCOMPARE(desktop->boxTexts, QStringList());

    // On "数据维护", its part for the history: the change on top, both versions side by side, the price marked.
    clickTab(form->PageControl1, form->TabSheetMaintenance);
    clickTab(form->MaintenanceSections, form->HistoryView1);
    HistoryView *view = form->HistoryView1;
    QVERIFY(view->isVisible());
    const QModelIndex newest = view->GridHistory->model()->index(0, 0);
    QCOMPARE(newest.siblingAtColumn(1).data().toString(), QStringLiteral("修改"));
    QCOMPARE(newest.siblingAtColumn(2).data().toString(), QStringLiteral("进货输入页"));
    QCOMPARE(newest.siblingAtColumn(6).data().toString(), QStringLiteral("9.8 → 10.5"));
    QTableWidget *versions = view->GridVersions;
    QCOMPARE(versions->columnCount(), 2);
    const int priceRow = 4;
    QCOMPARE(versions->item(priceRow, 0)->text(), QStringLiteral("9.8"));
    QCOMPARE(versions->item(priceRow, 1)->text(), QStringLiteral("10.5"));
    QVERIFY(versions->item(priceRow, 1)->font().bold());
    // For looking at the page: VANTERLO_SHOT=FILE.png saves the window as it stands.
    if (const QString shot = qEnvironmentVariable("VANTERLO_SHOT"); !shot.isEmpty())
        form->grab().save(shot);

    // The old version chosen with the mouse and put back; the box's question answered with Enter (OK).
    Desktop::click(versions->viewport(), versions->visualItemRect(versions->item(priceRow, 0)).center());
    QTRY_COMPARE(versions->currentColumn(), 0);
    Desktop::click(view->ButtonRestoreVersion);
    QTRY_COMPARE(desktop->boxTexts.size(), 1);
    QTRY_VERIFY(!desktop->boxOpen());
    QVERIFY2(desktop->boxTexts[0].startsWith(QStringLiteral("确实要把流水号 2 恢复到")),
             qPrintable(desktop->boxTexts[0]));
    QTRY_COMPARE(price(), 9.8);
    QCOMPARE(versions->columnCount(), 3);
    QCOMPARE(versions->item(priceRow, 2)->text(), QStringLiteral("9.8"));
    QCOMPARE(view->GridHistory->model()->index(0, 2).data().toString(), QStringLiteral("数据维护页"));
    QTRY_VERIFY(form->isActiveWindow());

    // Back on the entry page the grid and the edits show the price put back.
    clickTab(form->PageControl1, form->TabSheet1);
    QVERIFY(form->Table1->locateLast(QStringLiteral("ID"), 2));
    QCOMPARE(form->DBEdit3->text(), QStringLiteral("9.8"));
    QCOMPARE(grid->model()->index(1, 2).data().toString(), QStringLiteral("9.8"));
    QCOMPARE(desktop->boxTexts.size(), 1);
}

QTEST_MAIN(TestHistoryDesktop)
#include "test_history_desktop.moc"
