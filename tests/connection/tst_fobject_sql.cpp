/*
 * Compares the generated catalogue statements with expected text, character by character.
 * loadGolden turns a file of headed statements into a map, and the first test walks kinds,
 * dialects and the system flag and looks up each combination in it. The other tests spell out
 * their expected strings in place. The fixture saves the global option record before each test and
 * writes it back afterwards, so a test may change an option without affecting the next one.
 */
#include "connection/fobject_sql.h"
#include "core/zkoption.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace {

// "### <case>" headers, each followed by its statement; the "use" line's
// CR LF is written as a plain line break.
QMap<QString, QString> loadGolden(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty map, which the caller's count check turns into a failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> cases;
    QString name;
    QStringList lines;
    // Stores the lines gathered under the current header. Until the first header the name is
    // empty, so text ahead of it is dropped. A repeated header replaces the earlier entry, because
    // insert overwrites.
    auto flush = [&] {
        if (!name.isEmpty())
            cases.insert(name, lines.join(QLatin1Char('\n')));
        lines.clear();
    };
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("### "))) {
            flush();
            name = line.mid(4);
        } else {
            lines << line;
        }
    }
    // The file's final line break leaves one empty string after the split, which would add a line
    // break to the last statement. Only the last case is trimmed: a blank line before a header
    // stays part of the statement above it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // No header follows the last case, so it is stored here.
    flush();
    return cases;
}

struct DialectCase
{
    const char *name;
    int version;
    bool azure;
};

class CatalogueStatements : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = zkOption;
        zkOption.UseLowerName = true;
    }
    void TearDown() override { zkOption = saved; }
    TzkOption saved;
};

TEST_F(CatalogueStatements, ObjectNamesPerKindAndDialect)
{
    const QMap<QString, QString> golden =
        loadGolden(QStringLiteral(ZK_SOURCE_DIR "/tests/connection/data/getobject.txt"));
    // The loop skips combinations that have no entry, so without this count a missing case would
    // go unnoticed. 4 kinds, 4 dialects and 2 flags make 32 names, of which at most 20 can match.
    ASSERT_EQ(golden.size(), 20);
    const DialectCase dialects[] = {{"v8", 8, false}, {"v9", 9, false}, {"v16", 16, false}, {"azure", 12, true}};
    for (const char *kind : {"TABLE", "VIEW", "PROCEDURE", "FUNCTION"}) {
        for (const DialectCase &d : dialects) {
            for (const bool system : {false, true}) {
                // TABLE, v9 and system give "TABLE v9 system", the header text after its "### ".
                const QString name = QStringLiteral("%1 %2%3").arg(QLatin1String(kind), QLatin1String(d.name),
                                                                   system ? QStringLiteral(" system") : QString());
                if (!golden.contains(name))
                    continue;
                SCOPED_TRACE(name.toStdString());
                const TCatalogDialect dialect{d.version, d.azure, system};
                QString sql = GetObjectSQL(dialect, QStringLiteral("SalesDB"), QString::fromLatin1(kind));
                sql.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                EXPECT_EQ(sql.toStdString(), golden.value(name).toStdString());
            }
        }
    }
    // Kind words in any case; other kinds have no statement.
    EXPECT_EQ(GetObjectSQL({16, false, false}, "SalesDB", "table"),
              GetObjectSQL({16, false, false}, "SalesDB", "TABLE"));
    EXPECT_TRUE(GetObjectSQL({16, false, false}, "SalesDB", "TRIGGER").isEmpty());
}

TEST_F(CatalogueStatements, NamesAreBracketedWithTheirClosingBracketDoubled)
{
    // An empty name gives no use line at all, not one with empty brackets.
    EXPECT_EQ(UseText(QString()), QString());
    EXPECT_EQ(UseText(QStringLiteral("Sales DB")), QStringLiteral("use [Sales DB]\r\n"));
    EXPECT_EQ(UseText(QStringLiteral("a]b")), QStringLiteral("use [a]]b]\r\n"));
    // A catalogue name that begins with a bracket is a name, not bracketing.
    EXPECT_EQ(UseText(QStringLiteral("[x]; drop table t;--")), QStringLiteral("use [[x]]; drop table t;--]\r\n"));
    // The opening bracket stays single and the closing one is doubled, giving [Sales]], before the
    // outer pair is added.
    EXPECT_EQ(UseText(QStringLiteral("[Sales]")), QStringLiteral("use [[Sales]]]\r\n"));
    EXPECT_TRUE(GetObjectSQL({16, false, false}, QStringLiteral("x]y"), QStringLiteral("VIEW"))
                    .startsWith(QStringLiteral("use [x]]y]\r\nselect  a.name   from  [x]]y].sys.objects as a ")));
    // A catalogue name is bracketed whatever the option says.
    zkOption.UseLowerName = false;
    EXPECT_EQ(UseText(QStringLiteral("SalesDB")), QStringLiteral("use [SalesDB]\r\n"));
}

TEST_F(CatalogueStatements, UsersAndSchemasDatabasesAndTypes)
{
    const QString schemas9 = GetUserSQL({9, false, false}, QStringLiteral("SalesDB"), false);
    // The runs of 41 and 59 blanks belong to the statement; the comparison is exact, so a change
    // in padding fails here.
    EXPECT_EQ(schemas9, QStringLiteral("use [SalesDB] SELECT sc.name from sys.schemas sc")
                            + QString(41, QLatin1Char(' '))
                            + QStringLiteral("inner join sys.database_principals ow on sc.principal_id = "
                                             "ow.principal_id order by sc.name")
                            + QString(59, QLatin1Char(' ')));
    EXPECT_EQ(GetUserSQL({8, false, false}, QStringLiteral("SalesDB"), false),
              QStringLiteral("use [SalesDB] select name from sysusers order by name"));
    EXPECT_TRUE(GetUserSQL({9, false, false}, QStringLiteral("SalesDB"), true)
                    .startsWith(QStringLiteral("use [SalesDB]\r\nselect name from sys.database_principals where ")));
    EXPECT_TRUE(GetUserSQL({8, false, false}, QStringLiteral("SalesDB"), true)
                    .startsWith(QStringLiteral("use [SalesDB]\r\nselect name from sysusers where ")));
    EXPECT_EQ(GetDatabaseSQL(true), QStringLiteral("select name from sys.databases"));
    EXPECT_EQ(GetDatabaseSQL(false),
              QStringLiteral("select name from master.dbo.sysdatabases where has_dbaccess(name) = 1"));
    // The argument selects the list: 58 limits it to six xtype values, 45 leaves it unfiltered.
    EXPECT_EQ(GetDataTypeSQL(58),
              QStringLiteral("select name from systypes where xtype in (48, 52, 56, 106, 108, 127) order by name"));
    EXPECT_EQ(GetDataTypeSQL(45), QStringLiteral("select name from systypes order by name"));
}

} // namespace
