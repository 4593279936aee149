// The printing of the results: each action's floor and program times with their ratio and goal, then the goals of the
// whole program.

#include "bench/bench.h"

#include "bench/process.h"

#include <algorithm>
#include <cstdio>

namespace {

// The vector is taken by value, so sorting it leaves the caller's timings in run order. It returns
// -1 when there are no runs.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // For an odd count this is the middle value: {3, 1, 2} gives 2. For an even count it is the
    // mean of the two middle values: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

double ActionResult::floorMedian() const
{
    return median(floorMs);
}

double ActionResult::programMedian() const
{
    return median(programMs);
}

double ActionResult::programCpuMedian() const
{
    return median(programCpuMs);
}

// Prints the table of actions first, then the whole program's goals. An action's goal is its
// median program time against 2 x its median floor time + 16 ms.
void Bench::print()
{
    std::printf("\nResults at %lld records (times in ms, medians; goal: program <= 2 x floor + 16 ms)\n",
                static_cast<long long>(m_records));
    std::printf("%-56s %10s %10s %7s %10s  %s\n", "action", "floor", "program", "ratio", "2xF+16", "goal");
    int missed = 0, measured = 0;
    QStringList missedNames;
    for (const auto &r : m_results) {
        // An action that was not measured prints dashes and its status, with its notes on the
        // lines below. It counts towards neither the measured nor the missed tally.
        if (!r->measured()) {
            std::printf("%-56s %10s %10s %7s %10s  %s\n", qPrintable(r->name), "-", "-", "-", "-",
                        qPrintable(r->status));
            for (const QString &n : std::as_const(r->notes))
                std::printf("    %s\n", qPrintable(n));
            continue;
        }
        const double f = r->floorMedian(), p = r->programMedian();
        // For example, a floor of 10 ms gives a limit of 36 ms. A program time of 30 ms is then
        // met and 40 ms is missed.
        const double limit = 2 * f + 16;
        // A reference action shows its ratio but no limit, and it is left out of the counts.
        if (r->reference) {
            std::printf("%-56s %10.2f %10.2f %7.1f %10s  %s\n", qPrintable(r->name), f, p, f > 0 ? p / f : 0.0, "",
                        "(no goal)");
            continue;
        }
        const bool met = p <= limit;
        ++measured;
        if (!met) {
            ++missed;
            missedNames << r->name;
        }
        // The ratio is printed as 0 when the floor median is 0, which avoids a division by zero.
        std::printf("%-56s %10.2f %10.2f %7.1f %10.2f  %s\n", qPrintable(r->name), f, p, f > 0 ? p / f : 0.0, limit,
                    met ? "met" : "MISSED");
    }

    std::printf("\nGoals at %lld records\n", static_cast<long long>(m_records));
    std::printf("  %-62s %s\n", "every action within 2 x its floor + 16 ms:",
                qPrintable(missed == 0 ? QStringLiteral("met (%1 actions)").arg(measured)
                                       : QStringLiteral("MISSED by %1 of %2: %3")
                                             .arg(missed)
                                             .arg(measured)
                                             .arg(missedNames.join(QStringLiteral("; ")))));
    // This returns the first result whose name begins with the prefix, so the order in which the
    // actions were added decides which result a goal reads.
    const auto find = [&](const QString &prefix) -> const ActionResult * {
        for (const auto &r : m_results) {
            if (r->name.startsWith(prefix))
                return r.get();
        }
        return nullptr;
    };
    // Checks one program median against an absolute limit. When the action has no result it prints
    // "not measured", and when it was not measured it prints its status. Processor time is added
    // only where it was recorded.
    const auto goal = [&](const QString &what, const ActionResult *r, double limitMs) {
        if (!r || !r->measured()) {
            std::printf("  %-62s %s\n", qPrintable(what + QLatin1Char(':')),
                        r ? qPrintable(r->status) : "not measured");
            return;
        }
        const double p = r->programMedian();
        if (r->programCpuMs.empty())
            std::printf("  %-62s %s (%.0f ms)\n", qPrintable(what + QLatin1Char(':')), p <= limitMs ? "met" : "MISSED",
                        p);
        else
            std::printf("  %-62s %s (%.0f ms; processor time %.0f ms)\n", qPrintable(what + QLatin1Char(':')),
                        p <= limitMs ? "met" : "MISSED", p, r->programCpuMedian());
    };
    const ActionResult *startup = find(QStringLiteral("start-up"));
    // Only the wording depends on the record count. The limit is 500 ms at any size.
    goal(m_records >= 1000000 ? QStringLiteral("start-up to the main window within 0.5 s")
                              : QStringLiteral("start-up within 0.5 s (the goal is set at 1,000,000)"),
         startup, 500);
    const double mb = double(m_programStartKb) / 1024;
    // A peak of 0 means start-up memory was not taken, and it is reported as not measured rather
    // than as met.
    std::printf("  %-62s %s (program's peak %.0f MB; this process with the window open %.0f MB)\n",
                "resident memory with Table1 open within 150 MB:",
                m_programStartKb == 0 ? "not measured" : (mb <= 150 ? "met" : "MISSED"), mb, double(m_formKb) / 1024);
    const bool large = m_records >= 1000000;
    goal(large ? QStringLiteral("whole-table summary (text 7) within 0.2 s")
               : QStringLiteral("whole-table summary within 0.2 s (the goal is set at 1,000,000)"),
         find(QStringLiteral("whole-table summary")), 200);
    goal(large ? QStringLiteral("sum of the most frequent goods (text 2) within 20 ms")
               : QStringLiteral("sum of the most frequent goods within 20 ms (set at 1,000,000)"),
         find(QStringLiteral("sum of the most frequent")), 20);
    goal(QStringLiteral("showing the entry page within 1 s"), find(QStringLiteral("show the entry page")), 1000);
    goal(QStringLiteral("report of the last 100,000 records: first page within 1 s"),
         find(QStringLiteral("report: first")), 1000);
    goal(QStringLiteral("report of the last 100,000 records: all pages within 10 s"),
         find(QStringLiteral("report: all")), 10000);
    goal(QStringLiteral("report of the last 100,000 records saved as PDF within 2 s"),
         find(QStringLiteral("report saved as PDF")), 2000);
    goal(QStringLiteral("deleting all records of a one-year query within 0.3 s"), find(QStringLiteral("delete all")),
         300);
    // Each analysis and history action is checked against the limit and name it set for itself
    // when it was measured.
    for (const auto &r : m_results) {
        if (r->name.startsWith(QStringLiteral("analysis:")) || r->name.startsWith(QStringLiteral("history:")))
            goal(r->name + QStringLiteral(" within %1").arg(r->limitName), r.get(), r->limitMs);
    }
    // This is the peak of the bench process itself, which holds the floor's connection and the
    // main window together.
    std::printf("  peak resident memory of this process: %.0f MB\n", double(peakResidentKb()) / 1024);
    std::fflush(stdout);
}
