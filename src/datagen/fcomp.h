#pragma once

// The object comparison "オブジェクト比較": the tables, indexes, views,
// procedures, functions, triggers, synonyms and sequences of two places (a
// connection window, one of its databases and a schema or "(全て)") are
// compared by the DDL the program writes for each; every object is listed
// with its result (the same, different, on one side only, or its script
// not readable on a side) and opens from the list on either side.

#include "connection/fobject.h"
#include "core/zkforms.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QMenu;
class QToolBar;
class QToolButton;
class TFDQuery;
struct TScriptOption;
class TzkActionList;
class TzkComboBox;
class TzkListView;
class ToolListExport;

// "(全て)": every schema of the database.
extern const QString CompAllSchemas;

// The SQL a side's catalogue is read with.
enum class TCompDialect { Azure, New, Old };

// The kinds listed, in the order of the kind tool bar.
enum TCompKind : unsigned {
    ckTable = 1u << 0,
    ckIndex = 1u << 1,
    ckView = 1u << 2,
    ckProcedure = 1u << 3,
    ckFunction = 1u << 4,
    ckTrigger = 1u << 5,
    ckSynonym = 1u << 6,
    ckSequence = 1u << 7,
};

struct TCompListRequest
{
    TCompDialect Dialect = TCompDialect::New;
    unsigned Kinds = 0; // TCompKind bits; 0 lists every kind
    QString UseLine;    // the side's "use" line, without its line break
    QString Database;
    QString Schema; // a schema or CompAllSchemas
    bool ShowSysObj = false;
};

// The side's object list query: per kind one part (type letters, name,
// schema, parent), "ORDER BY 1, 2, 3" at the end; lines joined by CR LF.
QString CompObjectListSQL(const TCompListRequest &request);

// An object as both sides must name it to be the same one.
struct TCompKey
{
    QString Schema; // empty when the two sides name different schemas
    QString Name;
    QString Type; // the catalogue's type letters, trimmed ("IX" for an index)
    QString Parent;

    // The fields folded to one case: the text two keys match by.
    QString Folded() const;
    // The same appended to `out`.
    void AppendFolded(QString &out) const;
};

// The key of a listed row; `schema1`/`schema2` are the two schema texts of
// the window.
TCompKey MakeCompKey(const QString &type, const QString &name, const QString &schema, const QString &parent,
                     const QString &schema1, const QString &schema2);

// Two specific schemas of different names: objects then match by name,
// kind and parent alone, and each side is read in its own schema.
bool CompSchemasDiffer(const QString &schema1, const QString &schema2);

// The pairing of two key lists: for each key of list 1 from its last to
// its first, the first equal key of list 2 still unpaired (letter case
// ignored).
class TCompKeyIndex
{
public:
    explicit TCompKeyIndex(const std::vector<TCompKey> &keys);
    // The position in the list of the first unpaired equal key, now paired;
    // -1 when none is left.
    int Take(const TCompKey &key);
    bool Taken(int position) const { return m_taken[size_t(position)]; }

private:
    // The slot of a folded key: its own or the empty one where it would go.
    qsizetype Find(QStringView folded, size_t hash) const;

    // Every key's folded text, end to end in one string: a string per key
    // cost more than the rest of the pairing.
    QString m_texts;
    std::vector<qsizetype> m_ends; // per position, where its text ends
    // Open addressing by folded text: per slot a position with that text
    // (-1: empty) and the first unpaired one of them (-1: none left). Each
    // position links to the next equal one, so equal keys go in order.
    std::vector<int> m_slots;
    std::vector<int> m_heads;
    std::vector<int> m_next;
    std::vector<bool> m_taken;
    QString m_probe; // the key being looked up, folded
};

class TfrmComp : public TzkForm
{
    Q_OBJECT
public:
    // A new window owned by the connection window, shown.
    static TfrmComp *ShowWindow(TfrmObject *AOwner);
    explicit TfrmComp(TfrmObject *AOwner);
    ~TfrmComp() override;

    // The two sides' connection windows.
    TfrmObject *Side1() const;
    TfrmObject *Side2() const { return OwnerForm2; }

    // Writes the side's object list query into Query and binds it to Form's
    // connection; does not open it.
    void BuildObjectListSQL(TfrmObject *Form, TFDQuery *Query, const QString &Database, const QString &Schema,
                            int Side);
    // Checks the input and runs the comparison; a refusal shows its message
    // and changes nothing.
    void btnExecClick();
    // One comparison run. A query error reaches the caller after the clean-up;
    // ESC ends it silently.
    void CompareObjectLists();
    // Opens the objects of the selected rows: side 1, side 2 or both (0).
    void OpenSelected(int side);

    void DBChange() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    void cmbConnectChange(int side);
    void cmbSchemaDropDown(int side);

    // Side 2's connection window; cleared when that window goes.
    QPointer<TfrmObject> OwnerForm2;
    TzkActionList *actList = nullptr;
    QAction *actExec = nullptr;
    QAction *actExit = nullptr;
    QGroupBox *grpSide1 = nullptr;
    QGroupBox *grpSide2 = nullptr;
    QGroupBox *grpCondition = nullptr;
    TzkConnectionComboBox *cmbConnect1 = nullptr;
    TzkConnectionComboBox *cmbConnect2 = nullptr;
    TzkComboBox *cmbDBName1 = nullptr;
    TzkComboBox *cmbDBName2 = nullptr;
    TzkComboBox *cmbSchema1 = nullptr;
    TzkComboBox *cmbSchema2 = nullptr;
    QCheckBox *chkEqurl = nullptr;
    QCheckBox *chkNotEqurl = nullptr;
    QCheckBox *chkOnly1 = nullptr;
    QCheckBox *chkOnly2 = nullptr;
    QToolBar *pnlNewObj = nullptr;
    QToolButton *btnTable = nullptr;
    QToolButton *btnIndex = nullptr;
    QToolButton *btnView = nullptr;
    QToolButton *btnProc = nullptr;
    QToolButton *btnFunc = nullptr;
    QToolButton *btnTrigger = nullptr;
    QToolButton *btnSynonym = nullptr;
    QToolButton *btnSequence = nullptr;
    QToolBar *tolCmd = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnOutput = nullptr;
    QToolButton *btnExit = nullptr;
    TzkListView *lstComp = nullptr;
    QMenu *popComp = nullptr;
    QAction *mnuOpen = nullptr;
    QAction *mnuOpen1 = nullptr;
    QAction *mnuOpen2 = nullptr;
    ToolListExport *Export = nullptr;
    TFDQuery *qryObj1 = nullptr;
    TFDQuery *qryObj2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    unsigned CheckedKinds() const;
    // Reads a side's keys; false when ESC ended the reading.
    bool ReadKeys(TFDQuery *query, std::vector<TCompKey> &keys);
    // Pairs the keys, compares each pair's scripts and adds the rows;
    // false when ESC ended it. `unread` counts the pairs listed because a
    // side's script could not be written.
    bool WalkKeys(const std::vector<TCompKey> &keys1, const std::vector<TCompKey> &keys2, const TScriptOption &options,
                  int &unread);
    void UpdateKindButtons();
    static void RunSafely(const std::function<void()> &step);

    bool m_shown = false;
};

// Registers the window in the opening table.
void RegisterCompWindow();
