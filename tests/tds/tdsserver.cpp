/*
 * Runs a loopback TCP server whose accept thread gives each connection a thread of its own, while
 * callers load rules, read the log and wait for events. The connection threads come back here to
 * match SQL against the rules, log what they received and report how transactions ended. One mutex
 * guards the log, the rules, the holds and the connection list, and a condition variable wakes
 * waiters when the log or the holds change. Log entries are known by ids that stay valid across
 * clearing, so a statement's fate can be settled long after it was logged. Stopping ends the
 * accept thread first and then the connections, whose threads still need the mutex to finish.
 */
#include "tds/tdsserver_p.h"

#include <algorithm>
#include <utility>

#include <QDeadlineTimer>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// Text follows the connection number, so an Rpc entry on connection 3 with parameters reads "[3]
// rpc procedure: text | params". A Disconnect with its own text shows that instead of the plain
// word.
QString TdsLogEntry::line() const
{
    const QString prefix = QStringLiteral("[%1] ").arg(connection);
    switch (kind) {
    case Login: return prefix + QStringLiteral("login: ") + text;
    case Batch: return prefix + QStringLiteral("batch: ") + text;
    case Rpc:
        return prefix
               + QStringLiteral("rpc %1: %2%3")
                     .arg(procedure, text, params.isEmpty() ? QString() : QStringLiteral(" | ") + params);
    case Transaction: return prefix + QStringLiteral("tm ") + text;
    case Attention: return prefix + QStringLiteral("attention");
    case Disconnect: return prefix + (text.isEmpty() ? QStringLiteral("disconnect") : text);
    case TransactionEnd: return prefix + text + (first.isEmpty() ? QString() : QStringLiteral(", the first: ") + first);
    }
    return prefix;
}

quint64 TdsServer::Private::addLog(const TdsLogEntry &entry)
{
    std::lock_guard lock(mutex);
    return addLogLocked(entry);
}

// Lists the connection's statement as held until holdEnd() and wakes waitForHeld().
void TdsServer::Private::holdBegin(int connection, const QString &statement)
{
    std::lock_guard lock(mutex);
    held.append({connection, statement});
    logChanged.notify_all();
}

// Also discards a request to end the hold that was not taken yet, so that it cannot cut short the
// next hold on the same connection.
void TdsServer::Private::holdEnd(int connection)
{
    std::lock_guard lock(mutex);
    held.removeIf([connection](const QPair<int, QString> &h) { return h.first == connection; });
    holdsEnded.removeAll(connection);
    logChanged.notify_all();
}

// Taking the request removes it, so one endHolds() gives true once per connection.
bool TdsServer::Private::takeHoldEnded(int connection)
{
    std::lock_guard lock(mutex);
    return holdsEnded.removeAll(connection) > 0;
}

// The caller must hold the mutex. pieces grows in step with log, one entry for one, because
// settle() uses the same index for both. The returned id is firstId plus the index: with firstId
// 10 and two entries already there, the new one gets 12.
quint64 TdsServer::Private::addLogLocked(const TdsLogEntry &entry)
{
    log << entry;
    pieces << Pieces();
    if (logStream) {
        std::fputs(entry.line().toUtf8().constData(), logStream);
        std::fputc('\n', logStream);
        std::fflush(logStream);
    }
    logChanged.notify_all();
    return firstId + quint64(log.size() - 1);
}

namespace {

// A statement's fate from what became of its parts: those that did work
// decide, when there are any.
TdsLogEntry::Fate fateFrom(const TdsServer::Private::Pieces &c)
{
    // Index 1 counts parts that did work, index 0 the others, which matter only when no part did
    // work. One open part keeps the statement Open; otherwise one committed part outweighs rolled
    // back ones, so committed 1 and rolled back 2 gives Committed.
    const int w = c.open[1] + c.committed[1] + c.rolledBack[1] > 0 ? 1 : 0;
    return c.open[w] > 0 || c.committed[w] + c.rolledBack[w] == 0 ? TdsLogEntry::Fate::Open
           : c.committed[w] > 0                                   ? TdsLogEntry::Fate::Committed
                                                                  : TdsLogEntry::Fate::RolledBack;
}

} // namespace

// Brings the fates of logged statements up to date from the session's settlements, and logs a
// TransactionEnd entry for each settlement that names how it ended.
void TdsServer::Private::settle(int connection, tdsrules::Session *session)
{
    if (session->settled.isEmpty())
        return;
    // Empties the session's list while taking it, so that no settlement is counted twice by a
    // later call.
    const QList<tdsrules::Settlement> settled = std::exchange(session->settled, {});
    std::lock_guard lock(mutex);
    for (const tdsrules::Settlement &s : settled) {
        // A transaction's end settles parts that were open.
        const bool ended = !s.how.isEmpty();
        QList<quint64> worked; // the statements that did work, in order
        for (const tdsrules::Piece &p : s.pieces) {
            if (p.work && !worked.contains(p.statement))
                worked << p.statement;
            // The first test must come before the subtraction, which is unsigned and would wrap
            // for an id below firstId.
            if (p.statement < firstId || p.statement - firstId >= quint64(log.size()))
                continue; // the log was cleared since
            const qsizetype i = qsizetype(p.statement - firstId);
            Pieces &c = pieces[i];
            const int w = p.work ? 1 : 0;
            // Moves the part from open to its final count. A working part left open has open[1] at
            // 1; a commit takes that to 0 and raises committed[1] to 1, which makes the fate
            // Committed. Without an end, the part is only added.
            c.open[w] -= ended ? 1 : 0;
            (s.fate == tdsrules::Fate::Open        ? c.open[w]
             : s.fate == tdsrules::Fate::Committed ? c.committed[w]
                                                   : c.rolledBack[w])++;
            log[i].fate = fateFrom(c);
        }
        if (!ended)
            continue;
        TdsLogEntry e;
        e.kind = TdsLogEntry::TransactionEnd;
        e.connection = connection;
        e.fate = s.fate;
        e.text = QStringLiteral("%1: %2 %3 %4")
                     .arg(s.how)
                     .arg(worked.size())
                     .arg(worked.size() == 1 ? QStringLiteral("statement") : QStringLiteral("statements"),
                          s.fate == tdsrules::Fate::Committed ? QStringLiteral("kept") : QStringLiteral("undone"));
        // Quotes the earliest working statement still in the log. The count in the text above
        // includes cleared ones too, so it can say 3 statements while the first of them is no
        // longer available to quote.
        for (quint64 id : std::as_const(worked)) {
            if (id >= firstId && id - firstId < quint64(log.size())) {
                e.first = tdsrules::normalizeSql(log[qsizetype(id - firstId)].text);
                if (e.first.size() > 120)
                    e.first = e.first.left(117) + QStringLiteral("...");
                break;
            }
        }
        addLogLocked(e);
    }
    // Fates may have changed without a new entry being logged, and waitForLog() conditions can
    // depend on them.
    logChanged.notify_all();
}

void TdsServer::Private::addLogin(const TdsLoginRecord &record)
{
    std::lock_guard lock(mutex);
    logins << record;
}

// Answers a batch from the rules and notes the SQL that none matched. Such a batch is recognised
// by error 50000 together with the wording of kNoRule, so the prefix has to stay the same as the
// one in the rules' own message; a rule's own error 50000 with other text is not noted.
tdsrules::MatchedBatch TdsServer::Private::match(const QString &sql, const QString &params, tdsrules::Session *session)
{
    std::lock_guard lock(mutex);
    tdsrules::MatchedBatch batch = rules.matchBatch(sql, params, session);
    static const QString kNoRule = QStringLiteral("no rule matches: ");
    for (const tdsrules::Answer &a : std::as_const(batch.answers))
        if (a.kind == tdsrules::Answer::Error && a.number == 50000 && a.text.startsWith(kNoRule))
            unmatched << a.text.mid(kNoRule.size());
    return batch;
}

bool TdsServer::Private::dropsTransactionRequest(const QString &text, const tdsrules::Session *session)
{
    std::lock_guard lock(mutex);
    const tdsrules::Rule *rule = rules.match(text, {}, session);
    return rule && std::any_of(rule->answers.cbegin(), rule->answers.cend(), [](const tdsrules::Answer &a) {
               return a.kind == tdsrules::Answer::Drop;
           });
}

// Returns just the Error answers of the matching rule. The rule is looked up first, so
// matchBatch() runs on the session only when there is an error to give; no rule, or one without
// errors, yields an empty list.
QList<tdsrules::Answer> TdsServer::Private::transactionRequestErrors(const QString &text, tdsrules::Session *session)
{
    std::lock_guard lock(mutex);
    const tdsrules::Rule *rule = rules.match(text, {}, session);
    if (!rule || !std::any_of(rule->answers.cbegin(), rule->answers.cend(), [](const tdsrules::Answer &a) {
            return a.kind == tdsrules::Answer::Error;
        }))
        return {};
    QList<tdsrules::Answer> errors;
    for (const tdsrules::Answer &a : rules.matchBatch(text, {}, session).answers)
        if (a.kind == tdsrules::Answer::Error)
            errors << a;
    return errors;
}

QList<tdsrules::Answer> TdsServer::Private::loginAnswers(const QString &user)
{
    std::lock_guard lock(mutex);
    return rules.loginAnswers(user);
}

// The descriptor is closed and set to -1 under the mutex, so dropConnections() cannot shut down a
// number that the system has since given to another socket.
void TdsServer::Private::connectionClosed(Connection *c, const TdsLogEntry &closed)
{
    std::lock_guard lock(mutex);
    if (resetOnClose) {
        // Lingering for zero seconds makes close() send a reset instead of an orderly end.
        const linger reset{1, 0};
        ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(c->fd);
    c->fd = -1;
    addLogLocked(closed);
    // From here reapFinished() may join this thread while holding the mutex, so the thread must
    // not lock it again afterwards.
    c->finished = true;
}

// Needs the mutex held. Joining is what lets the entry be erased, since destroying a joinable
// std::thread terminates the program.
void TdsServer::Private::reapFinished()
{
    for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->finished) {
            (*it)->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

// stdout is used without being owned, so it is let go here but not closed.
void TdsServer::Private::closeLogStream()
{
    if (logStream && ownsLogStream)
        std::fclose(logStream);
    logStream = nullptr;
    ownsLogStream = false;
}

void TdsServer::Private::acceptLoop()
{
    // The second descriptor is the eventfd stop() writes to; without it the endless poll would not
    // notice that the server is stopping.
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    while (!stopping) {
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Held until the thread object is stored: a connection that ends at once waits for the
        // mutex in connectionClosed(), so it cannot be marked finished before there is a thread to
        // join.
        std::lock_guard lock(mutex);
        reapFinished();
        auto c = std::make_unique<Connection>();
        c->id = nextConnection++;
        c->fd = fd;
        // The list owns the Connection through a unique_ptr, so this address stays good when the
        // list changes.
        Connection *raw = c.get();
        connections.push_back(std::move(c));
        raw->thread = std::thread([this, raw] { serveConnection(this, raw); });
    }
}

TdsServer::TdsServer()
    : d(std::make_unique<Private>())
{
}

// The threads must have ended before the log stream closes, as they write to it when a connection
// ends.
TdsServer::~TdsServer()
{
    stop();
    d->closeLogStream();
}

bool TdsServer::loadRules(const QString &path, QString *error)
{
    std::lock_guard lock(d->mutex);
    return d->rules.loadFile(path, error);
}

bool TdsServer::loadRulesText(const QString &text, const QString &name, QString *error)
{
    std::lock_guard lock(d->mutex);
    return d->rules.loadText(text, name, error);
}

void TdsServer::clearRules()
{
    std::lock_guard lock(d->mutex);
    d->rules.clear();
}

void TdsServer::setLogFile(const QString &path)
{
    std::lock_guard lock(d->mutex);
    d->closeLogStream();
    if (path == QLatin1String("-")) {
        d->logStream = stdout;
    } else if (!path.isEmpty()) {
        d->logStream = std::fopen(QFile::encodeName(path).constData(), "a");
        d->ownsLogStream = d->logStream != nullptr;
    }
}

// Returns true at once when already running, leaving the current port as it is. Port 0 lets the
// system pick a free one, which port() then tells.
bool TdsServer::start(quint16 port, QString *error)
{
    if (isRunning())
        return true;
    auto fail = [&](const char *what) {
        // The message is built before close(), which could overwrite errno.
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        if (d->listenFd >= 0)
            ::close(d->listenFd);
        d->listenFd = -1;
        return false;
    };
    d->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d->listenFd < 0)
        return fail("socket");
    const int one = 1;
    ::setsockopt(d->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(d->listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0)
        return fail("bind");
    if (::listen(d->listenFd, 64) < 0)
        return fail("listen");
    socklen_t len = sizeof addr;
    ::getsockname(d->listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    // Read back from the socket, since with port 0 the number is not known until bind() has chosen
    // it.
    d->port = ntohs(addr.sin_port);
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (d->wakeFd < 0)
        return fail("eventfd");
    d->stopping = false;
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
    return true;
}

// Does nothing unless the accept thread exists. That thread is joined before its descriptors are
// closed and before connections are dropped, so no new connection can slip in afterwards. The log
// stays readable.
void TdsServer::stop()
{
    if (!d->acceptThread.joinable())
        return;
    d->stopping = true;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t w = ::write(d->wakeFd, &one, sizeof one);
    d->acceptThread.join();
    ::close(d->listenFd);
    ::close(d->wakeFd);
    d->listenFd = d->wakeFd = -1;
    dropConnections();
    // The list is moved out so that the joins happen without the mutex, which each thread needs in
    // connectionClosed(); joining under it would deadlock.
    std::list<std::unique_ptr<Private::Connection>> all;
    {
        std::lock_guard lock(d->mutex);
        all.swap(d->connections);
    }
    for (auto &c : all)
        c->thread.join();
    d->port = 0;
}

bool TdsServer::isRunning() const
{
    return d->acceptThread.joinable();
}

quint16 TdsServer::port() const
{
    return d->port;
}

// Meant for a running server, as the port is 0 otherwise. A closing brace in the database name is
// doubled, so a}b becomes {a}}b}.
QString TdsServer::connectionString(const QString &database) const
{
    QString s = QStringLiteral("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=%1;UID=sa;PWD=x;TDS_Version=7.4;"
                               "ClientCharset=UTF-8")
                    .arg(d->port);
    if (!database.isEmpty())
        s += QStringLiteral(";DATABASE={%1}").arg(QString(database).replace(QLatin1Char('}'), QLatin1String("}}")));
    return s;
}

QList<TdsLogEntry> TdsServer::log() const
{
    // A copy of its own, not a shared one: the server thread goes on
    // appending to its list while the caller reads this one.
    std::lock_guard lock(d->mutex);
    return QList<TdsLogEntry>(d->log.cbegin(), d->log.cend());
}

QStringList TdsServer::logLines() const
{
    QStringList lines;
    for (const TdsLogEntry &e : log())
        lines << e.line();
    return lines;
}

QStringList TdsServer::statements() const
{
    QStringList out;
    for (const TdsLogEntry &e : log()) {
        if (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
            out << e.text;
    }
    return out;
}

QList<QPair<QString, TdsLogEntry::Fate>> TdsServer::statementFates() const
{
    QList<QPair<QString, TdsLogEntry::Fate>> out;
    for (const TdsLogEntry &e : log()) {
        if (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
            out.append({e.text, e.fate});
    }
    return out;
}

QStringList TdsServer::committedStatements() const
{
    QStringList out;
    for (const auto &[text, fate] : statementFates()) {
        if (fate == TdsLogEntry::Fate::Committed)
            out << text;
    }
    return out;
}

// Searches from the newest statement back, so a repeated statement gives its latest fate; nullopt
// means no logged statement contains the text.
std::optional<TdsLogEntry::Fate> TdsServer::fateOf(const QString &text) const
{
    const QList<QPair<QString, TdsLogEntry::Fate>> fates = statementFates();
    for (qsizetype i = fates.size() - 1; i >= 0; --i) {
        if (fates[i].first.contains(text, Qt::CaseInsensitive))
            return fates[i].second;
    }
    return std::nullopt;
}

void TdsServer::clearLog()
{
    std::lock_guard lock(d->mutex);
    // Moves the ids on by the entries removed: clearing 5 entries at firstId 10 makes it 15, and a
    // late settlement for id 12 is then recognised as cleared.
    d->firstId += quint64(d->log.size());
    d->log.clear();
    d->pieces.clear();
    d->logins.clear();
    d->unmatched.clear();
}

// The condition runs with the mutex held, so it must judge by the list it is given and not call
// log() or other methods that lock. False means the time ran out with the condition still unmet.
bool TdsServer::waitForLog(const std::function<bool(const QList<TdsLogEntry> &)> &condition, int timeoutMs) const
{
    std::unique_lock lock(d->mutex);
    return d->logChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(d->log); });
}

QStringList TdsServer::heldStatements() const
{
    std::lock_guard lock(d->mutex);
    QStringList out;
    for (const auto &h : d->held)
        out << h.second;
    return out;
}

// Asks for the end of matching holds and returns how many were newly asked. The statements stay in
// held until their connections call holdEnd(), so one already asked is skipped and not counted
// again.
int TdsServer::endHolds(const QString &text)
{
    std::lock_guard lock(d->mutex);
    int ended = 0;
    for (const auto &h : std::as_const(d->held)) {
        if (h.second.contains(text, Qt::CaseInsensitive) && !d->holdsEnded.contains(h.first)) {
            d->holdsEnded.append(h.first);
            ++ended;
        }
    }
    return ended;
}

bool TdsServer::waitForHeld(const QString &text, int timeoutMs) const
{
    std::unique_lock lock(d->mutex);
    return d->logChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(d->held.cbegin(), d->held.cend(),
                           [&](const QPair<int, QString> &h) { return h.second.contains(text, Qt::CaseInsensitive); });
    });
}

QList<TdsLoginRecord> TdsServer::logins() const
{
    std::lock_guard lock(d->mutex);
    return QList<TdsLoginRecord>(d->logins.cbegin(), d->logins.cend());
}

QStringList TdsServer::unmatched() const
{
    std::lock_guard lock(d->mutex);
    return d->unmatched;
}

void TdsServer::setLatency(std::chrono::microseconds latency)
{
    d->latencyMicroseconds = std::max<qint64>(0, latency.count());
}

void TdsServer::setMajorVersion(int major)
{
    d->majorVersion = major;
}

void TdsServer::setResetOnClose(bool on)
{
    d->resetOnClose = on;
}

int TdsServer::openConnections() const
{
    std::lock_guard lock(d->mutex);
    int n = 0;
    // Finished connections stay in the list until the next accept or stop(), so they are left out
    // of the count.
    for (const auto &c : d->connections)
        n += c->finished ? 0 : 1;
    return n;
}

// Only shuts the sockets down, which wakes threads blocked on them; each descriptor is closed
// later in connectionClosed(), so openConnections() may still count these for a moment.
void TdsServer::dropConnections()
{
    std::lock_guard lock(d->mutex);
    for (const auto &c : d->connections) {
        if (c->fd >= 0) {
            c->dropped = true;
            ::shutdown(c->fd, SHUT_RDWR);
        }
    }
}
