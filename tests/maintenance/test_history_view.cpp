/*
 * Drives the maintenance page's history view through the main form, as a user would. Before each
 * test, init creates a fresh data folder with two purchases, a scripted message-box recorder and a
 * shown main form set as the global Form1. After each test, cleanup destroys them, the form first.
 * openHistory opens the maintenance page and clicks the history tab, so each test reaches the view
 * the way a user does. The tests cover three things: a price edit shown as the newest entry, with
 * its versions compared and put back; filtering the list by record and by day; and closing and
 * reopening a month, including the posts and deletions the closing refuses.
 */
#include "app/fonts.h"
#include "app/form1.h"
#include "maintenance/history_view.h"
#include "store/closing.h"
#include "store/dataset.h"
#include "store/history.h"
#include "tests/fixture.h"
#include "widgets/db_edit.h"
#include "widgets/message_boxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

class TestHistoryView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutes(); }
    void init();
    void cleanup();

    void priceEditedOnTheEntryPageAndPutBack();
    void listFiltersByRecordAndDay();
    void closingFromThePage();

private:
    HistoryView *openHistory();

    // Owned per test: created in init and reset in cleanup, with form reset before Form1 is
    // cleared and before the recorder and data folder go.
    std::unique_ptr<DataFolder> data;
    std::unique_ptr<ScriptedMessageBoxes> boxes;
    std::unique_ptr<TForm1> form;
};

void TestHistoryView::init()
{
    data = std::make_unique<DataFolder>();
    boxes = std::make_unique<ScriptedMessageBoxes>();
    // Record 1 is the only November purchase, with a total of 25. closingFromThePage expects
    // exactly these figures in its confirmation text.
    data->addPurchase(1, QStringLiteral("大  米"), 2.5, 10, 25, QDate(2026, 11, 2));
    data->addPurchase(2, QStringLiteral("豆  油"), 9.8, 5, 49, QDate(2026, 12, 1));
    form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->show();
    makeActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Boxes shown while the form opens are dropped, so each test counts only its own.
    boxes->clear();
}

void TestHistoryView::cleanup()
{
    form.reset();
    Form1 = nullptr;
    boxes.reset();
    data.reset();
}

// The history's part of the page "数据维护", shown as the user shows it: the page, then the part's tab.
HistoryView *TestHistoryView::openHistory()
{
    form->PageControl1->setCurrentWidget(form->TabSheetMaintenance);
    QTabWidget *sections = form->MaintenanceSections;
    const int index = sections->indexOf(form->HistoryView1);
    // Gives null when the view is not a tab of the sections, or when the click leaves it hidden.
    // Callers check the pointer with QVERIFY.
    if (index < 0)
        return nullptr;
    // Clicks the centre of the tab's rectangle so that the tab bar's own click handling switches
    // the section.
    QTest::mouseClick(sections->tabBar(), Qt::LeftButton, {}, sections->tabBar()->tabRect(index).center());
    return form->HistoryView1->isVisible() ? form->HistoryView1 : nullptr;
}

void TestHistoryView::priceEditedOnTheEntryPageAndPutBack()
{
    form->PageControl1->setCurrentWidget(form->TabSheet1);
    // Record 2 has a price of 9.8. Typing over the selected text and posting makes a change on the
    // entry page.
    QVERIFY(form->Table1->locateLast(QStringLiteral("ID"), 2));
    form->DBEdit3->setFocus();
    form->DBEdit3->selectAll();
    QTest::keyClicks(form->DBEdit3, "10.5");
    form->Table1->post();
    QCOMPARE(form->Table1->fieldByName(QStringLiteral("Single_Price"))->asString(), QStringLiteral("10.5"));

    HistoryView *window = openHistory();
    QVERIFY(window);
    // Opening the history shows no box.
    QVERIFY(boxes->records.isEmpty());
    // Newest first: the price change, made on the entry page.
    const QModelIndex newest = window->GridHistory->model()->index(0, 0);
    QCOMPARE(window->GridHistory->currentIndex().row(), 0);
    QCOMPARE(newest.siblingAtColumn(1).data().toString(), QStringLiteral("修改"));
    QCOMPARE(newest.siblingAtColumn(2).data().toString(), QStringLiteral("进货输入页"));
    QCOMPARE(newest.siblingAtColumn(6).data().toString(), QStringLiteral("9.8 → 10.5"));

    // Both versions side by side, the changed price marked.
    QTableWidget *versions = window->GridVersions;
    QCOMPARE(versions->columnCount(), 2);
    // Row 4 of the versions grid holds the price, and row 3 holds the name.
    const int priceRow = 4;
    QCOMPARE(versions->item(priceRow, 0)->text(), QStringLiteral("9.8"));
    QCOMPARE(versions->item(priceRow, 1)->text(), QStringLiteral("10.5"));
    QVERIFY(versions->item(priceRow, 1)->font().bold());
    QVERIFY(!versions->item(priceRow - 1, 1)->font().bold()); // the name stayed

    versions->setCurrentCell(priceRow, 0);
    // The restore question is answered yes. The price goes back to 9.8, and a third version column
    // appears for the restore itself.
    boxes->answers = {true};
    QTest::mouseClick(window->ButtonRestoreVersion, Qt::LeftButton);
    QCOMPARE(boxes->records.size(), 1);
    QCOMPARE(boxes->records[0].kind, MessageBoxes::Kind::Question);
    QCOMPARE(form->Table1->fieldByName(QStringLiteral("Single_Price"))->asString(), QStringLiteral("9.8"));
    QCOMPARE(versions->columnCount(), 3);
    // The newest entry, read from the database, records that the restore came from the maintenance
    // page.
    const History::Entry last = History::entries(Session::database(), {}, 0, 1).front();
    QCOMPARE(last.way, int(History::Way::MaintenancePage));
}

void TestHistoryView::listFiltersByRecordAndDay()
{
    HistoryView *window = openHistory();
    QVERIFY(window);
    QCOMPARE(window->GridHistory->model()->rowCount(), 2);
    window->EditHistoryId->setText(QStringLiteral("1"));
    // Return in the ID field applies the filter at once. Column 4 of the list holds the record ID.
    QTest::keyClick(window->EditHistoryId, Qt::Key_Return);
    QCOMPARE(window->GridHistory->model()->rowCount(), 1);
    QCOMPARE(window->GridHistory->model()->index(0, 4).data().toString(), QStringLiteral("1"));
    window->EditHistoryId->clear();
    // The day is written in yyyy-M-d form. Yesterday matches no entry here, so the list empties.
    window->EditHistoryDay->setText(QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-M-d")));
    QTest::mouseClick(window->ButtonHistoryFilter, Qt::LeftButton);
    QCOMPARE(window->GridHistory->model()->rowCount(), 0);
    // Month 13 is no date, so the filter shows one box that quotes the text as typed.
    window->EditHistoryDay->setText(QStringLiteral("2026-13-1"));
    QTest::mouseClick(window->ButtonHistoryFilter, Qt::LeftButton);
    QCOMPARE(boxes->records.size(), 1);
    QVERIFY(boxes->records[0].text.contains(QStringLiteral("2026-13-1")));
}

void TestHistoryView::closingFromThePage()
{
    HistoryView *window = openHistory();
    QVERIFY(window);
    QVERIFY(window->ButtonCloseMonth->isEnabled());
    QVERIFY(!window->ButtonReopenMonth->isEnabled());
    // Any day picks its month, and the closing then runs through the month's last day. The first
    // answer declines, so nothing is closed.
    window->DateCloseMonth->setDate(QDate(2026, 11, 1));
    boxes->answers = {false};
    QTest::mouseClick(window->ButtonCloseMonth, Qt::LeftButton);
    QVERIFY(boxes->records[0].text.contains(QStringLiteral("1 条，总价合计 25")));
    QVERIFY(!Closing::closedThrough(Session::database()).isValid()); // not confirmed
    boxes->clear();
    boxes->answers = {true};
    QTest::mouseClick(window->ButtonCloseMonth, Qt::LeftButton);
    QCOMPARE(Closing::closedThrough(Session::database()), QDate(2026, 11, 30));
    QCOMPARE(window->LabelClosing->text(), QStringLiteral("已结账到 2026-11-30"));
    QVERIFY(window->ButtonReopenMonth->isEnabled());
    // The closing is the newest change; it belongs to no record, so there is no version to put back.
    QCOMPARE(window->GridHistory->currentIndex().siblingAtColumn(1).data().toString(), QStringLiteral("结账"));
    QCOMPARE(window->GridVersions->columnCount(), 0);
    QVERIFY(!window->ButtonRestoreVersion->isEnabled());

    // A post into the closed month is refused with the closing's message, and the record stays in editing.
    form->PageControl1->setCurrentWidget(form->TabSheet1);
    QVERIFY(form->Table1->locateLast(QStringLiteral("ID"), 1));
    form->Table1->edit();
    form->Table1->fieldByName(QStringLiteral("Kount"))->setAsString(QStringLiteral("11"));
    // A change to November's record 1 throws AppError on post, and the dataset stays in Edit.
    // cancel drops the change before the next step.
    QVERIFY_THROWS_EXCEPTION(AppError, form->Table1->post());
    QCOMPARE(form->Table1->state(), Dataset::Edit);
    form->Table1->cancel();

    // "删除所有" over records that reach into the closed month deletes none of them, and says so.
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    // CheckBox2 chooses "删除所有". The question is answered yes, and the second box is the error.
    // Both JHB records stay, and none reaches JHB_deleted.
    form->CheckBox2->setChecked(true);
    boxes->clear();
    boxes->answers = {true};
    QTest::mouseClick(form->Button6, Qt::LeftButton);
    QCOMPARE(form->Table3->recordCount(), 2);
    QCOMPARE(data->count(QStringLiteral("JHB")), 2);
    QCOMPARE(data->count(QStringLiteral("JHB_deleted")), 0);
    QCOMPARE(boxes->records.size(), 2);
    QCOMPARE(boxes->records[1].kind, MessageBoxes::Kind::Error);
    QVERIFY(boxes->records[1].text.startsWith(Closing::refusalText(QDate(2026, 11, 30)) +
                                              QStringLiteral("\n这次删除没有完成，没有删除任何记录（0 条）。")));

    boxes->clear();
    boxes->answers = {true};
    // Reopening clears the closing and adds a Reopened entry as the newest.
    QTest::mouseClick(window->ButtonReopenMonth, Qt::LeftButton);
    QVERIFY(!Closing::closedThrough(Session::database()).isValid());
    QCOMPARE(History::entries(Session::database(), {}, 0, 1).front().kind, int(History::Kind::Reopened));
}

QTEST_MAIN(TestHistoryView)
#include "test_history_view.moc"
