#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The enabling of the connection window's object menu "オブジェクトリスト(&O)",
// apart from the window so that every combination can be checked without
// one.

// What the enabling looks at.
struct TObjectMenuInput
{
    QList<int> SelectedKinds; // the kinds of the list's selected items, in list order
    int DBVer = 0;
    bool IsAzure = false;
    bool HasTreeNode = false; // the tree has a selected node
    int TreeLevel = 0;
    int TreeImage = -1; // the node's image: its kind, or a database or server icon
    int TreeSort = 0;
    bool IndexView = false;        // the list shows an index view (Fragment_flg)
    bool FragmentReadable = false; // the login may read fragmentation (Fragment_Gflg)
    bool FragmentShown = false;    // the fragmentation button is down
    bool CopyListFilled = false;
    bool HasReportItems = false;
    bool HasCommandItems = false;
};

struct TObjectMenuState
{
    // "新規作成(&N)" as the submenu of nine kinds, or as the single command
    // for the kind of the tree's selected node.
    bool NewSubmenu = true;
    int NewKind = -1;
    bool ConstVisible = false;         // actConstEnable, actConstDisable
    bool IndexFragmentVisible = false; // the submenu actIndexFragment
    // Report items that need a table or view (Tag other than 0) are enabled.
    bool TableReports = false;
    // The enabled ones among ObjectMenuElements().
    QSet<QString> Enabled;
};

// The actions and menu items whose enabled state the routine decides.
const QStringList &ObjectMenuElements();

TObjectMenuState ObjectMenuState(const TObjectMenuInput &in);

// The items of the submenu "新規作成(&N)" that the server may not offer: a
// synonym from version 9, a sequence from version 11 and never on Azure.
bool NewSynonymEnabled(int DBVer);
bool NewSequenceEnabled(int DBVer, bool IsAzure);
