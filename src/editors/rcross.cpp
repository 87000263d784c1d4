/*
 * Shows what a database object depends on and what depends on it, as two trees side by side.
 * TCrossQuery only builds T-SQL text, shaped by the server version, by Azure and by the chosen
 * databases; TfraCross runs it and turns the rows into nodes, calling itself for each shown node
 * until zkOption.CrossLevel stops it. ShowData has to come first: it sets the owner form, database
 * and object that the fillers, the reload and the opening of a node read. OtherDB is state shared
 * along the left tree's recursion and names the database the current level is read in. The chosen
 * databases are kept in the registry per server.
 */
#include "editors/rcross.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkforms.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "core/zkwindows.h"
#include "mainwindow/fdbselect.h"
#include "platform/db/dbquery.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

// The quoted object name inside a literal: N'[schema].[name]' without the N.
QString O(const QString &schema, const QString &name)
{
    // The brackets go on first and the string quoting last, so the literal holds a finished
    // two-part name: dbo and T1 give '[dbo].[T1]'. Callers write the N in front themselves, as in
    // object_id(N + result + ).
    return QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(name));
}

// The qualified name a PARENT parameter carries.
QString Qualified(const QString &schema, const QString &name)
{
    // Bound as a parameter value, so it has brackets but no string quotes. Quoting it like O would
    // make the quotes part of the name and object_id would find nothing.
    return QuoteName(schema) + QLatin1Char('.') + QuoteName(name);
}

QString Q(const QString &s)
{
    return QuoteSQLStr(s);
}

// U is a user table and S a system table. Only these get the index rows added, and the type must
// be trimmed before it is compared here.
bool IsTable(const QString &T)
{
    return T == QLatin1String("U") || T == QLatin1String("S");
}

// Index rows in the same four columns as the selects they are joined to: schema, name, type,
// database. D and o must arrive as finished literals. The fixed 'IX' stands in the type column
// because sys.indexes has no object type to give. The row of a heap has a null name, which the not
// like test does not pass, so it drops out along with the automatic statistics.
QString IndexUnion(const QString &D, const QString &o)
{
    return QStringList{QStringLiteral("union "),
                       QStringLiteral("select schema_name(b.schema_id), a.name, 'IX', ") + D,
                       QStringLiteral("from sys.indexes a "),
                       QStringLiteral("inner join sys.objects b on a.object_id = b.object_id "),
                       QStringLiteral("where a.object_id = object_id(N") + o + QStringLiteral(") "),
                       QStringLiteral("and a.name not like N'_WA_Sys%' ")}
        .join(kCRLF);
}

struct TFilterButton
{
    // One number with three uses: the icon's index in the image list, the key in FilterButtons,
    // and the kind that Shown is asked about.
    int kind;
    const char *name;
    const char *hint;
};
// The constructor looks these kinds up again by number to fill the btnTree1 fields. A kind changed
// here but not there leaves a null button, and ShowData uses the synonym and sequence buttons
// without a test.
const TFilterButton kFilterButtons[] = {
    {45, "btnTree1Table", "テーブル"},      {46, "btnTree1Index", "インデックス"},  {47, "btnTree1View", "ビュー"},
    {51, "btnTree1Proc", "プロシージャ"},   {52, "btnTree1Func", "ファンクション"}, {57, "btnTree1Trigger", "トリガー"},
    {58, "btnTree1Sequence", "シーケンス"}, {60, "btnTree1Synonym", "シノニム"},
};

const QString kCrossKey = ZK_REG_ROOT + QStringLiteral("\\CROSSDB\\");

} // namespace

// --- Texts ---------------------------------------------------------------------------

QString TCrossQuery::TypeLookup()
{
    // The names are bound and bracketed on the server by quotename. An object that does not exist
    // makes object_id null, so the result is then no row rather than an error.
    return QStringLiteral(
        "select xtype from sysobjects where id = object_id(quotename(:OWNER) + '.' + quotename(:NAME))");
}

QString TCrossQuery::TypeLookupNamed(const QString &schema, const QString &name)
{
    // The same lookup with the names written into the text, so it needs no parameters. It is run
    // after switching to the database a reference points to.
    return QStringLiteral("select xtype from sysobjects ") + kCRLF + QStringLiteral("where id = object_id(N")
           + O(schema, name) + QStringLiteral(")");
}

// The caller reads the result by position, so each select in the union must give schema, name,
// type and database in that order. W is the database the text will run in, which differs from
// DataBase below a node of another database. With exclude the text contains :PARENT, and the
// caller must bind it; without exclude it must not.
QString TCrossQuery::Referenced(const QString &Type, const QString &W, const QString &schema, const QString &name,
                                bool exclude) const
{
    // The catalogue's type column is two characters wide and padded, so a table arrives as 'U' and
    // a blank. Untrimmed, it would miss the one-letter comparisons below.
    const QString T = Type.trimmed();
    const QString o = O(schema, name);
    QStringList L;
    if (DBVer < 10) {
        // Schemas separate from users exist from version 9 on. Before that uid is the owning user,
        // so version 8 needs user_name where version 9 takes schema_name.
        const QString U = DBVer >= 9 ? QStringLiteral("schema_name(b.uid)") : QStringLiteral("user_name(b.uid)");
        const QString U2 = DBVer >= 9 ? QStringLiteral("schema_name(c.uid)") : QStringLiteral("user_name(c.uid)");
        const QString D = Q(DataBase);
        // A trigger's reference is taken from parent_obj, the table it belongs to; for other types
        // the references come from sysdepends.
        if (T == QLatin1String("TR")) {
            L << QStringLiteral("select ") + U + QStringLiteral(", object_name(a.parent_obj), b.xtype, ") + D
              << QStringLiteral("from sysobjects a") << QStringLiteral("join sysobjects b")
              << QStringLiteral("on a.parent_obj = b.id")
              << QStringLiteral("where a.id = object_id(N") + o + QStringLiteral(")");
            if (exclude)
                L << QStringLiteral("and a.parent_obj <> object_id(:PARENT)");
        } else {
            L << QStringLiteral("select distinct ") + U + QStringLiteral(", object_name(a.depid), b.xtype, ") + D
              << QStringLiteral("from sysdepends a") << QStringLiteral("join sysobjects b")
              << QStringLiteral("on a.depid = b.id")
              << QStringLiteral("where a.id = object_id(N") + o + QStringLiteral(")");
            if (exclude)
                L << QStringLiteral("and a.depid <> object_id(:PARENT)");
        }
        // A table has more than its own dependencies: first what its triggers depend on, without
        // the table itself, then the tables its foreign keys point to. In sysreferences rkeyid is
        // the referenced side and fkeyid the referencing one.
        if (T == QLatin1String("U")) {
            L << QStringLiteral("union ")
              << QStringLiteral("select ") + U + QStringLiteral(", object_name(a.depid), c.xtype, ") + D
              << QStringLiteral("from sysdepends a inner join sysobjects b on a.id = b.id ")
              << QStringLiteral("inner join sysobjects c on a.depid = c.id ") << QStringLiteral("where b.xtype = 'TR' ")
              << QStringLiteral("and ") + U + QStringLiteral(" + '.' + object_name(a.depid) <> N") + Q(schema)
                     + QStringLiteral(" + '.' + N") + Q(name)
              << QStringLiteral("and b.parent_obj = object_id(N") + o + QStringLiteral(")") << QStringLiteral("union ")
              << QStringLiteral("select ") + U2 + QStringLiteral(", object_name(a.rkeyid), c.xtype, ") + D
              << QStringLiteral("from sysreferences a ")
              << QStringLiteral("inner join sysconstraints b on a.constid = b.constid ")
              << QStringLiteral("inner join sysobjects c on a.rkeyid = c.id ")
              << QStringLiteral("where b.id = object_id(N") + o + QStringLiteral(")");
        }
        return L.join(kCRLF);
    }
    if (Azure) {
        const QString D = Q(DataBase);
        // A synonym has no dependency rows to follow here; its target is found by resolving
        // base_object_name. A target that does not resolve makes object_id null, and the join then
        // gives no row.
        if (T == QLatin1String("SN")) {
            L << QStringLiteral("select schema_name(b.schema_id), object_name(b.object_id), b.type, ") + D
              << QStringLiteral("from sys.synonyms a ") << QStringLiteral("inner join sys.objects b ")
              << QStringLiteral("on b.object_id = object_id(a.base_object_name) ")
              << QStringLiteral("where a.object_id = object_id(N") + o + QStringLiteral(") ");
            if (exclude)
                L << QStringLiteral("and b.object_id <> object_id(:PARENT)");
        } else {
            L << QStringLiteral("select schema_name(b.schema_id), a.referenced_entity_name, b.type, ") + D
              << QStringLiteral("from sys.sql_expression_dependencies a ")
              << QStringLiteral("inner join sys.objects b ")
              << QStringLiteral("on b.object_id = object_id(a.referenced_entity_name) ")
              << QStringLiteral("where a.referencing_id = object_id(N") + o + QStringLiteral(") ");
            if (exclude)
                L << QStringLiteral("and object_id(a.referenced_entity_name) <> object_id(:PARENT)");
        }
        // Added for each type without a test: an object that has no triggers or foreign keys
        // simply contributes no rows. The union also removes rows that the parts have in common.
        L << QStringLiteral("union ")
          << QStringLiteral("select schema_name(c.schema_id), object_name(c.object_id), c.type, ") + D
          << QStringLiteral("from sys.triggers a ") << QStringLiteral("inner join sys.sql_expression_dependencies b ")
          << QStringLiteral("on a.object_id = b.referencing_id ") << QStringLiteral("inner join sys.objects c ")
          << QStringLiteral("on b.referenced_id = c.object_id ")
          << QStringLiteral("where a.parent_id = object_id(N") + o + QStringLiteral(") ") << QStringLiteral("union ")
          << QStringLiteral("select schema_name(b.schema_id), object_name(a.referenced_object_id), b.type, ") + D
          << QStringLiteral("from sys.foreign_keys a ") << QStringLiteral("inner join sys.objects b ")
          << QStringLiteral("on a.referenced_object_id = b.object_id ")
          << QStringLiteral("where a.parent_object_id = object_id(N") + o + QStringLiteral(") ");
        if (IsTable(T))
            L << IndexUnion(D, o);
        return L.join(kCRLF);
    }
    // The rows carry W and not DataBase, because this road may be running in another database. If
    // the window shows A and the level is read in B, the rows say B, and the nodes below keep that
    // prefix and are opened there.
    const QString D = QStringLiteral("N") + Q(W);
    if (T == QLatin1String("TR")) {
        L << QStringLiteral("select schema_name(b.uid), object_name(a.parent_obj), b.xtype, ") + D
          << QStringLiteral("from sysobjects a") << QStringLiteral("join sysobjects b")
          << QStringLiteral("on a.parent_obj = b.id")
          << QStringLiteral("where a.id = object_id(N") + o + QStringLiteral(") ");
        if (exclude)
            L << QStringLiteral("and a.parent_obj <> object_id(:PARENT)");
    } else {
        L << QStringLiteral("select distinct schema_name(b.uid), object_name(a.depid), b.xtype, ") + D
          << QStringLiteral("from sysdepends a") << QStringLiteral("join sysobjects b")
          << QStringLiteral("on a.depid = b.id")
          << QStringLiteral("where a.id = object_id(N") + o + QStringLiteral(") and b.xtype <> 'V' ");
        if (exclude)
            L << QStringLiteral("and a.depid <> object_id(:PARENT)");
    }
    // The same two additions as on the older road, the triggers' dependencies and the foreign
    // keys' targets. They are not limited to tables, since other types find no matching rows.
    L << QStringLiteral("union ") << QStringLiteral("select schema_name(b.uid), object_name(a.depid), c.xtype, ") + D
      << QStringLiteral("from sysdepends a inner join sysobjects b on a.id = b.id ")
      << QStringLiteral("inner join sysobjects c on a.depid = c.id ") << QStringLiteral("where b.xtype = 'TR' ")
      << QStringLiteral("and schema_name(b.uid) + '.' + object_name(a.depid) <> N") + Q(schema)
             + QStringLiteral(" + '.' + N") + Q(name)
      << QStringLiteral("and b.parent_obj = object_id(N") + o + QStringLiteral(")") << QStringLiteral("union ")
      << QStringLiteral("select schema_name(c.uid), object_name(a.rkeyid), c.xtype, ") + D
      << QStringLiteral("from sysreferences a ")
      << QStringLiteral("inner join sysconstraints b on a.constid = b.constid ")
      << QStringLiteral("inner join sysobjects c on a.rkeyid = c.id ")
      << QStringLiteral("where b.id = object_id(N") + o + QStringLiteral(")");
    // The selection decides how far references into other databases go. With DataBase A: only A
    // selected leaves the part out, A and B selected gives in(N'B'), and an empty selection sets
    // no limit at all.
    const bool onlyOwn = DbSelectNames.size() == 1 && DbSelectNames.first() == DataBase;
    if (!onlyOwn) {
        QString where = QStringLiteral("where referencing_id = object_id(N") + o + QStringLiteral(")");
        if (!DbSelectNames.isEmpty()) {
            QStringList names;
            for (const QString &n : DbSelectNames)
                if (n != DataBase)
                    names << QStringLiteral("N") + Q(n);
            where += QStringLiteral(" and referenced_database_name in(") + names.join(QLatin1Char(','))
                     + QStringLiteral(")");
        }
        // The blank type tells AddReferencedNodes that the kind is unknown here and must be read
        // in the referenced database. A reference written without a database name has null in the
        // fourth column, and the caller passes over it.
        L << QStringLiteral("union ")
          << QStringLiteral("select referenced_schema_name, referenced_entity_name, ' ', referenced_database_name ")
          << QStringLiteral("from sys.sql_expression_dependencies ") << where;
    }
    if (IsTable(T))
        L << IndexUnion(D, o);
    return L.join(kCRLF);
}

// Three columns here, schema, name and type, without a database, since the caller runs it only in
// its own one. typeFilter puts :TYPE and exclude puts :PARENT in the text, and the caller must
// bind exactly those it asked for.
QString TCrossQuery::Referencing(const QString &schema, const QString &name, bool typeFilter, bool exclude) const
{
    const QString o = O(schema, name);
    QStringList L;
    if (Azure) {
        L << QStringLiteral("select schema_name(b.schema_id), object_name(a.referencing_id), b.type from "
                            "sys.sql_expression_dependencies a inner join sys.objects b on a.referencing_id = "
                            "b.object_id inner join sys.objects c on object_id(a.referenced_entity_name) = "
                            "c.object_id where object_id(a.referenced_entity_name) = object_id(N")
                 + o + QStringLiteral(") ");
        // Constraints are objects of their own in the catalogue and would show up as referrers.
        // They are left out here, and a foreign key is represented by the table that holds it,
        // from a union part further down.
        QString line = QStringLiteral("and b.type not in ('PK', 'UQ', 'F', 'D', 'C') ");
        if (typeFilter)
            line += QStringLiteral(" and c.type = :TYPE");
        if (exclude)
            line += QStringLiteral(" and b.object_id <> object_id(:PARENT) ");
        L << line << QStringLiteral("union ")
          << QStringLiteral("select schema_name(schema_id), name, type from sys.synonyms ")
          << QStringLiteral("where object_id(base_object_name) = object_id(N") + o + QStringLiteral(") ")
          << QStringLiteral("union ")
          << QStringLiteral("select schema_name(b.schema_id), a.name, a.type from sys.triggers a ")
          << QStringLiteral("inner join sys.objects b ") << QStringLiteral("on a.parent_id = b.object_id ")
          << QStringLiteral("where a.parent_id = object_id(N") + o + QStringLiteral(") ") << QStringLiteral("union ")
          << QStringLiteral("select schema_name(b.schema_id), object_name(a.parent_object_id), b.type ")
          << QStringLiteral("from sys.foreign_keys a ") << QStringLiteral("inner join sys.objects b ")
          << QStringLiteral("on a.parent_object_id = b.object_id ")
          << QStringLiteral("where referenced_object_id = object_id(N") + o + QStringLiteral(") ");
        return L.join(kCRLF);
    }
    const QString U = DBVer >= 9 ? QStringLiteral("schema_name(b.uid)") : QStringLiteral("user_name(b.uid)");
    const QString U2 = DBVer >= 9 ? QStringLiteral("schema_name(c.uid)") : QStringLiteral("user_name(c.uid)");
    L << QStringLiteral("select distinct ") + U + QStringLiteral(", object_name(a.id), b.xtype ")
      << QStringLiteral("from sysdepends a ") << QStringLiteral("join sysobjects b ")
      << QStringLiteral("on a.id = b.id ") << QStringLiteral("where a.depid = object_id(N") + o + QStringLiteral(") ");
    QString line = QStringLiteral("and b.xtype not in ('PK', 'UQ', 'F', 'D', 'C')");
    if (typeFilter)
        line += QStringLiteral(" and b.xtype = :TYPE");
    if (exclude)
        line += QStringLiteral(" and a.id <> object_id(:PARENT) ");
    // The roles are reversed against Referenced: this object is rkeyid, the referenced side, and
    // the rows name the table in fkeyid. The last part lists the triggers whose parent is this
    // object.
    L << line << QStringLiteral("union ")
      << QStringLiteral("select ") + U + QStringLiteral(", object_name(a.fkeyid), b.xtype ")
      << QStringLiteral("from sysreferences a ") << QStringLiteral("inner join sysobjects b on a.fkeyid = b.id ")
      << QStringLiteral("where a.rkeyid = object_id(N") + o + QStringLiteral(") ") << QStringLiteral("union ")
      << QStringLiteral("select ") + U2 + QStringLiteral(", c.name, c.xtype ") << QStringLiteral("from sysobjects c ")
      << QStringLiteral("inner join sysobjects d on c.parent_obj = d.id and c.xtype = 'TR' ")
      << QStringLiteral("where c.parent_obj = object_id(N") + o + QStringLiteral(")");
    // sys.synonyms exists from version 9 on; on an older server this part would make the whole
    // statement fail.
    if (DBVer >= 9)
        L << QStringLiteral("union ") << QStringLiteral("select schema_name(f.uid), e.name, f.xtype ")
          << QStringLiteral("from sys.synonyms e ") << QStringLiteral("inner join sysobjects f on e.object_id = f.id ")
          << QStringLiteral("where object_id(e.base_object_name) = object_id(N") + o + QStringLiteral(")");
    return L.join(kCRLF);
}

// Runs inside X and finds the objects there that refer to schema.name in DB. A reference that
// names no database means X itself, and one without a schema is taken as dbo; the inner select
// fills these in so that the outer where can compare them. In X = B, a reference to just T1 counts
// as B.dbo.T1, so it matches DB = B but not DB = A. The columns are read by name.
QString TCrossQuery::OtherDBReferencing(const QString &X, const QString &DB, const QString &schema, const QString &name)
{
    return QStringList{
        QStringLiteral("select * from (select object_name(a.referencing_id) object_name ,schema_name(b.schema_id) "
                       "schema_name ,isnull(a.referenced_database_name,")
            + Q(X) + QStringLiteral(") referenced_database_name "),
        QStringLiteral(",isnull(a.referenced_schema_name, ") + Q(QStringLiteral("dbo"))
            + QStringLiteral(") referenced_schema_name "),
        QStringLiteral(",a.referenced_entity_name "),
        QStringLiteral(",b.type "),
        QStringLiteral("from sys.sql_expression_dependencies a "),
        QStringLiteral("inner join sys.objects b "),
        QStringLiteral("on a.referencing_id = b.object_id ) aa "),
        QStringLiteral("where aa.referenced_database_name = N") + Q(DB),
        QStringLiteral("and aa.referenced_schema_name = N") + Q(schema),
        QStringLiteral("and aa.referenced_entity_name = N") + Q(name)}
        .join(kCRLF);
}

// --- The frame -------------------------------------------------------------------------

TfraCross::TfraCross(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("fraCross"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto *topLayout = new QHBoxLayout(pnlTop);
    topLayout->setContentsMargins(4, 4, 4, 4);
    auto *grpShowObject = new QGroupBox(QStringLiteral(" 表示対象オブジェクト "), pnlTop);
    grpShowObject->setObjectName(QStringLiteral("grpShowObject"));
    auto *filters = new QHBoxLayout(grpShowObject);
    filters->setContentsMargins(4, 2, 4, 2);
    // Without a main window there are no images; the buttons then show their hint as text and the
    // trees stay without icons.
    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    for (const TFilterButton &b : kFilterButtons) {
        auto *button = new QToolButton(grpShowObject);
        button->setObjectName(QLatin1String(b.name));
        button->setToolTip(QString::fromUtf8(b.hint));
        button->setCheckable(true);
        // All kinds start as shown. Clicking a button only changes its state; the trees follow at
        // the next ShowData.
        button->setChecked(true);
        button->setAutoRaise(true);
        if (images)
            button->setIcon(images->Icon(b.kind));
        else
            button->setText(QString::fromUtf8(b.hint));
        filters->addWidget(button);
        FilterButtons.insert(b.kind, button);
    }
    // These fields are shortcuts to the buttons that FilterButtons already holds, not further
    // widgets. value gives null for a kind that has no entry in the table.
    btnTree1Table = FilterButtons.value(45);
    btnTree1Index = FilterButtons.value(46);
    btnTree1View = FilterButtons.value(47);
    btnTree1Proc = FilterButtons.value(51);
    btnTree1Func = FilterButtons.value(52);
    btnTree1Trigger = FilterButtons.value(57);
    btnTree1Sequence = FilterButtons.value(58);
    btnTree1Synonym = FilterButtons.value(60);
    btnDbSelect = new QToolButton(grpShowObject);
    btnDbSelect->setObjectName(QStringLiteral("btnDbSelect"));
    btnDbSelect->setText(QStringLiteral("別DBのオブジェクトを対象にする"));
    btnDbSelect->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(btnDbSelect, &QToolButton::clicked, this, [this] { btnDbSelectClick(); });
    filters->addSpacing(12);
    filters->addWidget(btnDbSelect);
    filters->addStretch();
    topLayout->addWidget(grpShowObject, 1);
    btnReload = new QPushButton(QStringLiteral("再表示"), pnlTop);
    btnReload->setObjectName(QStringLiteral("btnReload"));
    connect(btnReload, &QPushButton::clicked, this, [this] { btnReloadClick(); });
    topLayout->addWidget(btnReload);
    layout->addWidget(pnlTop);

    popTree = new QMenu(this);
    popTree->setObjectName(QStringLiteral("popTree"));

    splTree = new QSplitter(Qt::Horizontal, this);
    splTree->setObjectName(QStringLiteral("splTree"));
    // Builds one half, a caption above a tree, and stores the tree in the member passed by
    // reference. Both halves share popTree, so the menu's commands have to ask ActiveTree which
    // tree is meant.
    auto half = [this, images](const char *panel, const QString &caption, TzkTreeView *&tree, const char *treeName) {
        auto *p = new QWidget(splTree);
        p->setObjectName(QLatin1String(panel));
        auto *v = new QVBoxLayout(p);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto *head = new QLabel(caption, p);
        head->setFrameShape(QFrame::Panel);
        head->setFrameShadow(QFrame::Raised);
        v->addWidget(head);
        tree = new TzkTreeView(p);
        tree->setObjectName(QLatin1String(treeName));
        if (images)
            tree->SetImages(images);
        tree->setIndentation(19);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The handler lives longer than this call, so it captures a copy of the pointer and not
        // the reference parameter.
        TzkTreeView *t = tree;
        connect(tree, &QAbstractItemView::doubleClicked, this, [this, t] { popOpenClick(t); });
        tree->OnContextPopup = [this](const QPoint &pos) { popTree->popup(pos); };
        v->addWidget(tree);
        return p;
    };
    pnlTree1 = half("pnlTree1", QStringLiteral(" 【 参　照 】"), lstTree1, "lstTree1");
    pnlTree2 = half("pnlTree2", QStringLiteral(" 【 被参照 】"), lstTree2, "lstTree2");
    splTree->addWidget(pnlTree1);
    splTree->addWidget(pnlTree2);
    layout->addWidget(splTree, 1);

    QAction *popOpen =
        popTree->addAction(QStringLiteral("オブジェクト情報を表示"), this, [this] { popOpenClick(ActiveTree()); });
    popOpen->setObjectName(QStringLiteral("popOpen"));
    if (images)
        popOpen->setIcon(images->Icon(17));
    popTree->addSeparator();
    // One body for the four menu commands: the first flag chooses opening or closing, the second
    // whether the whole branch follows. Nothing happens without a selected node.
    auto node = [this](bool expand, bool all) {
        TzkTreeView *tree = ActiveTree();
        TzkTreeNode *n = tree ? tree->Selected() : nullptr;
        if (!n)
            return;
        if (expand)
            n->Expand(all);
        else
            n->Collapse(all);
    };
    popTree->addAction(QStringLiteral("開く"), this, [node] { node(true, false); });
    popTree->addAction(QStringLiteral("閉じる"), this, [node] { node(false, false); });
    popTree->addAction(QStringLiteral("全て開く"), this, [node] { node(true, true); });
    popTree->addAction(QStringLiteral("全て閉じる"), this, [node] { node(false, true); });
    FrameResize();
}

TzkForm *TfraCross::HostForm() const
{
    return HostFormOf(this);
}

TzkTreeView *TfraCross::ActiveTree() const
{
    // The right tree counts as active only when it or a widget inside it has the focus. In all
    // other cases, also with no focus at all, the left tree is the answer.
    QWidget *focus = QApplication::focusWidget();
    if (focus == lstTree2 || (focus && lstTree2->isAncestorOf(focus)))
        return lstTree2;
    return lstTree1;
}

void TfraCross::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}

void TfraCross::FrameResize()
{
    // Halves what remains beside the handle and gives an odd pixel to the right: width 1000 with a
    // handle of 5 gives 497 and 498. It runs at each resize, so a position the user dragged the
    // splitter to lasts only until then.
    const int left = (width() - splTree->handleWidth()) / 2;
    splTree->setSizes({left, std::max(0, width() - splTree->handleWidth() - left)});
}

TCrossQuery TfraCross::Query() const
{
    // A fresh copy of the settings for each statement, so it follows the current selection.
    // FOwnerForm must be set, which ShowData does before it fills the trees.
    TCrossQuery q;
    q.DBVer = FOwnerForm->DBVer;
    q.Azure = FOwnerForm->IsAzure;
    q.DataBase = FDatabase;
    q.DbSelectNames = FDbSelectNames;
    return q;
}

bool TfraCross::Shown(int kind) const
{
    // A kind without a button cannot be filtered out and is shown. Only the checked state counts:
    // a button that ShowData disabled still answers with it.
    QToolButton *b = FilterButtons.value(kind);
    return !b || b->isChecked();
}

QString TfraCross::DbSelectKey(const QString &Server)
{
    return kCrossKey + Server;
}

void TfraCross::LoadDbSelectNames(const QString &Server)
{
    // Names already in memory win over the stored ones. The stored value has one name per line:
    // splitting at the line feed and removing the carriage return turns A, CR, LF, B into A and B,
    // and empty lines are dropped.
    if (FDbSelectNames.isEmpty()) {
        TzkRegistry reg;
        const QString key = DbSelectKey(Server);
        if (reg.KeyExists(key) && reg.OpenKey(key, false)) {
            for (const QString &line : reg.GetString(QStringLiteral("DataBase"), QString()).split(QLatin1Char('\n'))) {
                const QString name = QString(line).remove(QLatin1Char('\r'));
                if (!name.isEmpty())
                    FDbSelectNames << name;
            }
            reg.CloseKey();
        }
    }
    if (FDbSelectNames.isEmpty() || !FOwnerForm)
        return;
    QStringList usable;
    FOwnerForm->GetDatabase(usable);
    // Drops names that are not in the owner's database list, since the statements would otherwise
    // switch to a database that is not there. Going from the end keeps the indexes still to be
    // visited valid after a removal.
    for (qsizetype i = FDbSelectNames.size() - 1; i >= 0; --i)
        if (!usable.contains(FDbSelectNames.at(i)))
            FDbSelectNames.removeAt(i);
}

void TfraCross::SaveDbSelectNames(const QString &Server)
{
    // Stored under the server's name, one database per line, as LoadDbSelectNames splits it. If
    // the key cannot be opened, nothing is stored and nobody is told.
    TzkRegistry reg;
    if (!reg.OpenKey(DbSelectKey(Server), true))
        return;
    reg.WriteString(QStringLiteral("DataBase"), FDbSelectNames.join(QStringLiteral("\r\n")));
    reg.CloseKey();
}

void TfraCross::ShowData(const QString &DataBase, const QString &Schema, const QString &ObjectName)
{
    // The frame works only inside a form whose owner is a TfrmObject, which supplies the
    // connection and the version. Otherwise it returns before changing any field, and the trees
    // keep what they had.
    TzkForm *host = HostForm();
    if (!host)
        return;
    auto *owner = dynamic_cast<TfrmObject *>(host->OwnerForm());
    if (!owner)
        return;
    FOwnerForm = owner;
    FObjType = host->ObjType();
    FDatabase = DataBase;
    FSchema = Schema;
    FObjName = ObjectName;
    OtherDB.clear();
    // Looking into other databases rests on sys.sql_expression_dependencies, which exists from
    // version 10 on, and on switching the database, which Azure does not allow on an open
    // connection.
    const bool otherDatabases = !owner->IsAzure && owner->DBVer >= 10;
    btnDbSelect->setVisible(otherDatabases);
    btnTree1Synonym->setEnabled(owner->DBVer >= 9);
    btnTree1Sequence->setEnabled(owner->DBVer >= 11 && !owner->IsAzure);

    TSQLWaitCursor wait;
    lstTree1->BeginUpdate();
    lstTree2->BeginUpdate();
    // Both ways out, the normal one and the exception, have to run this: each BeginUpdate needs
    // its EndUpdate, and an OtherDB left over from a broken recursion would send later reads to
    // the wrong database.
    auto end = [this] {
        OtherDB.clear();
        lstTree1->EndUpdate();
        lstTree2->EndUpdate();
    };
    try {
        lstTree1->Clear();
        lstTree2->Clear();
        const QString server = owner->dmSQLServer ? owner->dmSQLServer->Server() : owner->g_Server;
        if (!m_dbSelectLoaded || FDbSelectNames.isEmpty()) {
            LoadDbSelectNames(server);
            m_dbSelectLoaded = true;
        }
        const QString caption = Schema + QLatin1Char('.') + ObjectName;
        TzkTreeNode *root1 = lstTree1->AddChild(nullptr, caption, FObjType);
        root1->SetSelectedIndex(FObjType);
        // The root has no parent to exclude, so the empty last argument keeps :PARENT out of the
        // statement.
        AddReferencedNodes(root1, Schema, ObjectName, QString());
        root1->Expand(true);
        TzkTreeNode *root2 = lstTree2->AddChild(nullptr, caption, FObjType);
        root2->SetSelectedIndex(FObjType);
        AddReferencingNodes(root2, Schema, ObjectName, QString(), QString());
        if (otherDatabases)
            AddOtherDBReferencingNodes(root2, DataBase, Schema, ObjectName);
        root2->Expand(true);
    } catch (...) {
        end();
        throw;
    }
    end();
}

// Adds the objects that Schema.Name refers to under Node and goes down into each one shown. The
// type is read first because it chooses the shape of the statement. Exclude is the qualified name
// of the object itself, so a procedure that calls itself is not listed below itself. Two objects
// that refer to each other do repeat, until the level limit ends it.
void TfraCross::AddReferencedNodes(TzkTreeNode *Node, const QString &Schema, const QString &Name,
                                   const QString &Exclude)
{
    const QString W = OtherDB.isEmpty() ? FDatabase : OtherDB;
    QString T;
    {
        TFDQuery *q = FOwnerForm->OpenSQL(FOwnerForm->Use(W) + TCrossQuery::TypeLookup(), {Schema, Name});
        if (!q->Eof())
            T = q->Fields(0)->AsString().trimmed();
        q->Close();
    }
    // Each level has a query of its own because the recursion runs while this one is still in the
    // middle of its rows.
    auto query = std::make_unique<TFDQuery>();
    query->SetConnection(FOwnerForm->dmSQLServer->Connection);
    query->SetSQL(FOwnerForm->Use(W) + Query().Referenced(T, W, Schema, Name, !Exclude.isEmpty()));
    if (!Exclude.isEmpty())
        query->ParamByName(QStringLiteral("PARENT")).SetAsWideString(Exclude);
    query->Open();
    // A row from another database changes OtherDB for its own subtree. The value is kept here and
    // put back after each row, so that the next row and its children are read in this level's
    // database again.
    const QString levelDB = OtherDB;
    while (!query->Eof()) {
        const QString schema = query->Fields(0)->AsString();
        const QString name = query->Fields(1)->AsString();
        const QString type = query->Fields(2)->AsString().trimmed();
        const QString database = query->Fields(3)->AsString();
        int kind = -1;
        bool skip = false;
        if (type.isEmpty()) {
            // A reference into another database: its kind is read there.
            if (database.trimmed().isEmpty()) {
                skip = true;
            } else {
                // Set before the recursion below, which takes its database from OtherDB. A row
                // naming B makes the children of that node be read in B.
                OtherDB = database;
                TFDQuery *q =
                    FOwnerForm->OpenSQL(FOwnerForm->Use(database) + TCrossQuery::TypeLookupNamed(schema, name));
                kind = ObjTypeFromXType(q->Eof() ? QString() : q->Fields(0)->AsString());
                q->Close();
            }
        } else {
            kind = ObjTypeFromXType(type);
        }
        if (!skip && Shown(kind)) {
            // The database is written in front only when it is not the window's own: dbo.T1 at
            // home, B.dbo.T1 for a table in B.
            const QString text = database != FDatabase ? database + QLatin1Char('.') + schema + QLatin1Char('.') + name
                                                       : schema + QLatin1Char('.') + name;
            TzkTreeNode *node = lstTree1->AddChild(Node, text, kind);
            node->SetSelectedIndex(kind);
            // The order is schema, name, database. Nodes from other databases in the right tree
            // use database, schema, name instead, and popOpenClick depends on both orders.
            node->SetSubItems({schema, name, database});
            // The root is level 0. With CrossLevel 3, nodes on levels 1 and 2 are followed and
            // those on level 3 are the last; with 1 only the direct references appear.
            if (node->Level() < zkOption.CrossLevel)
                AddReferencedNodes(node, schema, name, Qualified(schema, name));
            node->Expand(true);
        }
        OtherDB = levelDB;
        query->Next();
    }
    query->Close();
}

// Adds the objects that refer to Schema.Name under Node, always reading in the window's own
// database. Each shown node first gets its referrers from the selected databases and then those
// from its own. These nodes carry no sub items, so opening one relies on its text being
// schema.name.
void TfraCross::AddReferencingNodes(TzkTreeNode *Node, const QString &Schema, const QString &Name,
                                    const QString &TypeFilter, const QString &Exclude)
{
    auto query = std::make_unique<TFDQuery>();
    query->SetConnection(FOwnerForm->dmSQLServer->Connection);
    query->SetSQL(FOwnerForm->Use(FDatabase)
                  + Query().Referencing(Schema, Name, !TypeFilter.isEmpty(), !Exclude.isEmpty()));
    // The parameters are in the text only under the same two conditions that were passed to
    // Referencing, so binding must follow them exactly.
    if (!TypeFilter.isEmpty())
        query->ParamByName(QStringLiteral("TYPE")).SetAsWideString(TypeFilter);
    if (!Exclude.isEmpty())
        query->ParamByName(QStringLiteral("PARENT")).SetAsWideString(Exclude);
    query->Open();
    while (!query->Eof()) {
        const QString schema = query->Fields(0)->AsString();
        const QString name = query->Fields(1)->AsString();
        const QString type = query->Fields(2)->AsString().trimmed();
        const int kind = ObjTypeFromXType(type);
        if (Shown(kind)) {
            TzkTreeNode *node = lstTree2->AddChild(Node, schema + QLatin1Char('.') + name, kind);
            node->SetSelectedIndex(kind);
            AddOtherDBReferencingNodes(node, FDatabase, schema, name);
            if (node->Level() <= zkOption.CrossLevel)
                AddReferencingNodes(node, schema, name, type, Qualified(schema, name));
            node->Expand(true);
        }
        query->Next();
    }
    query->Close();
}

// Asks each selected database in turn which of its objects refer to DB.Schema.Name. In the
// recursion the object found becomes the target and its database X becomes DB. An empty selection
// means no search here, unlike in Referenced, where it means no limit.
void TfraCross::AddOtherDBReferencingNodes(TzkTreeNode *Node, const QString &DB, const QString &Schema,
                                           const QString &Name)
{
    if (FDbSelectNames.isEmpty())
        return;
    auto query = std::make_unique<TFDQuery>();
    query->SetConnection(FOwnerForm->dmSQLServer->Connection);
    for (const QString &X : FDbSelectNames) {
        query->SetSQL(FOwnerForm->Use(X) + TCrossQuery::OtherDBReferencing(X, DB, Schema, Name));
        query->Open();
        while (!query->Eof()) {
            const int kind = ObjTypeFromXType(query->FieldByName(QStringLiteral("type"))->AsString());
            const QString schema = query->FieldByName(QStringLiteral("schema_name"))->AsString();
            const QString name = query->FieldByName(QStringLiteral("object_name"))->AsString();
            // The row's values are already copied, so the cursor moves on here, ahead of the two
            // continue statements. Moved to the end of the loop, it would be skipped by them and
            // the loop would stay on the same row.
            query->Next();
            if (!Shown(kind))
                continue;
            // The own database's referrers are listed already, on level 1.
            if (X == FDatabase && Node->Level() + 1 == 1)
                continue;
            TzkTreeNode *node = lstTree2->AddChild(Node, X + QLatin1Char('.') + schema + QLatin1Char('.') + name, kind);
            node->SetSelectedIndex(kind);
            // Database, schema, name: popOpenClick reads the right tree's sub items in this order.
            node->SetSubItems({X, schema, name});
            if (node->Level() < zkOption.CrossLevel)
                AddOtherDBReferencingNodes(node, X, schema, name);
            node->Expand(true);
        }
        query->ClearSQL();
        query->Close();
    }
}

void TfraCross::btnReloadClick()
{
    TSQLWaitCursor wait;
    // Reads everything again for the same object, which is also how changed filter buttons take
    // effect.
    ShowData(FDatabase, FSchema, FObjName);
}

void TfraCross::btnDbSelectClick()
{
    if (!FOwnerForm)
        return;
    if (!Tfrmdbselect::ShowWindow(FOwnerForm, FDatabase, FDbSelectNames))
        return;
    ShowData(FDatabase, FSchema, FObjName);
    // The server's name is chosen by the same rule as in ShowData, so the selection is stored
    // under the key it is read from.
    SaveDbSelectNames(FOwnerForm->dmSQLServer ? FOwnerForm->dmSQLServer->Server() : FOwnerForm->g_Server);
}

void TfraCross::popOpenClick(TzkTreeView *tree)
{
    if (!tree || !FOwnerForm)
        return;
    TzkTreeNode *node = tree->Selected();
    if (!node)
        return;
    try {
        const QString text = node->Text();
        // The split at the first dot serves right-tree nodes without sub items: dbo.T1 gives dbo
        // and T1, dbo.a.b gives dbo and a.b. Text without a dot leaves the name empty, and nothing
        // is opened.
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        QString schema = dot < 0 ? text : text.left(dot);
        QString name = dot < 0 ? QString() : text.mid(dot + 1);
        QString database;
        const QStringList sub = node->SubItems();
        // Left-tree nodes take all three parts from their sub items. The left root has none, so
        // its names become empty and it does not open; the right root falls back to its text.
        if (tree == lstTree1) {
            schema = sub.value(0);
            name = sub.value(1);
            database = sub.value(2);
        } else if (!sub.isEmpty()) {
            schema = sub.value(1);
            name = sub.value(2);
            database = sub.value(0);
        }
        if (schema.isEmpty() || name.isEmpty())
            return;
        if (database.isEmpty() || database == FDatabase)
            database = FDatabase;
        // An index opens on the table of its parent node, not on whatever
        // the connection window's list has selected.
        QString parentObject;
        if (node->ImageIndex() == 46 && node->Parent()) {
            TzkTreeNode *parent = node->Parent();
            // A parent that is the root is the window's own object. Any other has its name in the
            // sub items, at 1 in the left tree and at 2 in the right one.
            parentObject = parent->Parent() ? parent->SubItems().value(tree == lstTree1 ? 1 : 2) : FObjName;
            if (parentObject.isEmpty()) {
                const QString t = parent->Text();
                // A right-tree parent from the own database has no sub items, so its name is what
                // follows the last dot of its text, T1 from dbo.T1.
                parentObject = t.mid(t.lastIndexOf(QLatin1Char('.')) + 1);
            }
        }
        // The image index doubles as the object's kind, so a node's icon cannot be changed without
        // changing what it opens as.
        FOwnerForm->OpenObject(node->ImageIndex(), database, schema, name, zkOption.OpenMode, true, 0, parentObject);
        if (zkMainForm)
            zkMainForm->RecentObjectCheck(node->ImageIndex(), database, schema, name, parentObject);
    } catch (...) {
        // Opening is a convenience: a failure leaves the frame as it was.
    }
}
