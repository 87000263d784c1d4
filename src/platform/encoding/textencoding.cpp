#include "platform/encoding/textencoding.h"

#include "platform/rtl/exceptions.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <bitset>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <unistd.h>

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

// The UTF-16 code units that CP932 holds, asked of the same converter that
// writes it, so the count of replaced characters and the "?" in the bytes
// always agree. Built once (some 60,000 one-character conversions).
const std::bitset<0x10000> &cp932Holds()
{
    static const std::bitset<0x10000> holds = [] {
        std::bitset<0x10000> bits;
        Iconv conv("CP932", kQStringCode);
        for (char32_t u = 0; conv.valid() && u < 0x10000; ++u) {
            if (QChar::isSurrogate(u))
                continue;
            char16_t unit = char16_t(u);
            char *in = reinterpret_cast<char *>(&unit);
            size_t inLeft = sizeof unit;
            char buffer[8];
            char *out = buffer;
            size_t outLeft = sizeof buffer;
            if (iconv(conv.handle(), &in, &inLeft, &out, &outLeft) != size_t(-1))
                bits.set(u);
        }
        return bits;
    }();
    return holds;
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
    const std::bitset<0x10000> *holds = m_kind == ANSI ? &cp932Holds() : nullptr;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const qsizetype at = i;
        const char16_t u = text[i].unicode();
        bool lost;
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            lost = holds != nullptr; // CP932 holds nothing beyond the BMP
            ++i;
        } else {
            lost = QChar::isSurrogate(u) || (holds && !holds->test(u));
        }
        if (!lost)
            continue;
        if (replaced.first < 0)
            replaced.first = at;
        ++replaced.count;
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

TCheckedFileWriter::TCheckedFileWriter(const QString &fileName, std::optional<QFileDevice::Permissions> permissions)
    : m_fileName(fileName)
    , m_file(std::make_unique<QSaveFile>(fileName))
{
    // Unbuffered, so a write the disk refuses fails in Write itself: a
    // buffered tail is flushed inside QSaveFile::commit, whose failure does
    // not stop the rename.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        Fail(m_file->errorString());
    if (permissions && !m_file->setPermissions(*permissions))
        Fail(m_file->errorString());
}

TCheckedFileWriter::~TCheckedFileWriter() = default;

void TCheckedFileWriter::Fail(const QString &reason)
{
    // The reason first: cancelling replaces the file's error text.
    const QString why = reason;
    if (m_file->isOpen())
        m_file->cancelWriting();
    throw EFileWriteError(m_fileName, why);
}

void TCheckedFileWriter::Write(const QByteArray &data)
{
    if (!m_file->isOpen())
        Fail(QString());
    // A short write (the disk filled up part-way) is retried for the rest,
    // which then fails with the system's reason.
    qsizetype done = 0;
    while (done < data.size()) {
        const qint64 n = m_file->write(data.constData() + done, data.size() - done);
        if (n <= 0)
            Fail(m_file->errorString());
        done += n;
    }
}

void TCheckedFileWriter::Commit()
{
    if (!m_file->isOpen())
        Fail(QString());
    // QSaveFile syncs too but ignores the result; a file system that
    // reserves space late (network, quota) reports a full disk only here.
    if (::fsync(m_file->handle()) != 0 && errno != EINVAL && errno != ENOTSUP)
        Fail(QString::fromLocal8Bit(strerror(errno)));
    if (!m_file->commit())
        throw EFileWriteError(m_fileName, m_file->errorString());
}

void WriteFileChecked(const QString &fileName, const QByteArray &data,
                      std::optional<QFileDevice::Permissions> permissions)
{
    TCheckedFileWriter file(fileName, permissions);
    file.Write(data);
    file.Commit();
}

QString ReplacedCharactersWarning(const QString &text, const TEncoding *encoding)
{
    if (!encoding)
        encoding = TEncoding::GetUTF8();
    const TEncoding::Replaced replaced = encoding->ReplacedCharacters(text);
    if (replaced.count == 0)
        return {};
    // CR LF, LF and CR each end a line.
    qsizetype line = 1;
    for (qsizetype i = 0; i < replaced.first; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n')))
            ++line;
    }
    const qsizetype width = text[replaced.first].isHighSurrogate() && replaced.first + 1 < text.size() ? 2 : 1;
    const QString name = encoding->kind() == TEncoding::ANSI ? QStringLiteral("SHIFT-JIS") : encoding->Name();
    const QString mark = encoding->kind() == TEncoding::UTF8 ? QStringLiteral("\uFFFD") : QStringLiteral("?");
    return QStringLiteral("%1 で表せない文字 %2 個を \"%3\" に置き換えて保存しました。\n最初の文字: %4 行目の「%5」")
        .arg(name)
        .arg(replaced.count)
        .arg(mark)
        .arg(line)
        .arg(text.mid(replaced.first, width));
}

void WriteTextFile(const QString &fileName, const QString &text, const TEncoding *encoding, bool writePreamble)
{
    if (!encoding)
        encoding = TEncoding::GetUTF8();
    QByteArray data = writePreamble ? encoding->GetPreamble() : QByteArray();
    data += encoding->GetBytes(text);
    WriteFileChecked(fileName, data);
}
