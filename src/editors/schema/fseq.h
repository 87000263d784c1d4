#pragma once

// The sequence editor: one sequence's type, start, increment, range, cycling
// and cache on a definition tab, altered in place from there and dropped and
// re-created from the source tab; the current value is advanced by one step
// or reset to the start value.
//
//   TfrmSeq::Open(owner, "SalesDB", "dbo", "S1", omDefine);  // a shown window
//   TfrmSeq::Open(owner, "SalesDB", "dbo", "", omDefine);    // a new sequence

#include "editors/fsourceeditor.h"

#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class TfraCross;
class TfraGrant;
class TzkCheckBox;
class TzkNumEdit;
class TzkRadioButton;

// --- Texts the sequence editor builds (no window needed) -------------------------------

// The range of a sequence type and the precision a new one gets. Values are
// texts: decimal and numeric reach 38 digits.
struct TSeqTypeLimits
{
    QString Lower;
    QString Upper;
    QString Precision;
};
// By the catalogue's system_type_id (48, 52, 56, 127, 106, 108); false for
// any other id.
bool SeqLimitsOfTypeId(int typeId, TSeqTypeLimits &limits);
// By the type name of the type box (letter case ignored); false for any
// other text.
bool SeqLimitsOfTypeName(const QString &type, TSeqTypeLimits &limits);

// A value of sys.sequences as the fields show it: trimmed, and a fraction of
// zeros dropped ("100.0" would otherwise become "1000" once the fields'
// full stops are removed).
QString SeqValueText(const QString &raw);

enum TSeqCache { scDefault, scSpecified, scNone };

// The settings of the definition tab.
struct TSeqSettings
{
    QString Type = QStringLiteral("bigint");
    QString Precision;
    QString Start;
    QString Increment;
    QString Min;
    QString Max;
    QString CacheSize;
    bool NoMin = true;
    bool NoMax = true;
    bool Cycle = false;
    TSeqCache Cache = scDefault;
};

// The CREATE SEQUENCE statement's lines, from its header to the cache
// clause (no use line, no "go"); `prefixedName` is the schema prefix and the
// bracketed name.
QStringList SeqCreateLines(const QString &prefixedName, const TSeqSettings &s);
// The ALTER SEQUENCE clauses for what differs between the loaded settings
// and the shown ones; empty when nothing changed. Type and precision never
// change.
QStringList SeqAlterClauses(const TSeqSettings &loaded, const TSeqSettings &now);

// Why the increment command would not produce a new value: the message, or
// empty when the statement may be sent. Raises Exception (the conversion
// error) for a value that is no 64-bit integer.
QString SeqIncrementRefusal(const QString &current, const QString &min, const QString &max, const QString &increment,
                            bool cycle);

// Before a sequence is dropped and created again from the source tab's
// text: the question to ask when the text's CREATE SEQUENCE starts at or
// before the current value in the direction of the sequence's increment
// (the values handed out so far would be handed out again), naming both;
// empty when it starts beyond it, or when the text or the current value
// gives nothing to compare. Without START WITH a sequence starts at its
// MINVALUE (counting down: its MAXVALUE), else at its type's limit.
QString SeqRecreateQuestion(const QStringList &source, const QString &current, const QString &increment);

// --- The window -------------------------------------------------------------------

class TfrmSeq : public TfrmSourceEditor
{
    Q_OBJECT
public:
    explicit TfrmSeq(TfrmObject *owner);
    ~TfrmSeq() override;

    // Opens the editor on a sequence (an empty name: a new one) on the tab
    // the mode names. Raises EAbort when its window is open already (it
    // comes forward) or the first load failed.
    static TfrmSeq *Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                         TOpenMode openMode);
    // Script output: the CREATE (or, with the Drop option, the DROP) script,
    // under the request's new names when it has both.
    static void GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                          TScriptSink &sink);

    // Reads the sequence into the fields; on the source tab and in script
    // mode the editor receives the DROP (Drop) or the CREATE script. False
    // when the sequence is not there.
    bool LoadDefinition(bool Drop);
    bool NeedRecreate() const;
    void BuildCreateScript(QStringList &S) const;
    void BuildAlterScript(QStringList &S) const;
    void BuildDropScriptTo(QStringList &S) const;
    // The settings as the fields show them.
    TSeqSettings Settings() const;

    void Compile() override;
    void ChangedIsNew() override;

    // Handlers.
    void SeqOnChange();
    void chkNoMinClick();
    void chkNomaxClick();
    void cmbDataTypeDropDown();
    void cmbDataTypeOnChange();
    void rdoCacheChange(TzkRadioButton *sender);
    void actIncExecute();
    void actResetExecute();

    // --- Components ---
    QWidget *tabDefine = nullptr;
    QWidget *tabGrant = nullptr;
    QWidget *tabCross = nullptr;
    QLabel *lblCurrent = nullptr;
    QLabel *pnlCurrent = nullptr;
    QPushButton *btnInc = nullptr;
    QPushButton *btnReset = nullptr;
    TzkComboBox *cmbDataType = nullptr;
    TzkNumEdit *txtPrecision = nullptr;
    TzkNumEdit *txtLastNo = nullptr;
    TzkNumEdit *txtInc = nullptr;
    TzkNumEdit *txtMin = nullptr;
    TzkNumEdit *txtMax = nullptr;
    TzkCheckBox *chkNoMin = nullptr;
    TzkCheckBox *chkNomax = nullptr;
    TzkCheckBox *chkCycle = nullptr;
    TzkRadioButton *rdoCacheDefault = nullptr;
    TzkRadioButton *rdoCacheSpecified = nullptr;
    TzkRadioButton *rdoCacheNothing = nullptr;
    TzkNumEdit *txtCacheSize = nullptr;
    TfraGrant *fraGrant = nullptr;
    TfraCross *fraCross = nullptr;
    QAction *actInc = nullptr;
    QAction *actReset = nullptr;
    TFDQuery *qrySeq = nullptr;

    // --- Fields ---
    QStringList FDataType;
    bool FirstDisplay = false;

protected:
    QString TypeWord() const override { return QStringLiteral("SEQUENCE"); }
    QString LayoutKey() const override { return QStringLiteral("SEQ"); }
    QString DropKeyword() const override { return QStringLiteral("SEQUENCE"); }
    QStringList TemplateLines() const override { return {}; }
    bool ShowDefine(bool IsDrop) override { return LoadDefinition(IsDrop); }
    bool GetSourceCreate(QStringList &Source) override;
    bool LoadObject() override;
    QStringList BuildCompileScript() override;
    TfraGrant *GrantChangeFrame() const override;
    // The source tab drops the sequence and runs the text: its permissions
    // go with the drop and are given back.
    bool RecreatesObject() const override;
    QStringList BuildDropScript() const override;
    QStringList DeleteScript() const override;
    void BeforeFirstLoad() override;

private:
    void BuildDefineTab();
    void EnableFields();
    // The loaded settings (the fields' saved values).
    TSeqSettings LoadedSettings() const;
    QString QualifiedName() const;

    TOpenMode m_openMode = omDefine;
};

// Puts TfrmSeq into the opening table (kind 58) and the script output.
void RegisterSeqEditorWindows();
