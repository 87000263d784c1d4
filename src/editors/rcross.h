#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;
class TfrmObject;
class TzkForm;
class TzkTreeNode;
class TzkTreeView;

// The catalogue texts of the dependency frame, without their "use" lines.
// Names inside the texts come from quoted parts: object_id(N'[s].[n]').
struct TCrossQuery
{
    int DBVer = 0;
    bool Azure = false;
    QString DataBase; // the shown object's database
    QStringList DbSelectNames;

    // What `schema.name` of type T refers to, read in database W; with
    // `exclude` the parameter PARENT leaves one object out.
    QString Referenced(const QString &T, const QString &W, const QString &schema, const QString &name,
                       bool exclude) const;
    // What refers to `schema.name`; TYPE and PARENT parameters when asked for.
    QString Referencing(const QString &schema, const QString &name, bool typeFilter, bool exclude) const;
    // The objects of database X referring to DB.schema.name.
    static QString OtherDBReferencing(const QString &X, const QString &DB, const QString &schema, const QString &name);
    // The type letters of an object (parameters OWNER and NAME).
    static QString TypeLookup();
    // The type letters of schema.name, named in the text.
    static QString TypeLookupNamed(const QString &schema, const QString &name);
};

// The dependency tab of the object editors: what the object refers to
// (lstTree1) and what refers to it (lstTree2), down to the option
// CrossLevel, also in chosen other databases of the server.
class TfraCross : public QWidget
{
    Q_OBJECT
public:
    explicit TfraCross(QWidget *parent = nullptr);

    // Fills both trees anew.
    void ShowData(const QString &DataBase, const QString &Schema, const QString &ObjectName);

    void btnReloadClick();
    void btnDbSelectClick();
    // Opens the editor of the selected node of `tree` (the active tree).
    void popOpenClick(TzkTreeView *tree);
    void FrameResize();

    QStringList DbSelectNames() const { return FDbSelectNames; }
    void LoadDbSelectNames(const QString &Server);
    void SaveDbSelectNames(const QString &Server);
    // The settings key of a server's chosen databases.
    static QString DbSelectKey(const QString &Server);

    QWidget *pnlTop = nullptr;
    QMap<int, QToolButton *> FilterButtons; // by object kind
    QToolButton *btnTree1Table = nullptr;
    QToolButton *btnTree1Index = nullptr;
    QToolButton *btnTree1View = nullptr;
    QToolButton *btnTree1Proc = nullptr;
    QToolButton *btnTree1Func = nullptr;
    QToolButton *btnTree1Trigger = nullptr;
    QToolButton *btnTree1Sequence = nullptr;
    QToolButton *btnTree1Synonym = nullptr;
    QToolButton *btnDbSelect = nullptr;
    QPushButton *btnReload = nullptr;
    QSplitter *splTree = nullptr;
    QWidget *pnlTree1 = nullptr;
    QWidget *pnlTree2 = nullptr;
    TzkTreeView *lstTree1 = nullptr;
    TzkTreeView *lstTree2 = nullptr;
    QMenu *popTree = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TzkForm *HostForm() const;
    TCrossQuery Query() const;
    bool Shown(int kind) const;
    void AddReferencedNodes(TzkTreeNode *Node, const QString &Schema, const QString &Name, const QString &Exclude);
    void AddReferencingNodes(TzkTreeNode *Node, const QString &Schema, const QString &Name, const QString &TypeFilter,
                             const QString &Exclude);
    void AddOtherDBReferencingNodes(TzkTreeNode *Node, const QString &DB, const QString &Schema, const QString &Name);
    TzkTreeView *ActiveTree() const;

    TfrmObject *FOwnerForm = nullptr;
    int FObjType = 0;
    QString FDatabase;
    QString FSchema;
    QString FObjName;
    QString OtherDB;
    QStringList FDbSelectNames;
    bool m_dbSelectLoaded = false;
};
