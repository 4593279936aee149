// The engine's contract, on SQLite files and on a PostgreSQL server alike.

#include "store/app_error.h"
#include "store/dataset.h"
#include "store/pg_backend.h"
#include "store/sql_texts.h"
#include "store/text_forms.h"
#include "tests/fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Where = DataFolder::Where;

QString errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const AppError &e) {
        return e.message();
    }
    return QString();
}

// In a child process, a network of its own with only the loopback, whose name server (named by a resolv.conf mounted
// over the system's) takes every question and never answers, as on a dead network: connects to a server by its host
// name with a 2 s limit. 0 when the connection failed with the time-out message while the waiting window was told
// meanwhile; 77 when no such network can be made here.
int connectThroughADeadResolver()
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 77;
    char conf[] = "/tmp/vanterlo-resolv-XXXXXX";
    const int fd = ::mkstemp(conf);
    const char text[] = "nameserver 127.0.0.9\noptions timeout:5 attempts:2\n";
    if (fd < 0 || ::write(fd, text, sizeof text - 1) != ssize_t(sizeof text - 1))
        return 77;
    ::close(fd);
    const bool mounted = ::mount(conf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(conf);
    // The loopback up, and a socket on the name server's address that is never read from.
    const int hole = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo{};
    std::strcpy(lo.ifr_name, "lo");
    if (!mounted || hole < 0 || ::ioctl(hole, SIOCGIFFLAGS, &lo) != 0)
        return 77;
    lo.ifr_flags = short(lo.ifr_flags | IFF_UP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    ::inet_pton(AF_INET, "127.0.0.9", &at.sin_addr);
    if (::ioctl(hole, SIOCSIFFLAGS, &lo) != 0 || ::bind(hole, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0)
        return 77;

    ServerWait::setConnectLimit(2000);
    int told = 0;
    ServerWait::setWatcher({[&told](const QString &, qint64) { ++told; }, [] {}});
    const QString message =
        errorOf([] { Database db(QStringLiteral("host=canteen-server.example dbname=ledger user=clerk")); });
    std::fprintf(stderr, "%s\n(told %d times)\n", qPrintable(message), told);
    return message.contains(QStringLiteral("服务器 2 秒内没有应答")) && told > 0 ? 0 : 1;
}

// Each case once per backend: the column "server" says which.
void addBackends()
{
    QTest::addColumn<bool>("server");
}

#define OPEN_LEDGER(data)                                                                                              \
    QFETCH(bool, server);                                                                                              \
    if (server)                                                                                                        \
        SKIP_WITHOUT_SERVER();                                                                                         \
    DataFolder data(server ? Where::Server : Where::Files)

void addFour(DataFolder &data)
{
    data.addPurchase(1, QStringLiteral("大  米"), 2.5, 100.0, 250, QDate(2026, 3, 5));
    data.addPurchase(2, QStringLiteral("猪  肉"), 13.8, 3.5, 48.3, QDate(2026, 3, 5));
    data.addPurchase(3, QStringLiteral("大  米"), 2.6, 50.0, 130, QDate(2026, 3, 6));
    data.addPurchase(4, QStringLiteral("鸡  蛋"), 4.9, 10.0, 49, QDate(2026, 4, 1));
}

// The rows of an open dataset, each as its fields' texts joined by "|".
QStringList rowsOf(Dataset &d)
{
    QStringList rows;
    for (d.first(); !d.eof(); d.next()) {
        QStringList fields;
        for (int i = 0; i < d.fieldCount(); ++i)
            fields << d.field(i)->asString();
        rows << fields.join(QLatin1Char('|'));
        if (d.recNo() == d.recordCount())
            break;
    }
    return rows;
}

Table *jhb(QObject *parent = nullptr)
{
    auto *t = new Table(QStringLiteral("Table1"), parent);
    t->setTableName(QStringLiteral("JHB"));
    t->open();
    return t;
}

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT

    template <typename... Cases> static void rowsForBoth(const char *name, Cases... values)
    {
        for (const bool server : {false, true})
            ((QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(server ? "server" : "files", name))) << server)
             << ... << values);
    }

private slots:
    // The eight texts as the forms issue them, with their parameters by position.
    void sqlTexts_data()
    {
        addBackends();
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QStringList>("rows");
        const QString rice = QStringLiteral("大  米");
        const QDate d5(2026, 3, 5), d6(2026, 3, 6);
        const QStringList first = {QStringLiteral("1|大  米|2.5|100|250|2026-3-5"),
                                   QStringLiteral("2|猪  肉|13.8|3.5|48.3|2026-3-5")};
        rowsForBoth("query by name", QString::fromUtf8(SqlText::QueryByName), QVariantList{rice}, true,
                    QStringList{first[0], QStringLiteral("3|大  米|2.6|50|130|2026-3-6")});
        rowsForBoth("sum by name", QString::fromUtf8(SqlText::SumByName), QVariantList{rice}, false,
                    QStringList{QStringLiteral("380")});
        rowsForBoth("query by day", QString::fromUtf8(SqlText::QueryByDay), QVariantList{d5}, true, first);
        rowsForBoth("query by day, read-only", QString::fromUtf8(SqlText::QueryByDay), QVariantList{d6}, false,
                    QStringList{QStringLiteral("3|大  米|2.6|50|130|2026-03-06")});
        rowsForBoth("sum by day", QString::fromUtf8(SqlText::SumByDay), QVariantList{d5}, false,
                    QStringList{QStringLiteral("298.3")});
        rowsForBoth("query by range", QString::fromUtf8(SqlText::QueryByRange), QVariantList{d5, d6}, true,
                    first + QStringList{QStringLiteral("3|大  米|2.6|50|130|2026-3-6")});
        rowsForBoth("sum by range", QString::fromUtf8(SqlText::SumByRange), QVariantList{d6, QDate(2026, 4, 1)}, false,
                    QStringList{QStringLiteral("179")});
        rowsForBoth("group by name", QString::fromUtf8(SqlText::GroupByName), QVariantList{d5, QDate(2026, 4, 30)},
                    false,
                    QStringList{QStringLiteral("大  米|2|380"), QStringLiteral("猪  肉|1|48.3"),
                                QStringLiteral("鸡  蛋|1|49")});
        // Over no rows: one row whose value is null.
        rowsForBoth("sum of the empty summary", QString::fromUtf8(SqlText::SumOfSummary), QVariantList{}, false,
                    QStringList{QString()});
        rowsForBoth("sum by a name never bought", QString::fromUtf8(SqlText::SumByName),
                    QVariantList{QStringLiteral("大米")}, false, QStringList{QString()});
        rowsForBoth("a day without purchases", QString::fromUtf8(SqlText::QueryByDay), QVariantList{QDate(2026, 3, 7)},
                    true, QStringList{});
    }
    void sqlTexts()
    {
        OPEN_LEDGER(data);
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        QFETCH(bool, live);
        QFETCH(QStringList, rows);
        addFour(data);
        Query q(QStringLiteral("Query1"));
        q.setRequestLive(live);
        q.addSql(sql);
        QCOMPARE(q.paramCount(), params.size());
        q.prepare();
        for (int i = 0; i < params.size(); ++i) {
            if (params[i].typeId() == QMetaType::QDate)
                q.setParamDate(i, params[i].toDate());
            else
                q.setParamText(i, params[i].toString());
        }
        q.open();
        QCOMPARE(rowsOf(q), rows);
        if (rows.size() == 1 && rows[0].isEmpty())
            QVERIFY(q.field(0)->value().isNull());
    }

    // Fields by name and type, as the grids' captions and the edits know them.
    void fieldsAsTheProgramNamesThem_data()
    {
        addBackends();
        rowsForBoth("ledger");
    }
    void fieldsAsTheProgramNamesThem()
    {
        OPEN_LEDGER(data);
        addFour(data);
        QScopedPointer<Table> t(jhb());
        QStringList names;
        for (int i = 0; i < t->fieldCount(); ++i)
            names << t->field(i)->fieldName();
        QCOMPARE(names, (QStringList{"ID", "Name", "Single_Price", "Kount", "ZongPrice", "Sime"}));
        QCOMPARE(t->field(0)->dataType(), FieldType::Integer);
        QCOMPARE(t->field(1)->dataType(), FieldType::String);
        QCOMPARE(t->field(1)->size(), 8);
        QVERIFY(t->field(1)->required());
        QCOMPARE(t->field(4)->dataType(), FieldType::Float);
        QCOMPARE(t->field(5)->dataType(), FieldType::Date);
        QCOMPARE(t->fieldByName(QStringLiteral("zongprice"))->asString(), QStringLiteral("250"));
        QCOMPARE(t->fieldByName(QStringLiteral("Sime"))->asDate(), QDate(2026, 3, 5));

        Query q(QStringLiteral("Query1"));
        q.setRequestLive(true);
        q.addSql(QString::fromUtf8(SqlText::QueryByName));
        q.setParamText(0, QStringLiteral("鸡  蛋"));
        q.open();
        QCOMPARE(q.field(3)->fieldName(), QStringLiteral("Kount"));
        QCOMPARE(q.fieldByName(QStringLiteral("Single_Price"))->asString(), QStringLiteral("4.9"));
    }

    // Money sums come out exact to the last decimal shown.
    void exactSums_data()
    {
        addBackends();
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QString>("expected");
        QList<double> mixed;
        for (int i = 0; i < 700; ++i)
            mixed << 0.01 * (i % 97) << -0.03 << 12.345;
        for (const bool server : {false, true}) {
            const char *where = server ? "server" : "files";
            QTest::addRow("%s: 3000 x 49.9", where) << server << QList<double>(3000, 49.9) << "149700";
            QTest::addRow("%s: 40 x 2494.95", where) << server << QList<double>(40, 2494.95) << "99798";
            QTest::addRow("%s: mixed signs and decimals", where) << server << mixed << "8948.52";
            QTest::addRow("%s: products count as shown", where)
                << server << QList<double>{2.6 * 40, 0.1 * 3, 1.1 * 1.1} << "105.51";
            QTest::addRow("%s: thirds", where) << server << QList<double>(3, 1.0 / 3) << "0.999999999999999";
            QTest::addRow("%s: tiny values", where) << server << QList<double>{1e-7, 2e-7, 4e-7} << "7E-7";
            QTest::addRow("%s: huge values", where) << server << QList<double>{1e16, 1, -1e16, 0.5} << "1.5";
            QTest::addRow("%s: zero and negative zero", where) << server << QList<double>{0.0, -0.0} << "0";
        }
    }
    void exactSums()
    {
        OPEN_LEDGER(data);
        QFETCH(QList<double>, values);
        QFETCH(QString, expected);
        const QDate day(2026, 3, 2);
        {
            Transaction t(Session::database());
            int id = 1;
            for (double v : values)
                data.addPurchase(id++, QStringLiteral("大  米"), 1, 1, v, day);
            t.commit();
        }
        const struct
        {
            const char *sql;
            QVariantList params;
        } queries[] = {{SqlText::SumByName, {QStringLiteral("大  米")}},
                       {SqlText::SumByDay, {day}},
                       {SqlText::SumByRange, {day, day}},
                       {SqlText::GroupByName, {day, day}}};
        for (const auto &q : queries) {
            Statement st(Session::database(), QString::fromUtf8(q.sql));
            for (int i = 0; i < q.params.size(); ++i)
                st.bind(i, q.params[i]);
            QVERIFY(st.step());
            const int last = st.columnCount() - 1;
            QCOMPARE(st.columnType(last), Statement::FloatValue);
            QCOMPARE(formatGeneral(st.columnDouble(last)), expected);
        }
    }

    // What the engine refuses, in the words the program shows.
    void refusals_data()
    {
        addBackends();
        rowsForBoth("ledger");
    }
    void refusals()
    {
        OPEN_LEDGER(data);
        addFour(data);
        QCOMPARE(errorOf([&] { data.addPurchase(2, QStringLiteral("白  糖"), 1, 1, 1, QDate(2026, 3, 5)); }),
                 QStringLiteral("Key violation"));
        Statement noName(Session::database(), QStringLiteral("INSERT INTO JHB (ID, ZongPrice, Sime) VALUES (?,?,?)"));
        noName.bind(0, 9);
        noName.bind(1, 1.0);
        noName.bind(2, QDate(2026, 3, 5));
        QCOMPARE(errorOf([&] { noName.step(); }), QStringLiteral("Field 'Name' must have a value"));
        // A failed write inside a batch leaves the batch going: what was done before it is kept.
        Database &db = Session::database();
        {
            Transaction t(db);
            QVERIFY(db.inTransaction());
            data.addPurchase(5, QStringLiteral("白  糖"), 1, 1, 1, QDate(2026, 3, 5));
            QCOMPARE(db.changes(), 1);
            QCOMPARE(errorOf([&] { data.addPurchase(5, QStringLiteral("白  糖"), 1, 1, 1, QDate(2026, 3, 5)); }),
                     QStringLiteral("Key violation"));
            data.addPurchase(6, QStringLiteral("白  糖"), 1, 1, 1, QDate(2026, 3, 5));
            t.commit();
        }
        QVERIFY(!db.inTransaction());
        QCOMPARE(data.count(QStringLiteral("JHB")), 6);
        Statement update(db, QStringLiteral("UPDATE JHB SET Kount=Kount WHERE Name=?"));
        update.bind(0, QStringLiteral("大  米"));
        update.step();
        QCOMPARE(db.changes(), 2);
    }

    // A live query's delete removes the purchase record; other PCs' records appear when a table is opened anew; a
    // record changed or deleted by another user is neither overwritten nor deleted, and nothing else is lost.
    void otherUsers_data()
    {
        addBackends();
        rowsForBoth("ledger");
    }
    void otherUsers()
    {
        OPEN_LEDGER(data);
        addFour(data);
        Query q(QStringLiteral("Query1"));
        q.setRequestLive(true);
        q.addSql(QString::fromUtf8(SqlText::QueryByDay));
        q.setParamDate(0, QDate(2026, 3, 5));
        q.open();
        q.deleteRecord();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(data.count(QStringLiteral("JHB")), 3);
        q.close();

        QScopedPointer<Table> t(jhb());
        Database other(data.alias()); // another PC
        const auto run = [&](const QString &sql) {
            Statement st(other, sql);
            st.step();
        };
        run(QStringLiteral("INSERT INTO JHB VALUES (7, '白  糖', 3, 1, 3, '2026-03-07')"));
        QCOMPARE(t->recordCount(), 3);
        t->close();
        t->open();
        QCOMPARE(t->recordCount(), 4);
        t->last();
        QCOMPARE(t->fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("白  糖"));

        // Row 2 (ID 3) is changed by the other PC, rows 3 and 4 (IDs 4 and 7) deleted, all while this PC shows them.
        // Once this PC has met each, it shows what the ledger holds.
        run(QStringLiteral("UPDATE JHB SET Kount = 60 WHERE ID = 3"));
        t->moveTo(2);
        t->edit();
        t->fieldByName(QStringLiteral("Kount"))->setAsString(QStringLiteral("55"));
        QVERIFY(errorOf([&] { t->post(); }).endsWith(QLatin1String("Record changed by another user")));
        QCOMPARE(t->state(), Dataset::Edit); // the edit is kept for the user to look at
        t->cancel();
        QCOMPARE(t->fieldByName(QStringLiteral("Kount"))->asString(), QStringLiteral("60"));
        run(QStringLiteral("DELETE FROM JHB WHERE ID IN (4, 7)"));
        t->moveTo(4);
        t->edit();
        t->fieldByName(QStringLiteral("Kount"))->setAsString(QStringLiteral("11"));
        const QString gone = errorOf([&] { t->post(); });
        QVERIFY2(gone.endsWith(QLatin1String("Record deleted by another user")), qPrintable(gone));
        t->cancel();
        QCOMPARE(t->recordCount(), 2);
        QCOMPARE(t->fieldByName(QStringLiteral("ID"))->asInteger(), 3);
        // Nothing else is lost, and this PC goes on working.
        t->moveTo(1);
        t->edit();
        t->fieldByName(QStringLiteral("Kount"))->setAsString(QStringLiteral("101"));
        t->post();
        Statement check(other, QStringLiteral("SELECT ID, Kount FROM JHB ORDER BY ID"));
        QStringList rows;
        while (check.step())
            rows << check.column(0).toString() + QLatin1Char('=') + formatGeneral(check.columnDouble(1));
        QCOMPARE(rows, (QStringList{"2=101", "3=60"}));
    }

    // Many records deleted at once go in batches. A record another user changed or deleted meanwhile stops the
    // deletion at that record with the message a single deletion gives: the records before it are deleted (and kept
    // in the recycle bin), that record and the rest stay. A record that reads as shown but is stored in another form
    // is deleted all the same.
    void deleteManyStopsAtAnotherUsersChange_data()
    {
        addBackends();
        QTest::addColumn<QString>("other"); // what the other PC does first
        QTest::addColumn<int>("start");     // the record the deletion starts at (1-based)
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("stoppedAt"); // the record's ID, or 0
        QTest::addColumn<int>("deleted");
        const QString changed = QStringLiteral("Record changed by another user");
        const QString gone = QStringLiteral("Record deleted by another user");
        rowsForBoth("untouched, from the middle", QString(), 400, QString(), 0, 600);
        rowsForBoth("changed in a later batch", QStringLiteral("UPDATE JHB SET Kount = 99 WHERE ID = 1300"), 1, changed,
                    1300, 300);
        rowsForBoth("deleted in a later batch", QStringLiteral("DELETE FROM JHB WHERE ID = 1300"), 1, gone, 1300, 300);
        // From record 400 to the last (201 records), then back from record 399 to record 102 (298 records).
        rowsForBoth("changed before the start", QStringLiteral("UPDATE JHB SET Name = '白  糖' WHERE ID = 1100"), 400,
                    changed, 1100, 499);
        QTest::newRow("files: a date stored in another form")
            << false << QStringLiteral("UPDATE JHB SET Sime = '2026/3/5' WHERE ID = 1300") << 1 << QString() << 0
            << 600;
    }
    void deleteManyStopsAtAnotherUsersChange()
    {
        OPEN_LEDGER(data);
        QFETCH(QString, other);
        QFETCH(int, start);
        QFETCH(QString, error);
        QFETCH(int, stoppedAt);
        QFETCH(int, deleted);
        {
            Transaction tx(Session::database());
            for (int id = 1000; id < 1600; ++id)
                data.addPurchase(id, QStringLiteral("大  米"), 2.5, 4.0, 10.0, QDate(2026, 3, 5));
            tx.commit();
        }
        QScopedPointer<Table> t(jhb());
        // Every record shown once (scrolled through), so that each is known as it was.
        for (t->first(); !t->eof(); t->next())
            QCOMPARE(t->fieldByName(QStringLiteral("Kount"))->asString(), QStringLiteral("4"));
        t->moveTo(start);
        QCOMPARE(t->fieldByName(QStringLiteral("ID"))->asInteger(), 1000 + start - 1);
        Database otherPc(data.alias());
        if (!other.isEmpty())
            Statement(otherPc, other).step();

        int told = 0;
        const QString got = errorOf([&] { t->deleteRecords(t->recordCount(), [&](int done) { told = done; }); });
        QVERIFY2(error.isEmpty() ? got.isEmpty() : got.endsWith(error), qPrintable(got));
        QCOMPARE(told, deleted);
        const bool goneBefore = other.startsWith(QLatin1String("DELETE")); // the other PC's deletion is kept too
        // The records are shown as the ledger holds them: the one deleted elsewhere is gone from here too.
        QCOMPARE(t->recordCount(), 600 - deleted - (goneBefore ? 1 : 0));
        const auto count = [&](const char *sql) {
            Statement st(otherPc, QString::fromLatin1(sql));
            st.step();
            return int(st.columnInt(0));
        };
        QCOMPARE(count("SELECT count(*) FROM JHB_deleted"), deleted + (goneBefore ? 1 : 0));
        QCOMPARE(count("SELECT count(*) FROM JHB"), 600 - deleted - (goneBefore ? 1 : 0));
        if (stoppedAt) {
            QVERIFY2(got.contains(QString::number(stoppedAt)), qPrintable(got));
            // The record that stopped it is current; when that one is gone, the record after it.
            QCOMPARE(t->fieldByName(QStringLiteral("ID"))->asInteger(), goneBefore ? stoppedAt + 1 : stoppedAt);
            Statement kept(otherPc, QStringLiteral("SELECT count(*) FROM JHB WHERE ID = ?"));
            kept.bind(0, stoppedAt);
            kept.step();
            QCOMPARE(kept.columnInt(0), goneBefore ? 0 : 1);
        }
    }

    // A report reads its rows in growing steps; on a server the rows of the next step are on their way before it is
    // asked for. What this program writes between two steps (another window's edit, a deletion, a statement of its
    // own) is in the rows the next step gets, and every row is the record's, also where the numbers leave a gap.
    void rowsReadInStepsSeeWhatWasWrittenBetween_data()
    {
        addBackends();
        rowsForBoth("ledger");
    }
    void rowsReadInStepsSeeWhatWasWrittenBetween()
    {
        OPEN_LEDGER(data);
        QList<qint64> ids;
        {
            Transaction tx(Session::database());
            for (qint64 id = 1; id <= 23000; ++id) {
                if (id > 3000 && id <= 20000)
                    continue; // no records 3001..20000: the rows around the gap are read one window at a time
                ids << id;
                data.addPurchase(id, QStringLiteral("大  米"), 2, double(id), 2.0 * id, QDate(2026, 1, 1));
            }
            tx.commit();
        }
        QScopedPointer<Table> t(jhb());
        QCOMPARE(t->recordCount(), ids.size());
        QHash<qint64, QVariant> expected;
        for (qint64 id : ids)
            expected.insert(id, QVariant(double(id)));
        const int kount = t->fieldByName(QStringLiteral("Kount"))->index();
        const int key = t->fieldByName(QStringLiteral("ID"))->index();
        Statement change(Session::database(), QStringLiteral("UPDATE JHB SET Kount=? WHERE ID=?"));
        Statement remove(Session::database(), QStringLiteral("DELETE FROM JHB WHERE ID=?"));
        Database other(data.alias()); // another PC's reads and writes do not disturb the steps either

        const QList<std::pair<int, std::function<void()>>> steps{
            {40,
             [&] { // a statement of this program
                 change.reset();
                 change.bind(0, -1.0);
                 change.bind(1, 50);
                 change.step();
                 expected[50] = QVariant(-1.0);
             }},
            {1000,
             [&] { // the dataset's own edit, as a grid posts it
                 t->moveTo(1501);
                 t->edit();
                 t->fieldByName(QStringLiteral("Kount"))->setAsString(QStringLiteral("7777"));
                 t->post();
                 expected[1501] = QVariant(7777.0);
             }},
            {2000,
             [&] { // a deletion: the row is shown empty
                 remove.reset();
                 remove.bind(0, 20101);
                 remove.step();
                 expected[20101] = QVariant();
                 Statement read(other, QStringLiteral("SELECT count(*) FROM JHB"));
                 read.step();
             }},
            {4000, [] {}},
        };
        int next = 0;
        for (const auto &[size, between] : steps) {
            const int n = std::min(size, int(ids.size()) - next);
            std::vector<QVariant> values;
            t->readRecords(next, n, {key, kount}, values);
            for (int i = 0; i < n; ++i) {
                const qint64 id = ids[next + i];
                const QVariant &read = values[size_t(i) * 2 + 1];
                QVERIFY2(read == expected[id] || (read.isNull() && expected[id].isNull()),
                         qPrintable(QStringLiteral("record %1: %2 instead of %3")
                                        .arg(id)
                                        .arg(read.toString(), expected[id].toString())));
                QCOMPARE(values[size_t(i) * 2], expected[id].isNull() ? QVariant() : QVariant(id));
            }
            next += n;
            between();
        }
        QCOMPARE(next, ids.size());
    }

    // Two PCs post new records with the same number at the same time: both are stored under distinct numbers, and
    // the second is told the number its record got.
    void concurrentNewRecords_data()
    {
        addBackends();
        rowsForBoth("ledger");
    }
    void concurrentNewRecords()
    {
        OPEN_LEDGER(data);
        addFour(data);
        static QStringList notices;
        notices.clear();
        Dataset::setNotice([](const QString &text) { notices << text; });
        QScopedPointer<Table> t(jhb());
        const QString alias = data.alias();
        std::atomic<bool> holding{false};
        QString otherError;
        // The other PC writes number 5 and holds its transaction open a moment before it commits.
        std::thread other([&] {
            try {
                Database db(alias);
                Transaction tx(db);
                Statement st(db, QStringLiteral("INSERT INTO JHB VALUES (5, '白  糖', 3, 1, 3, '2026-03-07')"));
                st.step();
                holding = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                tx.commit();
            } catch (const AppError &e) {
                otherError = e.message();
                holding = true;
            }
        });
        while (!holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        t->append();
        t->fieldByName(QStringLiteral("ID"))->setAsInteger(5); // the next number as this PC saw it
        t->fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("面  粉"));
        t->fieldByName(QStringLiteral("ZongPrice"))->setAsString(QStringLiteral("8"));
        t->fieldByName(QStringLiteral("Sime"))->setAsString(QStringLiteral("2026-3-7"));
        t->post();
        other.join();
        Dataset::setNotice(nullptr);
        QCOMPARE(otherError, QString());
        QCOMPARE(t->fieldByName(QStringLiteral("ID"))->asInteger(), 6);
        QCOMPARE(t->fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("面  粉"));
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].contains(QLatin1String("6")) && notices[0].contains(QStringLiteral("流水号 5")),
                 qPrintable(notices[0]));
        Statement check(Session::database(), QStringLiteral("SELECT ID, Name FROM JHB WHERE ID >= 5 ORDER BY ID"));
        QStringList rows;
        while (check.step())
            rows << check.column(0).toString() + QLatin1Char('=') + check.column(1).toString();
        QCOMPARE(rows, (QStringList{QStringLiteral("5=白  糖"), QStringLiteral("6=面  粉")}));
    }

    // On a server each connection has its own summary: two clerks building theirs at the same time never empty or
    // mix each other's.
    void summariesPerConnection()
    {
        SKIP_WITHOUT_SERVER();
        DataFolder data(Where::Server);
        Database a(data.alias()), b(data.alias());
        const auto build = [](Database &db, int rows, const char *total) {
            Transaction tx(db);
            db.exec("DELETE FROM huizong");
            Statement insert(db, QStringLiteral("INSERT INTO huizong VALUES (?,?,?,?)"));
            for (int i = 1; i <= rows; ++i) {
                insert.reset();
                insert.bind(0, i);
                insert.bind(1, QStringLiteral("大  米"));
                insert.bind(2, 1);
                insert.bind(3, QString::fromLatin1(total));
                insert.step();
            }
            tx.commit();
        };
        const auto sum = [](Database &db) {
            Statement st(db, QString::fromUtf8(SqlText::SumOfSummary));
            st.step();
            return st.columnType(0) == Statement::NullValue ? QStringLiteral("null")
                                                            : formatGeneral(st.columnDouble(0));
        };
        // Interleaved: a starts, b builds and commits, a commits.
        a.begin();
        {
            Statement insert(a, QStringLiteral("INSERT INTO huizong VALUES (1, '大  米', 3000, 149700)"));
            insert.step();
        }
        build(b, 40, "2494.95");
        QCOMPARE(sum(b), QStringLiteral("99798"));
        a.exec("COMMIT");
        QCOMPARE(sum(a), QStringLiteral("149700"));
        QCOMPARE(sum(b), QStringLiteral("99798"));
        a.exec("DELETE FROM huizong");
        QCOMPARE(sum(a), QStringLiteral("null"));
        QCOMPARE(sum(b), QStringLiteral("99798"));
    }

    // A connection the server ended (a restart, an administrator): a read meets the loss and runs again on a
    // connection made anew, with its own summary table again; nothing is told. A write that met the loss is never
    // sent twice: it fails with a clear message, and the next statement finds the connection made anew.
    void aLostConnectionIsMadeAnew()
    {
        SKIP_WITHOUT_SERVER();
        DataFolder data(Where::Server);
        addFour(data);
        Database &db = Session::database();
        const auto backend = [&db] {
            Statement pid(db, QStringLiteral("SELECT pg_backend_pid()"));
            return pid.step() ? pid.columnInt(0) : 0;
        };
        const auto end = [&data](qint64 pid) { QVERIFY(endServerSession(data.alias(), pid)); };
        const QString sql = QString::fromUtf8(SqlText::SumByName);
        const auto sumOf = [](Statement &sum) {
            sum.bind(0, QStringLiteral("大  米"));
            const bool row = sum.step();
            const QString text = row ? formatGeneral(sum.columnDouble(0)) : QStringLiteral("<none>");
            sum.reset();
            return text;
        };

        // A statement made after the loss.
        const qint64 first = backend();
        end(first);
        {
            Statement sum(db, sql);
            QCOMPARE(sumOf(sum), QStringLiteral("380"));
        }
        const qint64 second = backend();
        QVERIFY(second != first);

        // Prepared before the loss, and sent ahead after it.
        Statement ahead(db, sql);
        end(second);
        ahead.bind(0, QStringLiteral("大  米"));
        ahead.sendAhead();
        QVERIFY(ahead.step());
        QCOMPARE(formatGeneral(ahead.columnDouble(0)), QStringLiteral("380"));
        ahead.reset();

        // A write prepared before the loss is not sent again after it.
        Statement insert(db, QStringLiteral("INSERT INTO huizong VALUES (1, '大  米', 2, 380)"));
        end(backend());
        const QString message = errorOf([&] { insert.step(); });
        QVERIFY2(message.contains(QStringLiteral("连接断开了")), qPrintable(message));
        insert.reset();
        QCOMPARE(data.count(QStringLiteral("huizong")), 0);
        insert.step();
        insert.reset();
        QCOMPARE(data.count(QStringLiteral("huizong")), 1);
        data.addPurchase(9, QStringLiteral("白  糖"), 1, 1, 1, QDate(2026, 3, 5));
        QCOMPARE(data.count(QStringLiteral("JHB")), 5);
    }

    // A server that stops answering with the connection still open (a dead network looks the same): the statement is
    // given up within the limit with the lost-connection message, the program's thread keeps handling its events
    // meanwhile and the watcher is told, and once the server runs again the next statement works. A connection made
    // to a stopped server is refused within the connect limit.
    // A server named by its host name on a network whose name server does not answer: the lookup is bounded by the
    // connection's limit like the connection itself, and the window is not held meanwhile (it is told of the wait).
    // It needs a network and a mount table of its own, so root.
    void aHostNameThatGetsNoAnswer()
    {
        if (::geteuid() != 0)
            QSKIP("a network of its own needs root");
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0)
            ::_exit(connectThroughADeadResolver());
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77)
            QSKIP("no network of its own can be made here");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void aSilentServerIsGivenUp()
    {
        SKIP_WITHOUT_SERVER();
        DataFolder data(Where::Server);
        addFour(data);
        Database &db = Session::database();
        Statement pid(db, QStringLiteral("SELECT pg_backend_pid()"));
        QVERIFY(pid.step());
        const pid_t backend = pid_t(pid.columnInt(0));
        pid.reset();

        // The server itself, for the connection made later.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(backend));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const pid_t postmaster = pid_t(stat.readAll().split(' ').value(3).toInt());
        QVERIFY(postmaster > 1);

        const int limit = ServerWait::answerLimit();
        const int connectLimit = ServerWait::connectLimit();
        ServerWait::setAnswerLimit(2000);
        ServerWait::setConnectLimit(2000);
        int told = 0, ended = 0, ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(100);
        ServerWait::setWatcher({[&](const QString &server, qint64) {
                                    ++told;
                                    QVERIFY(server.contains(QStringLiteral("vanterlo_test")));
                                    QCoreApplication::processEvents();
                                },
                                [&] { ++ended; }});
        const auto restore = qScopeGuard([&] {
            ServerWait::setAnswerLimit(limit);
            ServerWait::setConnectLimit(connectLimit);
            ServerWait::setWatcher({});
        });

        QCOMPARE(::kill(backend, SIGSTOP), 0);
        auto resume = qScopeGuard([backend] { ::kill(backend, SIGCONT); });
        QElapsedTimer clock;
        clock.start();
        const QString message = errorOf([&] {
            Statement sum(db, QString::fromUtf8(SqlText::SumByName));
            sum.bind(0, QStringLiteral("大  米"));
            sum.step();
        });
        const qint64 waited = clock.elapsed();
        QVERIFY2(waited >= 2000 && waited < 4000, qPrintable(QString::number(waited)));
        QVERIFY2(message.contains(QStringLiteral("没有应答")), qPrintable(message));
        // The sentence for the user first, ending in "。"; the engine's text after it.
        QVERIFY2(message.section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("。")), qPrintable(message));
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(told >= 10);
        QCOMPARE(ended, 1);
        resume.dismiss();
        ::kill(backend, SIGCONT);

        Statement sum(db, QString::fromUtf8(SqlText::SumByName));
        sum.bind(0, QStringLiteral("大  米"));
        QVERIFY(sum.step());
        QCOMPARE(formatGeneral(sum.columnDouble(0)), QStringLiteral("380"));
        sum.reset();

        // The postmaster stopped: a new connection gets no answer.
        QCOMPARE(::kill(postmaster, SIGSTOP), 0);
        auto resumeServer = qScopeGuard([postmaster] { ::kill(postmaster, SIGCONT); });
        clock.restart();
        const QString refused = errorOf([&] { Database other(data.alias()); });
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(refused.startsWith(QStringLiteral("无法连接数据库服务器")) &&
                     refused.contains(QStringLiteral("没有应答")),
                 qPrintable(refused));
    }

    // A role that may read and write the ledger but not make temporary tables cannot keep a summary: it is told which
    // right is missing.
    void aMissingRightIsNamed()
    {
        SKIP_WITHOUT_SERVER();
        DataFolder data(Where::Server);
        Database &db = Session::database();
        const QString database = db.displayName().section(QLatin1Char('/'), -1);
        db.exec("DROP ROLE IF EXISTS vanterlo_notemp");
        db.exec("CREATE ROLE vanterlo_notemp LOGIN");
        const auto drop = qScopeGuard([&data] {
            Database admin(data.alias());
            admin.tryExec("DROP OWNED BY vanterlo_notemp; DROP ROLE vanterlo_notemp");
        });
        db.exec(QStringLiteral("REVOKE TEMPORARY ON DATABASE %1 FROM PUBLIC; GRANT ALL ON ALL TABLES IN SCHEMA public "
                               "TO vanterlo_notemp")
                    .arg(database)
                    .toUtf8()
                    .constData());
        const QString message =
            errorOf([&] { Database clerk(data.alias() + QStringLiteral(" user=vanterlo_notemp")); });
        QVERIFY2(message.contains(QStringLiteral("缺少 TEMPORARY 权限")), qPrintable(message));
        QVERIFY2(message.section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("。")), qPrintable(message));
    }

    // A server that cannot be used at start: one clear message with the server and the reason, never the password.
    void serverRefusals_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no server listens") << "host=/tmp/vanterlo-no-server port=1 dbname=x password=Geheim42"
                                           << "连不上服务器";
        QTest::newRow("unknown user") << "user=vanterlo_nobody password=Geheim42"
                                      << "服务器拒绝了登录";
        QTest::newRow("no such database") << "dbname=vanterlo_missing password=Geheim42"
                                          << "服务器上没有这个数据库";
        QTest::newRow("no table JHB") << ""
                                      << "数据库中没有表 JHB";
        QTest::newRow("URI with a password") << "postgresql://someone:Geheim42@/x?host=/tmp/vanterlo-no-server&port=1"
                                             << "连不上服务器";
    }
    void serverRefusals()
    {
        SKIP_WITHOUT_SERVER();
        QFETCH(QString, alias);
        QFETCH(QString, reason);
        DataFolder empty(false, Where::Server);
        if (alias.isEmpty())
            alias = empty.alias();
        else if (!alias.startsWith(QLatin1String("postgresql:")))
            alias = DataFolder::testServer() + QLatin1Char(' ') + alias;
        QVERIFY(Database::isServerAlias(alias));
        const QString message = errorOf([&] { Database db(alias); });
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(!message.contains(QLatin1String("Geheim42")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("数据库服务器")), qPrintable(message));
    }

    // Names and passwords as the user reads them.
    void serverNames_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("name");
        QTest::newRow("URI") << "postgresql://clerk:Geheim42@db.example:5433/vanterlo"
                             << "db.example:5433/vanterlo";
        QTest::newRow("conninfo") << "host=db.example dbname=vanterlo password='Geheim 42'"
                                  << "db.example:5432/vanterlo";
        QTest::newRow("unreadable") << "host=db.example password=Geheim42 dbname"
                                    << "host=db.example password=*** dbname";
    }
    void serverNames()
    {
        QFETCH(QString, alias);
        QFETCH(QString, name);
        QVERIFY(Database::isServerAlias(alias));
        QCOMPARE(Backend::serverName(alias), name);
        QCOMPARE(Backend::withoutPassword(QStringLiteral("failed for %1").arg(alias), alias).contains("Geheim"), false);
        QVERIFY(!Database::isServerAlias(QStringLiteral("/home/canteen/data")));
    }

    // Markers by position, whatever their form; quotes and casts left alone.
    void serverSql_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("count");
        QTest::newRow("named") << QString::fromUtf8(SqlText::QueryByRange)
                               << "SELECT * FROM JHB WHERE JHB.Sime>=$1 And JHB.Sime<=$2" << 2;
        QTest::newRow("question marks") << "INSERT INTO JHB VALUES (?,?)"
                                        << "INSERT INTO JHB VALUES ($1,$2)" << 2;
        QTest::newRow("numbered") << "SELECT ?2, ?1, ?1"
                                  << "SELECT $2, $1, $1" << 2;
        QTest::newRow("quotes and casts") << "SELECT ':a?', \"x:y\", '2026-03-05'::date, :b"
                                          << "SELECT ':a?', \"x:y\", '2026-03-05'::date, $1" << 1;
        QTest::newRow("null-safe equality")
            << "UPDATE JHB SET Kount=? WHERE ID=? AND Name IS ? AND Sime is\n?"
            << "UPDATE JHB SET Kount=$1 WHERE ID=$2 AND Name IS NOT DISTINCT FROM $3 AND Sime is\nNOT DISTINCT FROM $4"
            << 4;
        QTest::newRow("comment") << "SELECT 1 -- what?\n, ?"
                                 << "SELECT 1 -- what?\n, $1" << 1;
        QTest::newRow("groups in order") << QString::fromUtf8(SqlText::GroupByName)
                                         << "SELECT Name ,count(*),sum(ZongPrice)from JHB WHERE JHB.Sime>=$1 And "
                                            "JHB.Sime<=$2 group by Name ORDER BY Name"
                                         << 2;
        QTest::newRow("groups already ordered")
            << "SELECT substr(Sime, 1, 7), Name FROM JHB GROUP BY 1, 2 ORDER BY 2"
            << "SELECT substr(Sime, 1, 7), Name FROM JHB GROUP BY 1, 2 ORDER BY 2" << 0;
        QTest::newRow("groups by position") << "SELECT substr(Sime, 1, 7), Name FROM JHB WHERE Sime >= ?1 GROUP BY 1, 2"
                                            << "SELECT substr(Sime, 1, 7), Name FROM JHB WHERE Sime >= $1 GROUP BY 1, "
                                               "2 ORDER BY 1, 2"
                                            << 1;
    }
    void serverSql()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(int, count);
        int n = -1;
        QCOMPARE(QString::fromUtf8(Backend::serverSql(sql, &n)), expected);
        QCOMPARE(n, count);
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
