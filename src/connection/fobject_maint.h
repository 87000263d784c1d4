#pragma once

#include "connection/rowrun.h"

#include <QString>
#include <QtGlobal>

// Constraint checking on and off, and index maintenance: the statements, the
// fragmentation figures of the index list and the threshold rule.

// --- Fragmentation figures ---------------------------------------------------------------

// The index list's fragmentation column holds a fraction from 0 to 1 with
// two decimals, written as the database layer writes a float ("0.31",
// "0.3", "0"). Thresholds are whole percents, so the figure is compared as
// whole hundredths, read from its digits: a binary fraction times 100
// ("0.29" * 100 = 28.999...) would round the wrong way. Further digits are
// cut off (0.305 is 30). False for a text that is no number, such as
// "(権限がありません)".
bool FractionToHundredths(const QString &text, int &hundredths);
// The column's text of a figure of `hundredths`.
QString HundredthsToFraction(int hundredths);

enum class TIndexAction { None, Reorganize, Rebuild };
// The threshold rule: at least `rebuild` percent rebuilds, else at least
// `reorganize` percent reorganizes, else nothing.
TIndexAction ThresholdAction(int hundredths, int reorganize, int rebuild);

// What one of the three index commands does, asks and says at the end.
struct TIndexCommand
{
    TIndexAction Action = TIndexAction::Rebuild;
    // Choose per index by the fragmentation figure and the thresholds.
    bool Threshold = false;
    QString Question;
    // The check box of an online rebuild; none when empty.
    QString OnlineBox;
    QString Done;
    // The command's verb in its message after ESC.
    TRowRunVerb Verb;
};

// The editions that can rebuild online, by SERVERPROPERTY('EditionID'):
// Enterprise, Developer and Enterprise Evaluation.
bool IsOnlineEdition(qint64 editionId);

// The fragmentation button's rule for the tree's selected node: never on
// Azure SQL Database; on the index-kind node (image 46), and with kinds
// above databases (TreeSort 1) on a database node below it (level 2).
bool ShowFragmentEnabled(bool azure, int treeSort, int level, int image, int parentImage);

// --- Statements --------------------------------------------------------------------------

// ALTER TABLE ... CHECK / NOCHECK CONSTRAINT of a constraint of a table.
QString ConstraintCheckSQL(const QString &schema, const QString &table, const QString &name, bool enable);
// alter index [N] on [schema].[T] reorganize / rebuild [with (online = on)].
QString IndexReorganizeSQL(const QString &schema, const QString &table, const QString &index);
QString IndexRebuildSQL(const QString &schema, const QString &table, const QString &index, bool online);
// The version-8 rebuild: every argument a national literal, the table
// bracketed inside its literal, the index name bare.
QString IndexDefragSQL(const QString &database, const QString &schema, const QString &table, const QString &index);
// The version-8 key columns of an index, with the parameters OWNER,
// TABLENAME and IDXNAME, after the database's use text.
QString IndexKeyColumnsSQL(const QString &database);
// The table of a constraint, read from the catalogue of its database.
QString ConstraintTableSQL(const QString &database, const QString &schema, const QString &name, int DBVer);
