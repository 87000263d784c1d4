/*
 * Feeds a data source from memory through the ordinary database layer: makeResult builds the rows,
 * ResultBackend hands them out for whatever statement is executed, and OpenResult joins
 * connection, query and source on top. The memory measures read Linux's /proc files; call
 * ResetPeakResident before the work and PeakResidentBytes after it to get the peak of that work.
 */
#pragma once

// The result both grid benchmarks show: eight typed columns made in memory,
// a query open on it, and the measures they take.
#include "platform/db/dbbackend.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbsource.h"
#include "platform/db/dbtext.h"

#include <QElapsedTimer>

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

namespace gridbench {

inline std::shared_ptr<TDBResultSet> makeResult(qint64 rows)
{
    auto r = std::make_shared<TDBResultSet>(QList<TDBColumnDef>{
        DescribeColumn("id", "int"), DescribeColumn("big", "bigint"), DescribeColumn("amount", "decimal", 0, 18, 4),
        DescribeColumn("ratio", "float"), DescribeColumn("name", "nvarchar", 40), DescribeColumn("code", "varchar", 20),
        DescribeColumn("stamp", "datetime2", 0, 0, 7), DescribeColumn("flag", "bit")});
    const qint64 base = qint64(dbtext::DaysFromCivil(2024, 1, 1)) * dbtext::TicksPerDay;
    for (qint64 i = 0; i < rows; ++i) {
        r->AppendInt(0, i + 1);
        r->AppendInt(1, 1000000000000 + 7 * i);
        // The column has scale 4, so the integers count ten-thousandths: row 0 holds 1 for 0.0001,
        // row 1 holds 12346 for 1.2346.
        r->AppendScaled(2, 1 + 12345 * i);
        // Rows 3, 10, 17 and so on are NULL here.
        if (i % 7 == 3)
            r->AppendNull(3);
        else
            r->AppendDouble(3, 0.5 + 0.25 * double(i));
        r->AppendText(4, QStringLiteral("名前 %1").arg(i));
        const QByteArray code = "C" + QByteArray::number(i);
        r->AppendLatin1(5, code.constData(), code.size());
        r->AppendTicks(6, base + i * 10000);
        r->AppendBool(7, i % 2);
        r->EndRow();
    }
    return r;
}

class ResultBackend : public TDBBackend
{
public:
    std::shared_ptr<TDBResultSet> result;
    void Connect(const TFDConnectionParams &) override {}
    void Disconnect() override {}
    TDBBatch Execute(const TDBRequest &) override
    {
        // The request is not looked at; each execution shares the one result object, not a copy.
        TDBBatch b;
        b.results.push_back(result);
        return b;
    }
    void Cancel() override {}
    void SetAutoCommit(bool) override {}
    QString DriverName() const override { return QStringLiteral("bench"); }
    QStringList InfoReport() const override { return {}; }
};

// A query open on a result made in memory.
struct OpenResult
{
    explicit OpenResult(qint64 rows)
    {
        auto b = std::make_unique<ResultBackend>();
        // Set before the move below: afterwards b no longer holds the backend.
        b->result = makeResult(rows);
        con.SetBackend(std::move(b));
        con.Open();
        query.SetConnection(&con);
        query.SetSilent(true);
        query.Open(QStringLiteral("select"));
        source.SetDataSet(&query);
    }
    // Members are destroyed last to first, so source goes before query and query before con, each
    // ahead of what it was attached to.
    TFDConnection con;
    TFDQuery query;
    TDataSource source;
};

inline qint64 residentBytes()
{
    // Freed heap pages would still count as resident. The figures in statm are pages, hence the
    // factor below; an unreadable file gives 0.
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    qint64 size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The resident high-water mark of the process (VmHWM).
inline qint64 PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            qint64 kb = 0;
            status >> kb;
            return kb * 1024;
        }
        // Drops the rest of an unwanted line so that the next read starts at a label.
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// The high-water mark starts again from the resident size now, freed
// memory given back first.
inline void ResetPeakResident()
{
    residentBytes();
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

inline double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace gridbench
