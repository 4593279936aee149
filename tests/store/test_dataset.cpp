/*
 * Tests the dataset layer against a purchase table held in a fresh data folder. Each test fills
 * the table through DataFolder, opens a Table or Query on it, moves the cursor, edits, posts and
 * deletes, then checks both the dataset's state and the row count the file holds. errorOf turns a
 * thrown AppError into its message, so a test compares the refusal text with an expected string,
 * where an empty string means no error. Data-driven tests pair a _data slot, which lists rows of
 * inputs and expected outcomes, with a body that QFETCHes them. Some tests use raw Statements or a
 * second Database connection to change the file behind the dataset's back.
 */
#include "store/app_error.h"
#include "store/dataset.h"
#include "store/sql_texts.h"
#include "tests/fixture.h"

#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

// Runs fn and returns the message of an AppError it throws, or an empty QString when fn returns
// normally; exceptions of other types are not caught and pass on to the test framework.
QString errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const AppError &e) {
        return e.message();
    }
    // The empty result is what data rows written as "" compare against, so "no error" and "error
    // with empty text" cannot be told apart.
    return QString();
}

// Records the events that reach a control.
class Recorder : public DataLink
{
public:
    // Every event this link receives, in arrival order, so a test can check both which events came
    // and that no others did.
    QList<DataEvent> events;
    // Optional hook run when UpdateRecord arrives, letting a test write a field at the moment a
    // control would flush its pending text.
    std::function<void()> onUpdate;

protected:
    // The second argument is ignored; only the event kind is recorded.
    void dataEvent(DataEvent event, int) override
    {
        events << event;
        if (event == DataEvent::UpdateRecord && onUpdate)
            onUpdate();
    }
};

// These texts are compared exactly by QCOMPARE, so they must match the dataset's messages
// character for character.
const QString Empty = QStringLiteral("Cannot perform this operation on an empty dataset");
const QString Closed = QStringLiteral("Cannot perform this operation on a closed dataset");
const QString NotEditing = QStringLiteral("Dataset not in edit or insert mode");

} // namespace

// Each private slot is one QtTest case; a slot ending in _data supplies the rows for the slot of
// the same name without the suffix.
class TestDataset : public QObject
{
    Q_OBJECT

    void addFive(DataFolder &data)
    {
        // Arguments run ID, Name, Single_Price, Kount, ZongPrice, Sime, as the row read back for
        // 10001 later shows. Keys ascend, so record number r holds ID 10000 + r - 1, and two names
        // repeat (10001 and 10003, 10000 and 10004), which the locate, sum and group tests rely
        // on. The inner double blank in each name is part of the stored text.
        data.addPurchase(10000, QStringLiteral("白  糖"), 3.0, 2.0, 6.0, QDate(2026, 3, 1));
        data.addPurchase(10001, QStringLiteral("大  米"), 2.3, 10.0, 23.0, QDate(2026, 3, 2));
        data.addPurchase(10002, QStringLiteral("油  条"), 0.5, 20.0, 10.0, QDate(2026, 3, 2));
        data.addPurchase(10003, QStringLiteral("大  米"), 2.5, 10.0, 25.0, QDate(2026, 3, 3));
        data.addPurchase(10004, QStringLiteral("白  糖"), 3.1, 1.0, 3.1, QDate(2026, 3, 4));
    }

private slots:
    // The folder is made without its files, so opening fails; the message is expected to name the
    // file as jhb.DB although the table name was set as JHB, and the table must stay inactive.
    void openFailsWithoutFiles()
    {
        DataFolder data(false);
        Table t(QStringLiteral("Table1"));
        t.setTableName(QStringLiteral("JHB"));
        const QString msg = errorOf([&] { t.open(); });
        QVERIFY2(msg.contains(QStringLiteral("jhb.DB")), qPrintable(msg));
        QVERIFY(!t.active());
    }

    // The folder already holds a database, so creating one at the same path must be refused rather
    // than replacing it.
    void createRefusesToOverwrite()
    {
        DataFolder data;
        const QString msg = errorOf([&] { Database::create(data.path()); });
        QVERIFY2(msg.contains(QStringLiteral("already exists")), qPrintable(msg));
    }

    // Each operation in each state: the error it raises, or the state it leaves.
    void operationsByState_data()
    {
        // setup picks the starting state, operation the call under test, error the expected
        // message ("" for none), state the Dataset state afterwards and rows the recordCount
        // afterwards.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("rows");

        // Short local names for the state values, stored as int because the state column is int.
        const int B = Dataset::Browse, I = Dataset::Insert, E = Dataset::Edit, X = Dataset::Inactive;
        QTest::newRow("closed: delete") << "closed"
                                        << "delete" << Closed << X << 0;
        QTest::newRow("closed: append") << "closed"
                                        << "append" << Closed << X << 0;
        QTest::newRow("closed: edit") << "closed"
                                      << "edit" << Closed << X << 0;
        QTest::newRow("closed: write a field") << "closed"
                                               << "write" << Closed << X << 0;
        // Closing a table that was never opened raises nothing and leaves it inactive.
        QTest::newRow("closed: close again") << "closed"
                                             << "close"
                                             << "" << X << 0;
        // In "empty" the table is opened with no rows: delete and edit are refused, while post and
        // cancel have nothing pending and just return.
        QTest::newRow("empty: delete") << "empty"
                                       << "delete" << Empty << B << 0;
        QTest::newRow("empty: edit") << "empty"
                                     << "edit" << Empty << B << 0;
        QTest::newRow("empty: post does nothing") << "empty"
                                                  << "post"
                                                  << "" << B << 0;
        QTest::newRow("empty: cancel does nothing") << "empty"
                                                    << "cancel"
                                                    << "" << B << 0;
        // A field write in Browse is refused and does not switch the dataset into Edit.
        QTest::newRow("browse: write a field") << "browse"
                                               << "write" << NotEditing << B << 5;
        QTest::newRow("browse: open again") << "browse"
                                            << "open"
                                            << "" << B << 5;
        // Deleting in Browse removes the current row, the first after open, leaving 4 in the
        // dataset and the file.
        QTest::newRow("browse: delete") << "browse"
                                        << "delete"
                                        << "" << B << 4;
        // The plain "insert" setup writes only ID, so post names Name as the first missing
        // required field and the row stays in Insert.
        QTest::newRow("insert: post without required fields") << "insert"
                                                              << "post"
                                                              << "Field 'Name' must have a value" << I << 5;
        QTest::newRow("insert: post a duplicate key") << "insert-dup"
                                                      << "post"
                                                      << "Key violation" << I << 5;
        // A comma decimal is not accepted as a number; the message quotes the text and the field.
        QTest::newRow("insert: bad number text")
            << "insert"
            << "badfloat"
            << "'1,5' is not a valid floating point value for field 'Kount'" << I << 5;
        QTest::newRow("insert: complete row posts") << "insert-full"
                                                    << "post"
                                                    << "" << B << 6;
        // Delete during Insert drops the unposted row instead of deleting a stored one, so 5 rows
        // remain.
        QTest::newRow("insert: delete cancels") << "insert-full"
                                                << "delete"
                                                << "" << B << 5;
        // Closing while inserting discards the new row; an inactive table reports 0 rows.
        QTest::newRow("insert: close drops the row") << "insert-full"
                                                     << "close"
                                                     << "" << X << 0;
        // Moving the cursor posts an appended row that had fields written, but silently drops one
        // that had none written.
        QTest::newRow("insert: move posts a changed row") << "insert-full"
                                                          << "first"
                                                          << "" << B << 6;
        QTest::newRow("insert: move drops an unchanged row") << "insert-untouched"
                                                             << "first"
                                                             << "" << B << 5;
        QTest::newRow("insert: edit does nothing") << "insert-full"
                                                   << "edit"
                                                   << "" << I << 5;
        QTest::newRow("edit: cancel") << "edit"
                                      << "cancel"
                                      << "" << B << 5;
        // Append during Edit first posts the pending edit, then enters Insert; rows stays 5
        // because the new row is not posted yet.
        QTest::newRow("edit: append settles first") << "edit"
                                                    << "append"
                                                    << "" << I << 5;
        // Emptying a required field in Edit makes post fail and keeps the dataset in Edit with the
        // change still pending.
        QTest::newRow("edit: required field cleared") << "edit-cleared"
                                                      << "post"
                                                      << "Field 'ZongPrice' must have a value" << E << 5;
    }
    void operationsByState()
    {
        QFETCH(QString, setup);
        QFETCH(QString, operation);
        QFETCH(QString, error);
        QFETCH(int, state);
        QFETCH(int, rows);

        DataFolder data;
        // Every setup except "empty" starts from the five rows of addFive.
        if (setup != QLatin1String("empty"))
            addFive(data);
        Table t(QStringLiteral("Table1"));
        t.setTableName(QStringLiteral("JHB"));
        // "closed" leaves the table unopened, so every operation meets an inactive dataset.
        if (setup != QLatin1String("closed"))
            t.open();
        // Insert setups append after the last row; insert-untouched writes no field, insert-dup
        // uses the existing key 10004, and only insert-full and insert-dup fill all required
        // fields.
        if (setup.startsWith(QLatin1String("insert"))) {
            t.last();
            t.append();
            if (setup != QLatin1String("insert-untouched"))
                t.fieldByName(QStringLiteral("ID"))->setAsInteger(setup == QLatin1String("insert-dup") ? 10004 : 10005);
            if (setup == QLatin1String("insert-full") || setup == QLatin1String("insert-dup")) {
                t.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("大  米"));
                t.fieldByName(QStringLiteral("ZongPrice"))->setAsString(QStringLiteral("104"));
                t.fieldByName(QStringLiteral("Sime"))->setAsString(QStringLiteral("2026-3-5"));
            }
        } else if (setup.startsWith(QLatin1String("edit"))) {
            // Edit setups change Kount on the first row; edit-cleared also empties ZongPrice so
            // the post fails.
            t.edit();
            t.fieldByName(QStringLiteral("Kount"))->setAsString(QStringLiteral("7"));
            if (setup == QLatin1String("edit-cleared"))
                t.fieldByName(QStringLiteral("ZongPrice"))->setAsString(QString());
        }

        // Dispatches the named operation inside errorOf so a refusal becomes its message; an
        // operation text not listed here does nothing.
        const QString got = errorOf([&] {
            if (operation == QLatin1String("delete"))
                t.deleteRecord();
            else if (operation == QLatin1String("append"))
                t.append();
            else if (operation == QLatin1String("edit"))
                t.edit();
            else if (operation == QLatin1String("post"))
                t.post();
            else if (operation == QLatin1String("cancel"))
                t.cancel();
            else if (operation == QLatin1String("close"))
                t.close();
            else if (operation == QLatin1String("open"))
                t.open();
            else if (operation == QLatin1String("first"))
                t.first();
            else if (operation == QLatin1String("write"))
                t.fieldByName(QStringLiteral("Kount"))->setAsString(QStringLiteral("1"));
            else if (operation == QLatin1String("badfloat"))
                t.fieldByName(QStringLiteral("Kount"))->setAsString(QStringLiteral("1,5"));
        });
        QCOMPARE(got, error);
        QCOMPARE(int(t.state()), state);
        // In Insert the appended row is not yet counted, which is why insert rows expect 5.
        QCOMPARE(t.recordCount(), rows);
        // The file is checked only when the table is open, since an inactive table reports 0
        // whatever the file holds.
        if (t.active())
            QCOMPARE(data.count(QStringLiteral("JHB")), rows);
    }

    // The appended row sits at number 6, after the five stored rows; posting it with key 9000,
    // below every other key, moves it to the first place while it stays current.
    void postedRowTakesItsKeyPlace()
    {
        DataFolder data;
        addFive(data);
        Table t(QStringLiteral("Table1"));
        t.setTableName(QStringLiteral("JHB"));
        t.open();
        QCOMPARE(t.recNo(), 1);
        t.append();
        QCOMPARE(t.recNo(), 6);
        t.fieldByName(QStringLiteral("ID"))->setAsInteger(9000);
        t.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("豆制品、海带等"));
        t.fieldByName(QStringLiteral("ZongPrice"))->setAsString(QStringLiteral("1"));
        t.fieldByName(QStringLiteral("Sime"))->setAsString(QStringLiteral("2026-03-05"));
        t.post();
        // Read in key order: the new lowest key is the first row and stays current.
        QCOMPARE(t.recNo(), 1);
        QCOMPARE(t.fieldByName(QStringLiteral("ID"))->asInteger(), 9000);
        // The stored Name is cut to fit the field, so only the leading characters of the longer
        // text come back.
        QCOMPARE(t.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("豆制品、")); // 8 GBK bytes
        // Sime was written with a leading zero and reads back without it, while Single_Price,
        // never written, reads as an empty string.
        QCOMPARE(t.fieldByName(QStringLiteral("Sime"))->asString(), QStringLiteral("2026-3-5"));
        QCOMPARE(t.fieldByName(QStringLiteral("Single_Price"))->asString(), QString());
        t.last();
        QCOMPARE(t.fieldByName(QStringLiteral("ID"))->asInteger(), 10004);
    }

    void deleteMovesToNextThenRunsAfterDelete()
    {
        DataFolder data;
        addFive(data);
        Table t(QStringLiteral("Table3"));
        t.setTableName(QStringLiteral("JHB"));
        t.open();
        QList<int> seen;
        // afterDelete runs once the cursor has moved, so it sees the new current row, or -1 once
        // the table is empty.
        t.afterDelete = [&] { seen << (t.isEmpty() ? -1 : t.fieldByName(QStringLiteral("ID"))->asInteger()); };
        // moveTo is 1-based: record 4 holds ID 10003.
        t.moveTo(4); // 10003
        t.deleteRecord();
        t.deleteRecord(); // 10004 is next; after it the previous row, 10002, is current
        QCOMPARE(seen, (QList<int>{10004, 10002}));
        QCOMPARE(t.recordCount(), 3);
        // Deleting the remaining three rows drives the table to empty, after which another delete
        // raises the Empty message.
        while (!t.isEmpty())
            t.deleteRecord();
        QCOMPARE(seen.last(), -1);
        QCOMPARE(data.count(QStringLiteral("JHB")), 0);
        QCOMPARE(errorOf([&] { t.deleteRecord(); }), Empty);
    }

    // The Recorder reaches the table through a DataSource. Its hook writes Kount when UpdateRecord
    // arrives, and post is expected to send UpdateRecord before it writes, so the 9 ends up stored
    // even though nothing was edited before the post.
    void updateRecordReachesControlsBeforePost()
    {
        DataFolder data;
        addFive(data);
        Table t(QStringLiteral("Table1"));
        t.setTableName(QStringLiteral("JHB"));
        DataSource source(QStringLiteral("DataSource1"));
        source.setDataset(&t);
        Recorder edit;
        edit.setDataSource(&source);
        edit.onUpdate = [&] { t.fieldByName(QStringLiteral("Kount"))->setAsString(QStringLiteral("9")); };
        t.open();
        t.edit();
        t.post();
        QCOMPARE(t.fieldByName(QStringLiteral("Kount"))->asString(), QStringLiteral("9"));
        QVERIFY(edit.events.contains(DataEvent::UpdateRecord));
        // Replacing the data source's dataset tells its controls at once.
        edit.events.clear();
        Table other(QStringLiteral("Table3"));
        other.setTableName(QStringLiteral("JHB"));
        // Pointing the source at another, unopened table sends exactly one DatasetChanged to the
        // linked control.
        source.setDataset(&other);
        QCOMPARE(edit.events, (QList<DataEvent>{DataEvent::DatasetChanged}));
    }

    // Parameters are bound by position. The range 2026-03-02 to 2026-03-03 covers 10001, 10002 and
    // 10003, giving 3 rows.
    void queriesByPosition()
    {
        DataFolder data;
        addFive(data);
        Query q(QStringLiteral("Query1"));
        // A live request makes the result writable, so deleting the current row of the result
        // deletes the purchase record in JHB.
        q.setRequestLive(true);
        q.addSql(QString::fromUtf8(SqlText::QueryByRange));
        QCOMPARE(q.paramCount(), 2);
        q.prepare();
        q.setParamDate(0, QDate(2026, 3, 2));
        q.setParamDate(1, QDate(2026, 3, 3));
        q.open();
        QCOMPARE(q.recordCount(), 3);
        // A live result: deleting its row deletes the purchase record.
        q.deleteRecord();
        QCOMPARE(q.recordCount(), 2);
        QCOMPARE(data.count(QStringLiteral("JHB")), 4);

        Query sum(QStringLiteral("Query2"));
        sum.addSql(QString::fromUtf8(SqlText::SumByName));
        // Without the inner blanks no row matches, and the sum comes back as one row holding null.
        sum.setParamText(0, QStringLiteral("大米")); // the inner blanks count
        sum.open();
        QCOMPARE(sum.recordCount(), 1);
        QVERIFY(sum.field(0)->value().isNull());
        sum.close();
        // The SQL text is cleared and added again before the new parameter is set on the closed
        // query.
        sum.clearSql();
        sum.addSql(QString::fromUtf8(SqlText::SumByName));
        sum.setParamText(0, QStringLiteral("大  米"));
        sum.open();
        // 25 is the total stored for 10003, the only row with this name left after 10001 was
        // deleted.
        QCOMPARE(sum.field(0)->asString(), QStringLiteral("25")); // 10001 was deleted through the query

        Query group(QStringLiteral("Query3"));
        // Over all of March the five rows fall into three names; the row for the first name
        // expects 2 purchases and 6.0 + 3.1 = 9.1.
        group.addSql(QString::fromUtf8(SqlText::GroupByName));
        group.setParamDate(0, QDate(2026, 3, 1));
        group.setParamDate(1, QDate(2026, 3, 31));
        group.open();
        QCOMPARE(group.recordCount(), 3);
        QStringList rows;
        for (group.first(); !group.eof(); group.next())
            rows << group.field(0)->asString() + QLatin1Char('|') + group.field(1)->asString() + QLatin1Char('|') +
                        group.field(2)->asString();
        QVERIFY2(rows.contains(QStringLiteral("白  糖|2|9.1")), qPrintable(rows.join(QLatin1Char(','))));
        // A query opened without a live request is read-only, so a delete is refused.
        QCOMPARE(errorOf([&] { group.deleteRecord(); }), QStringLiteral("Cannot modify a read-only dataset"));
    }

    void transactionKeepsWhatWasDoneBeforeAnError()
    {
        DataFolder data;
        addFive(data);
        Table t(QStringLiteral("Table3"));
        t.setTableName(QStringLiteral("JHB"));
        t.open();
        // The handler throws once two deletions have left 3 rows, ending the loop partway through.
        t.afterDelete = [&] {
            if (t.recordCount() == 3)
                throw AppError(QStringLiteral("stop"));
        };
        // tx goes out of scope during the throw without a commit; the test expects the file to
        // keep the two deletions made before the error and the database to be out of its
        // transaction afterwards.
        QCOMPARE(errorOf([&] {
                     Transaction tx(Session::database());
                     while (!t.isEmpty())
                         t.deleteRecord();
                 }),
                 QStringLiteral("stop"));
        QVERIFY(!Session::database().inTransaction());
        QCOMPARE(data.count(QStringLiteral("JHB")), 3);
    }

    // Reading many records at once gives what moving the cursor over them gives, however the result's keys lie in the
    // table: close together (read in a sweep of the table that skips the rows not in the result) or far apart.
    void readRecordsGivesWhatTheCursorGives_data()
    {
        // An empty goods name means query by a date range that covers every row; otherwise the
        // query selects by that name.
        QTest::addColumn<QString>("goods");
        QTest::newRow("a period: every row") << QString();
        QTest::newRow("a goods bought nine times in ten") << QStringLiteral("大  米");
        QTest::newRow("a goods bought one time in ten") << QStringLiteral("白  糖");
    }
    void readRecordsGivesWhatTheCursorGives()
    {
        QFETCH(QString, goods);
        DataFolder data;
        {
            // The 700 inserts share one transaction that ends with the block. Three rows share
            // each date, and i % 10 == 3 gives 白  糖 to 70 rows and 大  米 to 630.
            Transaction t(Session::database());
            for (int i = 0; i < 700; ++i)
                data.addPurchase(10000 + i, i % 10 == 3 ? QStringLiteral("白  糖") : QStringLiteral("大  米"),
                                 1 + i % 7, 0.5 * i, (1 + i % 7) * 0.5 * i, QDate(2020, 1, 1).addDays(i / 3));
        }
        // Both queries are opened the same way, so they hold the same rows in the same order.
        const auto open = [&goods](Query &q) {
            q.setRequestLive(true);
            if (goods.isEmpty()) {
                q.addSql(QString::fromUtf8(SqlText::QueryByRange));
                q.setParamDate(0, QDate(2020, 1, 1));
                q.setParamDate(1, QDate(2030, 1, 1));
            } else {
                q.addSql(QString::fromUtf8(SqlText::QueryByName));
                q.setParamText(0, goods);
            }
            q.open();
        };
        // other is used only to find the ID to delete with a raw statement, so q still lists that
        // row after the file has lost it.
        Query q(QStringLiteral("Query1")), other(QStringLiteral("Query2"));
        open(q);
        open(other);
        const int n = q.recordCount();
        // Each data row yields at least 70 records, enough for n / 3 and n / 2 to be distinct
        // rows.
        QVERIFY(n > 60);
        // One record is deleted behind the result's back, another is being edited.
        Statement del(Session::database(), QStringLiteral("DELETE FROM JHB WHERE ID=?"));
        // Record n / 2 is deleted straight from the file, and record n / 3 gets an unposted Name
        // change; readRecords must report both as the cursor would.
        other.moveTo(n / 2);
        del.bind(0, other.fieldByName(QStringLiteral("ID"))->asInteger());
        del.step();
        q.moveTo(n / 3);
        q.edit();
        q.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("面  粉"));

        // readRecords appends count × fields.size() values after what values already holds, row by
        // row in the listed field order. The first listed field of record r is at 1 + (r - 1) × 4;
        // with n = 70, record 23 is at index 89.
        const std::vector<int> fields{1, 0, 5, 4}; // any fields, in any order
        std::vector<QVariant> values{QVariant(QStringLiteral("kept"))};
        q.readRecords(0, n, fields, values);
        QCOMPARE(values.size(), size_t(1 + n * 4));
        QCOMPARE(values[0], QVariant(QStringLiteral("kept")));
        QCOMPARE(values[1 + (n / 3 - 1) * 4], QVariant(QStringLiteral("面  粉")));
        // The record deleted behind the result's back reads as null rather than as stale data.
        QVERIFY(values[1 + (n / 2 - 1) * 4].isNull());
        // After cancel the unposted Name change is gone; the start of readRecords is 0-based while
        // moveTo is 1-based.
        q.cancel();
        values.clear();
        q.readRecords(0, n, fields, values);
        int i = 0;
        for (q.first(); !q.eof(); q.next(), ++i) {
            for (size_t j = 0; j < fields.size(); ++j)
                QCOMPARE(values[size_t(i) * fields.size() + j], q.field(fields[j])->value());
        }
        // The cursor loop must visit exactly n rows, one for each block of values.
        QCOMPARE(i, n);
        values.clear();
        // A range ending at the last record is accepted; one more record past the end is refused
        // with an error.
        q.readRecords(n - 3, 3, {2}, values);
        QCOMPARE(values.size(), size_t(3));
        QCOMPARE(errorOf([&] { q.readRecords(n - 3, 4, {2}, values); }), QStringLiteral("Record range out of bounds"));
    }

    // Another connection (another program, or a second copy) changes or deletes a row after this dataset read it:
    // an edit or a deletion of that row is refused, and what the other wrote stays; a row nobody else touched is
    // written as before.
    void neverOverwritesWhatItDidNotRead_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("ours");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stored");
        const QString changed = QStringLiteral("Record changed by another user");
        const QString gone = QStringLiteral("Record deleted by another user");
        QTest::newRow("edit of a changed row") << "update"
                                               << "edit" << changed << "大  米|2.3|99|23";
        QTest::newRow("edit of a deleted row") << "delete"
                                               << "edit" << gone << "<none>";
        QTest::newRow("delete of a changed row") << "update"
                                                 << "delete" << changed << "大  米|2.3|99|23";
        QTest::newRow("delete of a deleted row") << "delete"
                                                 << "delete" << gone << "<none>";
        QTest::newRow("edit of an untouched row") << "none"
                                                  << "edit"
                                                  << ""
                                                  << "大  米|2.3|7|23";
        QTest::newRow("delete of an untouched row") << "none"
                                                    << "delete"
                                                    << ""
                                                    << "<none>";
    }
    void neverOverwritesWhatItDidNotRead()
    {
        QFETCH(QString, other);
        QFETCH(QString, ours);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        DataFolder data;
        addFive(data);
        Table t(QStringLiteral("Table1"));
        t.setTableName(QStringLiteral("JHB"));
        t.open();
        t.moveTo(2); // 10001
        QCOMPARE(t.fieldByName(QStringLiteral("Kount"))->asString(), QStringLiteral("10"));

        // A second connection to the same file stands in for another program writing to the same
        // table.
        Database second(data.path());
        if (other == QLatin1String("update"))
            Statement(second, QStringLiteral("UPDATE JHB SET Kount=99 WHERE ID=10001")).step();
        if (other == QLatin1String("delete"))
            Statement(second, QStringLiteral("DELETE FROM JHB WHERE ID=10001")).step();

        // Reads row 10001 through the second connection, formatting each raw column with
        // Field::textOf and an unknown type, so 23.0 reads as 23.
        const auto row = [&] {
            Statement st(second, QStringLiteral("SELECT Name, Single_Price, Kount, ZongPrice FROM JHB WHERE ID=10001"));
            if (!st.step())
                return QStringLiteral("<none>");
            QStringList parts;
            for (int i = 0; i < 4; ++i)
                parts << Field::textOf(FieldType::Unknown, st.column(i));
            return parts.join(QLatin1Char('|'));
        };
        if (ours == QLatin1String("edit")) {
            t.edit();
            t.fieldByName(QStringLiteral("Kount"))->setAsString(QStringLiteral("7"));
            const QString got = errorOf([&] { t.post(); });
            // The message must also name the key, 10001, of the refused row.
            QVERIFY2(error.isEmpty() ? got.isEmpty() : got.endsWith(error), qPrintable(got));
            QVERIFY2(error.isEmpty() || got.contains(QStringLiteral("10001")), qPrintable(got));
            // A refused post leaves the record in editing, with what the user typed.
            QCOMPARE(t.state(), error.isEmpty() ? Dataset::Browse : Dataset::Edit);
            if (!error.isEmpty()) {
                QCOMPARE(t.fieldByName(QStringLiteral("Kount"))->asString(), QStringLiteral("7"));
                t.cancel();
            }
        } else {
            const QString got = errorOf([&] { t.deleteRecord(); });
            QVERIFY2(error.isEmpty() ? got.isEmpty() : got.endsWith(error), qPrintable(got));
        }
        // What the file holds now is shown: the changed row as changed, a row deleted by either program no more (no
        // empty row in its place).
        const bool gone = other == QLatin1String("delete") || (ours == QLatin1String("delete") && error.isEmpty());
        QCOMPARE(t.recordCount(), gone ? 4 : 5);
        QCOMPARE(t.fieldByName(QStringLiteral("ID"))->asString(),
                 gone ? QStringLiteral("10002") : QStringLiteral("10001"));
        if (other == QLatin1String("update"))
            QCOMPARE(t.fieldByName(QStringLiteral("Kount"))->asString(), QStringLiteral("99"));
        QCOMPARE(row(), stored);
        QCOMPARE(data.count(QStringLiteral("JHB")), stored == QLatin1String("<none>") ? 4 : 5);
    }

    // Values another program wrote in forms the fields do not use: shown as they are stored, dates in the common
    // forms read as dates, and a row with a value that cannot be read refused for editing instead of storing 0.
    void valuesAnotherProgramWrote_data()
    {
        // column is the field overwritten in row 10001, stored the raw value written there, shown
        // the text expected back, editable whether edit must succeed.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("editable");
        QTest::newRow("text in a number") << "Kount" << QVariant(QStringLiteral("两袋")) << "两袋" << false;
        QTest::newRow("text in the total") << "ZongPrice" << QVariant(QStringLiteral("n/a")) << "n/a" << false;
        // Slash, unpadded and eight-digit dates are read as dates; a day-first order and the
        // impossible 2026/2/30 are shown as stored and block editing.
        QTest::newRow("date with slashes") << "Sime" << QVariant(QStringLiteral("2026/3/5")) << "2026-3-5" << true;
        QTest::newRow("date without zeros") << "Sime" << QVariant(QStringLiteral("2026-3-5")) << "2026-3-5" << true;
        QTest::newRow("date as YYYYMMDD") << "Sime" << QVariant(QStringLiteral("20260305")) << "2026-3-5" << true;
        QTest::newRow("date in another order") << "Sime" << QVariant(QStringLiteral("5.3.2026")) << "5.3.2026" << false;
        QTest::newRow("no such date") << "Sime" << QVariant(QStringLiteral("2026/2/30")) << "2026/2/30" << false;
    }
    void valuesAnotherProgramWrote()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        QFETCH(bool, editable);
        DataFolder data;
        addFive(data);
        // The column name is put into the SQL text, while the value is bound so it is stored in
        // the form given.
        Statement st(Session::database(), QStringLiteral("UPDATE JHB SET %1=? WHERE ID=10001").arg(column));
        st.bind(0, stored);
        st.step();
        Table t(QStringLiteral("Table1"));
        t.setTableName(QStringLiteral("JHB"));
        t.open();
        t.moveTo(2);
        QCOMPARE(t.fieldByName(column)->asString(), shown);
        // displayText takes a 0-based row, so 1 is the record moved to with moveTo(2).
        QCOMPARE(t.displayText(1, t.fieldByName(column)->index()), shown);
        const QString refused = errorOf([&] { t.edit(); });
        QCOMPARE(refused.isEmpty(), editable);
        if (!editable) {
            // The refusal must name both the key and the unreadable text, and the dataset stays in
            // Browse.
            QVERIFY2(refused.contains(QStringLiteral("10001")) && refused.contains(shown), qPrintable(refused));
            QCOMPARE(t.state(), Dataset::Browse);
            return;
        }
        // A date another program wrote is read as that date, so the row can be changed like any other.
        t.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("面  粉"));
        t.post();
        // Posting writes the date back as a date, and Name lands in the file.
        QCOMPARE(t.fieldByName(QStringLiteral("Sime"))->asDate(), QDate(2026, 3, 5));
        QCOMPARE(data.count(QStringLiteral("JHB")), 5);
        Statement check(Session::database(), QStringLiteral("SELECT Name FROM JHB WHERE ID=10001"));
        QVERIFY(check.step());
        QCOMPARE(check.column(0).toString(), QStringLiteral("面  粉"));
    }

    // ID is kept as 64 bits: a key beyond the 32-bit field is shown as stored, never wrapped; a new one is refused.
    void keysBeyond32Bits()
    {
        DataFolder data;
        addFive(data);
        // 3000000000 is above 2147483647, the largest 32-bit signed value, so it only fits the
        // 64-bit key.
        data.addPurchase(3000000000LL, QStringLiteral("白  糖"), 3.0, 1.0, 3.0, QDate(2026, 3, 6));
        Table t(QStringLiteral("Table1"));
        t.setTableName(QStringLiteral("JHB"));
        t.open();
        t.last();
        Field *id = t.fieldByName(QStringLiteral("ID"));
        QCOMPARE(id->asString(), QStringLiteral("3000000000"));
        QCOMPARE(id->asLargeInt(), 3000000000LL);
        // asInteger raises an error naming the value instead of returning a wrapped number.
        QVERIFY(errorOf([&] { id->asInteger(); }).contains(QStringLiteral("3000000000")));
        QCOMPARE(t.displayText(5, id->index()), QStringLiteral("3000000000"));
        // The row is edited and deleted by its real key.
        t.edit();
        t.fieldByName(QStringLiteral("Kount"))->setAsString(QStringLiteral("2"));
        t.post();
        QCOMPARE(id->asLargeInt(), 3000000000LL);

        // A new key of 2147483648, one past the 32-bit limit, is refused at post with a message
        // naming the limit, leaving the row in Insert.
        t.append();
        id->setValue(qint64(2147483648LL));
        t.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("大  米"));
        t.fieldByName(QStringLiteral("ZongPrice"))->setAsString(QStringLiteral("1"));
        t.fieldByName(QStringLiteral("Sime"))->setAsString(QStringLiteral("2026-3-5"));
        QVERIFY(errorOf([&] { t.post(); }).contains(QStringLiteral("2147483647")));
        QCOMPARE(t.state(), Dataset::Insert);
        t.cancel();
        // Deleting the large-key row by its real key leaves the five rows of addFive.
        t.last();
        t.deleteRecord();
        QCOMPARE(data.count(QStringLiteral("JHB")), 5);
    }

    // A batch that the disk cannot take is undone as a whole; the dataset then shows what the file holds.
    void aFailedBatchIsReadAgain()
    {
        DataFolder data;
        {
            Transaction tx(Session::database());
            for (int i = 0; i < 3000; ++i)
                data.addPurchase(10000 + i, QStringLiteral("大  米"), 2.5, 4.0, 10.0, QDate(2026, 3, 5));
        }
        // The SQLite checkpoint empties the write-ahead log, so the batch's journal writes start
        // from a small file and hit the size limit.
        Session::database().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        Table t(QStringLiteral("Table3"));
        t.setTableName(QStringLiteral("JHB"));
        t.open();
        QCOMPARE(t.recordCount(), 3000);
        // A file size limit makes the journal's writes fail, as a full disk does.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        // SIGXFSZ is ignored so a write past the limit fails with an error instead of ending the
        // process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // 48 KiB is far smaller than the journal that deleting 3000 rows in one transaction needs.
        small.rlim_cur = 48 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString got = errorOf([&] {
            Transaction tx(Session::database());
            while (!t.isEmpty())
                t.deleteRecord();
            tx.commit();
        });
        // The old limit and handler are put back before any check, since a failing QVERIFY returns
        // from the test at once.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY2(!got.isEmpty(), "the batch should have failed");
        QCOMPARE(data.count(QStringLiteral("JHB")), 3000);
        // After the failed commit the dataset must show the file's 3000 rows again, with the last
        // key 10000 + 2999.
        QCOMPARE(t.recordCount(), 3000);
        t.last();
        QCOMPARE(t.fieldByName(QStringLiteral("ID"))->asInteger(), 12999);
        QCOMPARE(t.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("大  米"));
    }

    void locateLastUsesTheNewestMatch()
    {
        DataFolder data;
        addFive(data);
        Table t(QStringLiteral("Table1"));
        t.setTableName(QStringLiteral("JHB"));
        t.open();
        // Of the two rows with this name, locateLast stops at the one with the higher record
        // number, 10003 with price 2.5.
        QVERIFY(t.locateLast(QStringLiteral("Name"), QStringLiteral("大  米")));
        QCOMPARE(t.fieldByName(QStringLiteral("ID"))->asInteger(), 10003);
        QCOMPARE(t.fieldByName(QStringLiteral("Single_Price"))->asString(), QStringLiteral("2.5"));
        // A failed locate leaves the cursor on the row it was on.
        QVERIFY(!t.locateLast(QStringLiteral("Name"), QStringLiteral("大米")));
        QCOMPARE(t.fieldByName(QStringLiteral("ID"))->asInteger(), 10003);
    }
};

// Generates a main that runs TestDataset's slots without creating a GUI application.
QTEST_GUILESS_MAIN(TestDataset)
#include "test_dataset.moc"
