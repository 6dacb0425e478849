#pragma once
// The one bound on the size of a settings file of the program's (config.ini, its stand-in, the
// remembered login), for what is written and what is read alike: a save whose file would pass it
// is refused before anything is written, and a file past it is no file of ours and is not read.
// So what a run saves is always what the next run reads.
//
// The bound holds a host's settings beside a document list of 10,000 documents with long names
// (30 Chinese characters: about 111 bytes a line, 1.1 MB in all). What a save would write is
// judged by an upper bound of the bytes Qt's INI writer gives each key and value (exact for
// letters, digits and text of the basic plane in UTF-8; escapes counted at their longest).

#include <QMap>
#include <QString>
#include <QVariant>
#include <QtGlobal>

class QSettings;

class SettingsBound
{
public:
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;

    // At most the bytes an INI file of `keys` ("group/key" -> value) takes as Qt writes it with
    // the UTF-8 codec.
    static qint64 bytesAtMost(const QMap<QString, QVariant>& keys);

    // The keys and values `settings` holds, with `changes` made over them (an invalid value removes
    // its key).
    static QMap<QString, QVariant> withChanges(const QSettings& settings, const QVariantMap& changes);
};
