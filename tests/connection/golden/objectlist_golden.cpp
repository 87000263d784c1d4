// Writes the object list's statements, one "### name" line per case and the
// statement's lines after "| ", into the file given: the texts the test
// ObjectListStatements compares the builder with.
#include "connection/objectlistcases.h"
#include "core/zkoption.h"

#include <QSaveFile>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    // As the test reads them.
    zkOption.UseLowerName = true;
    QString text = QStringLiteral("# The object list's statement per view, dialect, system-object setting (_sys)\n"
                                  "# and fragmentation (_frag); database SalesDB, name pattern %O'NEIL%.\n");
    for (const objectlistgolden::GoldenCase &c : objectlistgolden::allCases()) {
        text += QStringLiteral("### ") + QString::fromStdString(c.name) + QLatin1Char('\n');
        for (const QString &line : ObjectListSQL(c.query).split(QStringLiteral("\r\n")))
            text += QStringLiteral("| ") + line + QLatin1Char('\n');
    }
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
