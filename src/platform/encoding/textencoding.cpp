#include "platform/encoding/textencoding.h"

#include "platform/encoding/textencoding_p.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char *kQStringCode = "UTF-16LE";
#else
constexpr const char *kQStringCode = "UTF-16BE";
#endif

class Iconv
{
public:
    Iconv(const char *to, const char *from)
        : m_cd(iconv_open(to, from))
    {
    }
    ~Iconv()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Runs the whole input through iconv. At a sequence the conversion refuses,
// the shift state is closed, `replacement` (already in the target encoding)
// is written and `skip` bytes of input are passed over (`skip` is a
// function of the remaining input, so a surrogate pair can be skipped whole).
template<typename SkipFn>
QByteArray convert(const char *to, const char *from, const char *data, size_t size, const QByteArray &replacement,
                   SkipFn skip)
{
    Iconv conv(to, from);
    if (!conv.valid())
        throw Exception(QStringLiteral("文字コードの変換 (%1 → %2) を利用できません。")
                            .arg(QString::fromLatin1(from), QString::fromLatin1(to)));
    QByteArray out;
    out.resize(qMax<qsizetype>(64, qsizetype(size) * 2 + 16));
    size_t used = 0;
    char *in = const_cast<char *>(data);
    size_t inLeft = size;

    auto grow = [&] { out.resize(out.size() * 2); };
    auto append = [&](const QByteArray &bytes) {
        while (size_t(out.size()) - used < size_t(bytes.size()))
            grow();
        memcpy(out.data() + used, bytes.constData(), bytes.size());
        used += bytes.size();
    };
    // Writes the sequence that returns a stateful encoding (UTF-7) to its
    // initial state.
    auto closeShift = [&] {
        for (;;) {
            char *outPtr = out.data() + used;
            size_t outLeft = out.size() - used;
            const size_t rc = iconv(conv.handle(), nullptr, nullptr, &outPtr, &outLeft);
            used = outPtr - out.data();
            if (rc != size_t(-1) || errno != E2BIG)
                return;
            grow();
        }
    };

    while (inLeft > 0) {
        char *outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        const size_t rc = iconv(conv.handle(), &in, &inLeft, &outPtr, &outLeft);
        used = outPtr - out.data();
        if (rc != size_t(-1))
            break;
        if (errno == E2BIG) {
            grow();
        } else if (errno == EILSEQ || errno == EINVAL) {
            closeShift();
            append(replacement);
            const size_t n = qMin(inLeft, skip(in, inLeft));
            in += n;
            inLeft -= n;
        } else {
            break;
        }
    }
    closeShift();
    out.resize(used);
    return out;
}

QByteArray encodeIconv(const char *code, const QString &text)
{
    const auto *data = reinterpret_cast<const char *>(text.utf16());
    return convert(code, kQStringCode, data, size_t(text.size()) * 2, QByteArrayLiteral("?"),
                   [](const char *at, size_t left) -> size_t {
                       char16_t unit[2] = {0, 0};
                       memcpy(unit, at, left >= 4 ? 4 : 2);
                       // A whole surrogate pair is one character.
                       return QChar::isHighSurrogate(unit[0]) && QChar::isLowSurrogate(unit[1]) ? 4 : 2;
                   });
}

QString decodeIconv(const char *code, const QByteArray &bytes)
{
    static const QByteArray replacement = [] {
        const char16_t fffd = 0xFFFD;
        return QByteArray(reinterpret_cast<const char *>(&fffd), 2);
    }();
    const QByteArray units = convert(kQStringCode, code, bytes.constData(), size_t(bytes.size()), replacement,
                                     [](const char *, size_t) -> size_t { return 1; });
    return QString(reinterpret_cast<const QChar *>(units.constData()), units.size() / 2);
}

// What CP932 does with each UTF-16 code unit, asked of the same converter
// that writes and reads it, so the counts told and the bytes written always
// agree: `writes` the units it has a code for (any other becomes "?"), and
// `holds` those whose code reads back as the same unit. The converter maps
// a few units onto the code of another one (U+2212 MINUS SIGN onto 0x817C,
// which reads back as U+FF0D FULLWIDTH HYPHEN-MINUS): those it writes but
// does not hold. Built once (some 60,000 one-character conversions each
// way).
struct Cp932Table
{
    std::bitset<0x10000> writes;
    std::bitset<0x10000> holds;
};

const Cp932Table &cp932Table()
{
    static const Cp932Table table = [] {
        Cp932Table t;
        Iconv encode("CP932", kQStringCode);
        Iconv decode(kQStringCode, "CP932");
        for (char32_t u = 0; encode.valid() && decode.valid() && u < 0x10000; ++u) {
            if (QChar::isSurrogate(u))
                continue;
            char16_t unit = char16_t(u);
            char *in = reinterpret_cast<char *>(&unit);
            size_t inLeft = sizeof unit;
            char bytes[8];
            char *out = bytes;
            size_t outLeft = sizeof bytes;
            if (iconv(encode.handle(), &in, &inLeft, &out, &outLeft) == size_t(-1))
                continue;
            t.writes.set(u);
            char16_t back[4] = {};
            char *codes = bytes;
            size_t codesLeft = size_t(out - bytes);
            char *units = reinterpret_cast<char *>(back);
            size_t unitsLeft = sizeof back;
            const bool read = iconv(decode.handle(), &codes, &codesLeft, &units, &unitsLeft) != size_t(-1);
            if (read && codesLeft == 0 && unitsLeft == sizeof back - sizeof unit && back[0] == unit)
                t.holds.set(u);
        }
        return t;
    }();
    return table;
}

} // namespace

const TEncoding *TEncoding::GetUTF7()
{
    static const TEncoding e(UTF7);
    return &e;
}

const TEncoding *TEncoding::GetUTF8()
{
    static const TEncoding e(UTF8);
    return &e;
}

const TEncoding *TEncoding::GetUnicode()
{
    static const TEncoding e(Unicode);
    return &e;
}

const TEncoding *TEncoding::GetBigEndianUnicode()
{
    static const TEncoding e(BigEndianUnicode);
    return &e;
}

const TEncoding *TEncoding::GetANSI()
{
    static const TEncoding e(ANSI);
    return &e;
}

QString TEncoding::Name() const
{
    switch (m_kind) {
    case UTF7: return QStringLiteral("UTF-7");
    case UTF8: return QStringLiteral("UTF-8");
    case Unicode: return QStringLiteral("UTF-16LE");
    case BigEndianUnicode: return QStringLiteral("UTF-16BE");
    case ANSI: return QStringLiteral("CP932");
    }
    return {};
}

QByteArray TEncoding::GetPreamble() const
{
    switch (m_kind) {
    case UTF8: return QByteArrayLiteral("\xEF\xBB\xBF");
    case Unicode: return QByteArrayLiteral("\xFF\xFE");
    case BigEndianUnicode: return QByteArrayLiteral("\xFE\xFF");
    case UTF7:
    case ANSI: break;
    }
    return {};
}

QByteArray TEncoding::GetBytes(const QString &text) const
{
    switch (m_kind) {
    case UTF7: return encodeIconv("UTF-7", text);
    case UTF8: return QStringEncoder(QStringConverter::Utf8)(text);
    case Unicode: return QStringEncoder(QStringConverter::Utf16LE)(text);
    case BigEndianUnicode: return QStringEncoder(QStringConverter::Utf16BE)(text);
    case ANSI: return encodeIconv("CP932", text);
    }
    return {};
}

TEncoding::Replaced TEncoding::ReplacedCharacters(QStringView text) const
{
    Replaced replaced;
    if (m_kind == Unicode || m_kind == BigEndianUnicode)
        return replaced;
    const Cp932Table *table = m_kind == ANSI ? &cp932Table() : nullptr;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const qsizetype at = i;
        const char16_t u = text[i].unicode();
        bool lost;
        bool changed = false;
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            lost = table != nullptr; // CP932 holds nothing beyond the BMP
            ++i;
        } else {
            lost = QChar::isSurrogate(u) || (table && !table->writes.test(u));
            changed = !lost && table && !table->holds.test(u);
        }
        if (lost) {
            if (replaced.first < 0)
                replaced.first = at;
            ++replaced.count;
        } else if (changed) {
            if (replaced.firstChanged < 0)
                replaced.firstChanged = at;
            ++replaced.changed;
        }
    }
    return replaced;
}

QString TEncoding::GetString(const QByteArray &bytes) const
{
    switch (m_kind) {
    case UTF7: return decodeIconv("UTF-7", bytes);
    case UTF8: return QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)(bytes);
    case Unicode: return QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless)(bytes);
    case BigEndianUnicode: return QStringDecoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless)(bytes);
    case ANSI: return decodeIconv("CP932", bytes);
    }
    return {};
}

const TEncoding *TEncoding::FromPreamble(const QByteArray &data, int *length)
{
    const TEncoding *found = nullptr;
    int n = 0;
    if (data.startsWith("\xEF\xBB\xBF")) {
        found = GetUTF8();
        n = 3;
    } else if (data.startsWith("\xFF\xFE")) {
        found = GetUnicode();
        n = 2;
    } else if (data.startsWith("\xFE\xFF")) {
        found = GetBigEndianUnicode();
        n = 2;
    }
    if (length)
        *length = n;
    return found;
}

namespace {

QByteArray readFileBytes(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("ファイル \"%1\" を読み込めません。").arg(fileName));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("ファイル \"%1\" を読み込めません。").arg(fileName));
    return data;
}

// The encoding a file's data is read in: its byte-order mark's, else the
// given one; *markLength the bytes of the mark.
const TEncoding *fileEncoding(const QByteArray &data, const TEncoding *encoding, int *markLength)
{
    if (const TEncoding *marked = TEncoding::FromPreamble(data, markLength))
        return marked;
    return encoding ? encoding : TEncoding::GetUTF8();
}

// Whether UTF-16 code units pair every surrogate.
bool surrogatesPaired(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isLowSurrogate())
            return false;
        if (text[i].isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            ++i;
        }
    }
    return true;
}

// Decodes and tells whether every byte sequence was valid.
QString decodeChecked(const TEncoding *encoding, const QByteArray &bytes, bool *ok)
{
    auto viaQt = [&](QStringConverter::Encoding e) {
        QStringDecoder decoder(e, QStringConverter::Flag::Stateless);
        QString text = decoder(bytes);
        *ok = !decoder.hasError();
        return text;
    };
    // Qt's UTF-16 decoder flags neither a lone surrogate nor an odd last
    // byte: both are checked here.
    auto viaUtf16 = [&](QStringConverter::Encoding e) {
        QString text = viaQt(e);
        *ok = *ok && bytes.size() % 2 == 0 && surrogatesPaired(text);
        return text;
    };
    switch (encoding->kind()) {
    case TEncoding::UTF8: return viaQt(QStringConverter::Utf8);
    case TEncoding::Unicode: return viaUtf16(QStringConverter::Utf16LE);
    case TEncoding::BigEndianUnicode: return viaUtf16(QStringConverter::Utf16BE);
    case TEncoding::UTF7:
    case TEncoding::ANSI: break;
    }
    // iconv's refusals come back as U+FFFD, which neither encoding holds
    // as a character of its own in a script file.
    QString text = encoding->GetString(bytes);
    *ok = !text.contains(QChar(0xFFFD));
    return text;
}

} // namespace

QString ReadTextFile(const QString &fileName, const TEncoding *encoding)
{
    const QByteArray data = readFileBytes(fileName);
    int markLength = 0;
    return fileEncoding(data, encoding, &markLength)->GetString(data.mid(markLength));
}

QString ReadTextFileStrict(const QString &fileName, const TEncoding *encoding)
{
    const QByteArray data = readFileBytes(fileName);
    int markLength = 0;
    const TEncoding *e = fileEncoding(data, encoding, &markLength);
    bool ok = true;
    QString text = decodeChecked(e, data.mid(markLength), &ok);
    if (!ok)
        throw Exception(
            QStringLiteral("ファイル \"%1\" は %2 として読めない文字を含んでいます。").arg(fileName, e->Name()));
    return text;
}

QStringList TextFileLines(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(breaks);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

EFileWriteError::EFileWriteError(const QString &fileName, const QString &reason)
    : Exception(QStringLiteral("ファイル \"%1\" に書き込めません。").arg(fileName)
                + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason))
    , m_fileName(fileName)
    , m_reason(reason)
{
}

EFileBusyError::EFileBusyError(const QString &fileName)
    : EFileWriteError(fileName, QString())
{
    setMessage(QStringLiteral("ファイル \"%1\" は他の処理が書き込み中です。").arg(fileName));
}

QString SystemErrorText(int error)
{
    // What a user can act on is said in the program's language; the rest in
    // the system's words.
    switch (error) {
    case ENOSPC: return QStringLiteral("ディスクの空き容量が不足しています。");
    case EDQUOT: return QStringLiteral("ディスクの使用量が割り当ての上限に達しています。");
    case EFBIG: return QStringLiteral("ファイルの大きさが上限を超えています。");
    case EROFS: return QStringLiteral("読み取り専用のファイルシステムです。");
    case EACCES:
    case EPERM: return QStringLiteral("アクセスが拒否されました。");
    default: return QString::fromLocal8Bit(strerror(error));
    }
}

checkedfile_detail::RenameFunction checkedfile_detail::renameFile = &std::rename;

namespace {

int syncError(int fd)
{
    // A device cannot be synced and has nothing to keep.
    if (::fdatasync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS)
        return errno;
    return 0;
}

QString systemReason(int error)
{
    return SystemErrorText(error);
}

mode_t fileMode(QFileDevice::Permissions p)
{
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    for (const auto &[permission, bit] : bits)
        if (p.testFlag(permission))
            mode |= bit;
    return mode;
}

// Every byte of `size` at `data`, retried after a short write: the retry
// fails with the system's reason. The system's error number, 0 on success;
// `done` counts what was written.
int writeAll(int fd, const char *data, qsizetype size, qint64 *done)
{
    qsizetype at = 0;
    while (at < size) {
        const ssize_t n = ::write(fd, data + at, size_t(size - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *done += at;
            return n < 0 ? errno : ENOSPC;
        }
        at += n;
    }
    *done += at;
    return 0;
}

// The temporary file's name beside `target`: hidden, the target's name at
// its end (a library that looks at the extension sees the right one), cut
// so that the name stays within what a folder holds.
QByteArray temporaryName(const QByteArray &target, quint32 tag)
{
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray name = target.mid(slash + 1);
    if (name.size() > 200)
        name = name.right(200);
    return target.left(slash + 1) + ".~" + QByteArray::number(tag, 16) + '~' + name;
}

} // namespace

TCheckedFileWriter::TCheckedFileWriter(const QString &fileName, std::optional<QFileDevice::Permissions> permissions)
    : TCheckedFileWriter(fileName, TCheckedFileOptions{false, false, permissions})
{
}

TCheckedFileWriter::TCheckedFileWriter(const QString &fileName, const TCheckedFileOptions &options)
    : m_fileName(fileName)
{
    // A link stays a link: the file it names is replaced.
    m_target =
        QFile::encodeName(QDir::isAbsolutePath(fileName) ? fileName : QDir::current().absoluteFilePath(fileName));
    struct stat old = {};
    bool exists = ::lstat(m_target.constData(), &old) == 0;
    if (exists && S_ISLNK(old.st_mode)) {
        const QFileInfo info(QFile::decodeName(m_target));
        m_target = QFile::encodeName(info.exists() ? info.canonicalFilePath()
                                                   : info.absoluteDir().absoluteFilePath(info.symLinkTarget()));
        exists = ::stat(m_target.constData(), &old) == 0;
    }
    if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) {
        // A device or pipe: a temporary file would take its place in the
        // folder. It holds no text to keep, so the data goes straight to it.
        m_fd = ::open(m_target.constData(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0)
            Fail(systemReason(errno));
        return;
    }
    const auto lock = [&] {
        m_lock = ::open(m_target.constData(), O_RDONLY | O_CLOEXEC);
        if (m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(m_lock);
            m_lock = -1;
            discard();
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            if (error == EWOULDBLOCK)
                throw EFileBusyError(fileName);
            throw EFileWriteError(fileName, systemReason(error));
        }
    };
    if (!exists) {
        // No old file to keep: the new one is made under its own name, and
        // goes again when it is not committed. A run of many new files
        // spares a rename for each.
        m_fd = ::open(m_target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.Permissions ? 0600 : 0666);
        if (m_fd >= 0) {
            m_temporary = m_target;
            m_inPlace = true;
            if (options.Permissions && ::fchmod(m_fd, fileMode(*options.Permissions)) != 0)
                Fail(systemReason(errno));
            if (options.Exclusive)
                lock();
            return;
        }
        if (errno != EEXIST)
            Fail(systemReason(errno));
        // Made by another meanwhile: it is the old file now.
        exists = ::stat(m_target.constData(), &old) == 0;
    }
    // A file made read-only stays as it is: the rename below would replace
    // it for anyone who may write its folder. A file without any write bit
    // counts as read-only also for a user the system lets write it.
    if (exists && S_ISREG(old.st_mode)) {
        if (::access(m_target.constData(), W_OK) != 0)
            Fail(systemReason(errno));
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            Fail(systemReason(EACCES));
    }
    if (exists && options.Exclusive)
        lock();

    // Created for the owner alone and then given its mode, so that a file
    // kept from others is never readable by them on the way.
    const bool ownMode = exists || options.Permissions;
    for (int attempt = 0; m_fd < 0; ++attempt) {
        m_temporary = temporaryName(m_target, QRandomGenerator::global()->generate());
        m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownMode ? 0600 : 0666);
        if (m_fd < 0 && (errno != EEXIST || attempt >= 100)) {
            m_temporary.clear();
            Fail(systemReason(errno));
        }
    }
    if (ownMode && ::fchmod(m_fd, options.Permissions ? fileMode(*options.Permissions) : (old.st_mode & 07777)) != 0)
        Fail(systemReason(errno));

    if (exists && options.KeepOld && S_ISREG(old.st_mode)) {
        const int from = ::open(m_target.constData(), O_RDONLY | O_CLOEXEC);
        if (from < 0)
            Fail(systemReason(errno));
        QByteArray buffer(qsizetype(1) << 16, Qt::Uninitialized);
        int error = 0;
        for (;;) {
            const ssize_t n = ::read(from, buffer.data(), size_t(buffer.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            if (n <= 0)
                break;
            error = writeAll(m_fd, buffer.constData(), n, &m_size);
            if (error != 0)
                break;
        }
        ::close(from);
        if (error != 0)
            Fail(systemReason(error));
    }
}

TCheckedFileWriter::~TCheckedFileWriter()
{
    if (!m_done)
        discard();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_lock >= 0)
        ::close(m_lock); // ends the lock
}

void TCheckedFileWriter::discard()
{
    if (m_fd >= 0 && !m_temporary.isEmpty()) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
    m_done = true;
}

void TCheckedFileWriter::Fail(const QString &reason)
{
    // Only the constructor fails this way: no destructor closes for it.
    discard();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_lock >= 0)
        ::close(m_lock);
    m_fd = m_lock = -1;
    throw EFileWriteError(m_fileName, reason);
}

void TCheckedFileWriter::takeUp()
{
    if (m_fd >= 0)
        return;
    if (m_done)
        throw EFileWriteError(m_fileName, QString());
    m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0 || ::lseek(m_fd, m_size, SEEK_SET) < 0) {
        m_damage = systemReason(errno);
        throw EFileWriteError(m_fileName, m_damage);
    }
}

void TCheckedFileWriter::Write(const char *data, qsizetype size)
{
    if (!m_damage.isEmpty())
        throw EFileWriteError(m_fileName, m_damage);
    takeUp();
    const qint64 before = m_size;
    // Written unbuffered, so a write the disk refuses fails here and never
    // in a flush at the commit (QSaveFile::commit renames a cut file over
    // the old one when its flush fails).
    const int error = writeAll(m_fd, data, size, &m_size);
    if (error != 0) {
        m_damage = systemReason(error);
        m_sound = before;
        throw EFileWriteError(m_fileName, m_damage);
    }
}

void TCheckedFileWriter::TakeBack(qint64 size)
{
    if (m_temporary.isEmpty()) {
        // Written straight: what went out cannot come back.
        m_damage.clear();
        return;
    }
    if (size >= m_size && m_damage.isEmpty())
        return;
    takeUp();
    if (::ftruncate(m_fd, size) != 0 || ::lseek(m_fd, size, SEEK_SET) < 0) {
        m_damage = systemReason(errno);
        m_sound = std::min(m_sound, size);
        throw EFileWriteError(m_fileName, m_damage);
    }
    m_size = size;
    if (!m_damage.isEmpty() && size <= m_sound)
        m_damage.clear();
}

void TCheckedFileWriter::Pause()
{
    if (m_fd < 0 || m_temporary.isEmpty())
        return;
    // A network file system reports a write it could not keep at the close.
    if (::close(m_fd) != 0 && errno != EINTR && m_damage.isEmpty()) {
        m_damage = systemReason(errno);
        m_sound = 0;
    }
    m_fd = -1;
}

QString TCheckedFileWriter::TemporaryFileName()
{
    if (m_temporary.isEmpty())
        return QFile::decodeName(m_target);
    Pause();
    return QFile::decodeName(m_temporary);
}

void TCheckedFileWriter::Commit()
{
    const QList<EFileWriteError> failures = CommitAll({this});
    if (!failures.isEmpty())
        throw failures.first();
}

QList<EFileWriteError> TCheckedFileWriter::CommitAll(const QList<TCheckedFileWriter *> &writers)
{
    QList<EFileWriteError> failures;
    struct Step
    {
        TCheckedFileWriter *writer;
        int fd;
        int error;
    };
    std::vector<Step> steps;
    steps.reserve(size_t(writers.size()));
    for (TCheckedFileWriter *w : writers) {
        QString why;
        if (w->m_done)
            why = QStringLiteral("書き込みは終わっています。");
        else if (!w->m_damage.isEmpty())
            why = w->m_damage;
        int fd = w->m_fd;
        if (why.isEmpty() && fd < 0) {
            // Let go of by the run, or written by a library by its name.
            fd = ::open(w->m_temporary.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                why = systemReason(errno);
            w->m_fd = fd;
        }
        if (!why.isEmpty()) {
            failures << EFileWriteError(w->m_fileName, why);
            if (!w->m_done)
                w->discard();
            continue;
        }
        steps.push_back({w, fd, 0});
    }

    // A file system that reserves space late (network, quota) reports a full
    // disk only at the sync. Every file's data is set going first, so that
    // the space of all of them is taken in the same journal commits, which
    // the first sync waits for and the later ones find done; run together,
    // the syncs share those commits instead of waiting for one each. Setting
    // the data going is work of its own (the blocks are placed then), shared
    // out as the syncs are.
    const size_t threads = std::min<size_t>(8, steps.size() / 4);
    std::barrier allGoing(std::ptrdiff_t(std::max<size_t>(threads, 1)));
    std::atomic<size_t> nextToStart{0};
    std::atomic<size_t> nextToSync{0};
    const auto work = [&] {
        for (size_t i; (i = nextToStart++) < steps.size();)
            if (!steps[i].writer->m_temporary.isEmpty())
                ::sync_file_range(steps[i].fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        allGoing.arrive_and_wait();
        for (size_t i; (i = nextToSync++) < steps.size();)
            steps[i].error = syncError(steps[i].fd);
    };
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < threads; ++t)
            pool.emplace_back(work);
        for (std::thread &t : pool)
            t.join();
    }

    for (Step &s : steps) {
        TCheckedFileWriter *w = s.writer;
        if (w->m_temporary.isEmpty()) {
            // Written straight to a device.
            if (s.error != 0)
                failures << EFileWriteError(w->m_fileName, systemReason(s.error));
            w->m_done = true;
            continue;
        }
        if (w->m_fd >= 0)
            ::close(w->m_fd);
        w->m_fd = -1;
        if (s.error == 0 && !w->m_inPlace) {
            errno = 0;
            if (checkedfile_detail::renameFile(w->m_temporary.constData(), w->m_target.constData()) != 0)
                s.error = errno != 0 ? errno : EIO;
        }
        if (s.error != 0) {
            failures << EFileWriteError(w->m_fileName, systemReason(s.error));
            w->discard();
            continue;
        }
        w->m_temporary.clear();
        w->m_done = true;
        if (w->m_lock >= 0) {
            ::close(w->m_lock);
            w->m_lock = -1;
        }
    }
    return failures;
}

void WriteFileChecked(const QString &fileName, const QByteArray &data,
                      std::optional<QFileDevice::Permissions> permissions)
{
    TCheckedFileWriter file(fileName, permissions);
    file.Write(data);
    file.Commit();
}

namespace {

// The line of a text (from 1) the character at `index` stands on: CR LF,
// LF and CR each end a line.
qsizetype lineOf(const QString &text, qsizetype index)
{
    qsizetype line = 1;
    for (qsizetype i = 0; i < index; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n')))
            ++line;
    }
    return line;
}

} // namespace

QString TEncoding::ReadsBackAs(const QString &character) const
{
    return GetString(GetBytes(character));
}

QString TEncoding::ShownName() const
{
    return m_kind == ANSI ? QStringLiteral("SHIFT-JIS") : Name();
}

QString TEncoding::ReplacementMark() const
{
    return m_kind == UTF8 ? QStringLiteral("\uFFFD") : QStringLiteral("?");
}

QString TEncoding::CharacterAt(QStringView text, qsizetype index)
{
    return text.mid(index, text[index].isHighSurrogate() && index + 1 < text.size() ? 2 : 1).toString();
}

QString ReplacedCharactersWarning(const QString &text, const TEncoding *encoding)
{
    if (!encoding)
        encoding = TEncoding::GetUTF8();
    const TEncoding::Replaced replaced = encoding->ReplacedCharacters(text);
    const QString name = encoding->ShownName();
    QStringList parts;
    if (replaced.count > 0) {
        const QString mark = encoding->ReplacementMark();
        parts << QStringLiteral(
                     "%1 で表せない文字 %2 個を \"%3\" に置き換えて保存しました。\n最初の文字: %4 行目の「%5」")
                     .arg(name)
                     .arg(replaced.count)
                     .arg(mark)
                     .arg(lineOf(text, replaced.first))
                     .arg(TEncoding::CharacterAt(text, replaced.first));
    }
    if (replaced.changed > 0) {
        const QString first = TEncoding::CharacterAt(text, replaced.firstChanged);
        parts << QStringLiteral("%1 で同じ文字として書けない文字 %2 個を別の文字に置き換えて保存しました。\n"
                                "最初の文字: %3 行目の「%4」（「%5」として保存）")
                     .arg(name)
                     .arg(replaced.changed)
                     .arg(lineOf(text, replaced.firstChanged))
                     .arg(first, encoding->ReadsBackAs(first));
    }
    return parts.join(QLatin1Char('\n'));
}

void WriteTextFile(const QString &fileName, const QString &text, const TEncoding *encoding, bool writePreamble)
{
    if (!encoding)
        encoding = TEncoding::GetUTF8();
    QByteArray data = writePreamble ? encoding->GetPreamble() : QByteArray();
    data += encoding->GetBytes(text);
    WriteFileChecked(fileName, data);
}
