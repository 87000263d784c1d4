#pragma once

// The result of a million rows of eight typed columns that the test server
// makes for the benchmarks that fetch through the driver.

#include <QString>
#include <QtGlobal>

namespace millionrows {

constexpr qint64 Rows = 1000000;
inline const char *const Sql = "select * from bench_rows";
inline const char *const Rules =
    "rule exact: select * from bench_rows\n"
    "  result: id int, big bigint, amount decimal(18,4), ratio float, name nvarchar(40), code varchar(20), "
    "stamp datetime2, flag bit\n"
    "  rows: 1000000 generated: seq, seq(1000000000000, 7), seq(0.0001, 1.2345), seq(0.5, 0.25), "
    "N'名前 {n}', 'C{n}', seq('2024-01-01 00:00:00', 0.001), seq\n";

// The same result with `rows` rows (a benchmark's small size).
inline QString RulesWithRows(qint64 rows)
{
    return QString::fromLatin1(Rules).replace(QStringLiteral("rows: 1000000"), QStringLiteral("rows: %1").arg(rows));
}

} // namespace millionrows
