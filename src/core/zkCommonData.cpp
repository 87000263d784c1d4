/*
 * Keeps two tables, sessions by session id and windows by window id, where a window's entry names
 * its session. A window finds its colour in two steps: GetSessionID turns its id into a session
 * id, and the colour getters look that up. Unknown ids give defaults rather than errors, so
 * callers need not check first. The strip functions at the end show a session's background colour
 * in a window.
 */
#include "core/zkCommonData.h"

#include <QPalette>
#include <QWidget>

#include <atomic>

TzkConnectionManager *ConnectionManager = nullptr;

int NewFormID()
{
    static std::atomic<int> next{1};
    // fetch_add returns the value before the addition, so the first id is 1, and calls from
    // several threads still get different ids.
    return next.fetch_add(1);
}

TzkConnectionManager::TzkConnectionManager() = default;
TzkConnectionManager::~TzkConnectionManager() = default;

void TzkConnectionManager::AddConnection(int i_nHandle, int i_nSessionID, const QString &i_sUser,
                                         const QString &i_sDatabase, const QString &i_sServer,
                                         TColor i_wBackgroundColor)
{
    // All three checks come before the first insert, so a rejected call leaves both tables
    // unchanged.
    if (i_sUser.isEmpty())
        throw EArgumentException(QStringLiteral("User name [i_sUser]"));
    if (i_sDatabase.isEmpty())
        throw EArgumentException(QStringLiteral("Database name [i_sDatabase]"));
    if (i_sServer.isEmpty())
        throw EArgumentException(QStringLiteral("Server name [i_sServer]"));
    // For a known session the names are kept as well as the colours; the arguments of a later call
    // are checked but not stored.
    if (!FConnectionDictionary.contains(i_nSessionID)) {
        TzkConnectionData data;
        data.BackgroundColor = i_wBackgroundColor;
        data.ForegroundColor = GetInvertColor(i_wBackgroundColor);
        data.UserName = i_sUser;
        data.DatabaseName = i_sDatabase;
        data.ServerName = i_sServer;
        data.SessionId = i_nSessionID;
        FConnectionDictionary.insert(i_nSessionID, data);
    }
    // Runs for known sessions too, which is how further windows join one. A window already
    // registered keeps its old session here.
    AddHandle(i_nHandle, i_nSessionID);
}

// Drops the session whatever other windows are bound to it; to take out just one window, use
// RemoveHandle.
void TzkConnectionManager::RemoveConnection(int i_nHandle, int i_nSessionID)
{
    RemoveHandle(i_nHandle);
    FConnectionDictionary.remove(i_nSessionID);
}

void TzkConnectionManager::AddHandle(int i_nHandle, int i_nSessionID)
{
    if (!FWindowDictionary.contains(i_nHandle))
        FWindowDictionary.insert(i_nHandle, TzkWindowData{i_nHandle, i_nSessionID});
}

void TzkConnectionManager::RemoveHandle(int i_nHandle)
{
    FWindowDictionary.remove(i_nHandle);
}

void TzkConnectionManager::ChangeSessionID(int i_nHandle, int i_nSessionID)
{
    // Inserting under an existing key replaces the entry, which is what moves the window. The new
    // session id is not checked against the session table.
    if (FWindowDictionary.contains(i_nHandle))
        FWindowDictionary.insert(i_nHandle, TzkWindowData{i_nHandle, i_nSessionID});
    else
        AddHandle(i_nHandle, i_nSessionID);
}

int TzkConnectionManager::GetSessionID(int i_nHandle) const
{
    const auto it = FWindowDictionary.constFind(i_nHandle);
    return it == FWindowDictionary.constEnd() ? 0 : it->SessionId;
}

TColor TzkConnectionManager::GetBackgroundColor(int i_nSessionID) const
{
    const auto it = FConnectionDictionary.constFind(i_nSessionID);
    return it == FConnectionDictionary.constEnd() ? clBtnFace : it->BackgroundColor;
}

TColor TzkConnectionManager::GetForegroundColor(int i_nSessionID) const
{
    const auto it = FConnectionDictionary.constFind(i_nSessionID);
    return it == FConnectionDictionary.constEnd() ? clBtnText : it->ForegroundColor;
}

TColor TzkConnectionManager::GetInvertColor(TColor i_wColor)
{
    try {
        // Resolves system colours such as clBtnFace to real channel values first, since the
        // arithmetic needs red, green and blue in the three low bytes.
        const quint32 rgb = quint32(ColorToRGB(i_wColor));
        // The mask makes the unsigned subtraction wrap within a byte: 192 becomes 96, while 32
        // becomes 32 − 96 + 256 = 192.
        const quint32 r = ((rgb & 0xFF) - 96) & 0xFF;
        const quint32 g = ((rgb >> 8 & 0xFF) - 96) & 0xFF;
        const quint32 b = ((rgb >> 16 & 0xFF) - 96) & 0xFF;
        return TColor(r | g << 8 | b << 16);
    } catch (const std::exception &) {
        return clBtnFace;
    }
}

QWidget *NewConnectionColorStrip(QWidget *parent, int width)
{
    auto *strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("pnlPersonalColor"));
    strip->setFixedWidth(width);
    // A plain child widget does not paint its own background; with this on, Qt fills it from the
    // palette's Window colour, the role ShowConnectionColor sets.
    strip->setAutoFillBackground(true);
    return strip;
}

void ShowConnectionColor(QWidget *strip, int sessionId)
{
    if (!strip || !ConnectionManager)
        return;
    // Changes one role in a copy of the strip's palette, so its other colours stay as they are.
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, ColorToQColor(ConnectionManager->GetBackgroundColor(sessionId)));
    strip->setPalette(pal);
}
