#include "core/SettingsBound.h"

#include <QDataStream>
#include <QSet>
#include <QSettings>
#include <QStringList>

namespace
{

bool plainKeyChar(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '/';
}

// A key or section as Qt escapes it: letters, digits and "_-./" as they are, other Latin-1
// characters as %XX, the rest as %UXXXX.
qint64 keyBytes(const QString& key)
{
    qint64 n = 0;
    for (const QChar c : key)
        n += plainKeyChar(c.unicode()) ? 1 : c.unicode() <= 0xff ? 3 : 6;
    return n;
}

bool hexDigit(ushort c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A text value as Qt writes it: through the codec (UTF-8), or, for @ByteArray and @Variant texts,
// every character past ASCII as \xNN; control characters escaped, and a hex digit after an escape
// escaped too; quoted when it holds ";,=" or starts or ends with a space. Exact but for escapes.
qint64 textBytes(const QString& text)
{
    const bool codec =
        !text.startsWith(QLatin1String("@ByteArray(")) && !text.startsWith(QLatin1String("@Variant("));
    // Quoted when it holds a separator or starts or ends with a space.
    qint64 n = text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' ')) ? 2 : 0;
    bool quoted = n > 0;
    bool escapeDigit = false;
    for (const QChar ch : text) {
        const ushort c = ch.unicode();
        if (!quoted && (c == ';' || c == ',' || c == '=')) {
            quoted = true;
            n += 2;
        }
        if (escapeDigit && hexDigit(c)) {
            n += 4;
            continue;
        }
        escapeDigit = false;
        if (c == 0) {
            n += 2;
            escapeDigit = true;
        } else if (c == '"' || c == '\\' || (c >= 7 && c <= 13)) {
            n += 2;
        } else if (c <= 0x1f || (c >= 0x7f && !codec)) {
            n += 6;
            escapeDigit = true;
        } else if (c < 0x80) {
            n += 1;
        } else {
            n += c < 0x800 ? 2 : 3;
        }
    }
    return n;
}

qint64 valueBytes(const QVariant& value)
{
    switch (value.type()) {
    case QVariant::Invalid:
        return 10; // @Invalid()
    case QVariant::String: {
        // "@" doubled; a text holding a null character written as @String(...).
        const QString text = value.toString();
        return textBytes(text) + (text.startsWith(QLatin1Char('@')) ? 1 : 0) +
               (text.contains(QChar::Null) ? 9 : 0);
    }
    case QVariant::ByteArray:
        return textBytes(QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) +
                         QLatin1Char(')'));
    case QVariant::StringList:
    case QVariant::List: {
        qint64 n = 12;
        for (const QVariant& item : value.toList())
            n += valueBytes(item) + 2;
        return n;
    }
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Bool:
    case QVariant::Double:
        return textBytes(value.toString());
    default:
        break;
    }
    // Any other type is written as @Variant(<its stream>), each byte at most \xNN.
    QByteArray stream;
    QDataStream out(&stream, QIODevice::WriteOnly);
    out << value;
    return 12 + 4 * qint64(stream.size()) + 2;
}

} // namespace

qint64 SettingsBound::bytesAtMost(const QMap<QString, QVariant>& keys)
{
    qint64 n = 0;
    QSet<QString> sections;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const QString& key = it.key();
        const int slash = key.indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : key.left(slash);
        if (!sections.contains(section)) {
            sections.insert(section);
            // "[section]\n" and the empty line before it ("[General]" for keys of no group).
            n += (section.isEmpty() ? 9 : keyBytes(section) + 3) + 2;
        }
        // "key=value\n"
        n += keyBytes(slash < 0 ? key : key.mid(slash + 1)) + 1 + valueBytes(it.value()) + 1;
    }
    return n;
}

QMap<QString, QVariant> SettingsBound::withChanges(const QSettings& settings, const QVariantMap& changes)
{
    QMap<QString, QVariant> keys;
    for (const QString& key : settings.allKeys())
        keys.insert(key, settings.value(key));
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value().isValid())
            keys.insert(it.key(), it.value());
        else
            keys.remove(it.key());
    }
    return keys;
}
