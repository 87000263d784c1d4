#pragma once

#include "controls/zkcomctrls.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TfrmObject;
class TzkStrEdit;
struct TScriptOption;

// The object source search dialog "GREP": the text to look for, the set of
// objects to search and whether case counts.
class TfrmGrep : public QDialog
{
    Q_OBJECT
public:
    // Shows the dialog modally with the proposals; on "開始" writes the
    // choice back (GrepWord upper-cased when case does not count) and
    // returns true. Cancel writes nothing back. The case box starts clear
    // every time.
    static bool ShowWindow(QString &GrepWord, int &Mode, bool &CharCase);

    explicit TfrmGrep(QWidget *parent);

    QLabel *lblGrepWord = nullptr;
    TzkStrEdit *txtGrepWord = nullptr;
    QGroupBox *rdoObject = nullptr;
    QButtonGroup *rdoObjectButtons = nullptr;
    QCheckBox *chkCharCase = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void btnOkClick();
};

// One object the search looks at: a copy of its list item, and for an index
// the table it belongs to (index names are unique per table only).
struct TGrepCandidate
{
    TzkListItem Item;
    QString IndexTable;
};

// Whether the script holds the word: as typed with CharCase, else in the
// upper-case form of the script (the word is upper-cased by the dialog with
// the same function).
bool GrepHit(const QString &script, const QString &word, bool CharCase);

// Generates each candidate's script with `options` into one reused memory
// sink and hands the candidates whose script holds the word to `hit`.
// Progress goes to the status bar. Returns false when ESC ended the search
// (the hits so far were handed over).
bool GrepCandidates(TfrmObject *form, const QList<TGrepCandidate> &candidates, const QString &word, bool CharCase,
                    const TScriptOption &options, const std::function<void(const TzkListItem &item)> &hit);
