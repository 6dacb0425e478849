#pragma once
// The settings file that stands in for one working folder's config.ini while that one cannot take
// the saves (it cannot be replaced, or it is not the user's alone), kept in the user's own data
// folder: <data>/solvek/settings/<digest of the bytes of the working folder's canonical path>.ini.
// It belongs to that one folder: it holds the folder's path (group "stand-in", key "folder"; the
// path as text, or, when its bytes are no UTF-8, as "bytes:" and the bytes percent-encoded),
// checked at every read, and a start in another folder never reads, takes or retires it. Folders
// are told apart by their bytes: two whose names decode to the same text (names made on a system
// of another encoding) each have their own.
//
// Which file holds the truth is decided by the program's own record of its saves, never by file
// times or the clock. A stand-in exists only while the saves since it took config.ini's place are
// in it and not yet carried back; it keeps config.ini as it last took it (a copy beside it, named
// by the digest of its bytes, which the stand-in records as "base"). Every save into the stand-in
// takes config.ini as it is at that moment: what config.ini holds that differs from that copy was
// changed by someone else since (the host's hand edit) and is kept over the stand-in's (merge), the
// save's own changes go over that, and the copy is then config.ini as the save saw it. So the later
// of a hand edit and a save wins, as it does where config.ini takes the saves. Each key changed,
// added or removed in config.ini is config.ini's, every other key the stand-in's; a document list
// edited there keeps the stand-in's entries less those the edit removed, then those it added. Where
// it is not known what config.ini held (it could not be read when it was taken, or its copy is
// missing or damaged), nothing tells what changed in it since: the stand-in's values go over
// config.ini's, each list keeps the entries only config.ini lists, and the log names every key whose
// value in config.ini was so set aside.
//
// The copies of the program that may save into a stand-in hold it (FileLock, Using) for as long as
// they run on it, so a start that would carry it back and retire it while another copy still saves
// into it goes on the stand-in instead; a copy that finds its stand-in gone all the same (removed by
// the host, or by an earlier version of the program) saves where a start will read it: config.ini
// when it takes the saves, otherwise the stand-in made anew, whole, with its record.
//
// The single stand-in of earlier versions (<data>/solvek/config.ini) records no folder. Those versions
// used it only for a folder whose config.ini did not take the saves (one that could be replaced
// again had it carried back and removed), so the first start in such a folder that has no stand-in
// of its own takes it, as one that read nothing of config.ini (its values over config.ini's, each
// list joined with config.ini's); no other folder reads it after. A start in a folder whose
// config.ini takes the saves leaves it as it is.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class SettingsStandIn
{
public:
    using Keys = QMap<QString, QString>; // "group/key" -> value as text

    // The stand-in of the working folder of `configFile` (config.ini there).
    explicit SettingsStandIn(const QString& configFile);
    // The stand-in of the working folder whose path has the bytes `folder`.
    explicit SettingsStandIn(const QByteArray& folder);

    QString path() const { return m_path; }
    // The working folder it stands in for, as it records it (see above).
    QString folder() const { return m_folder; }
    // <data>/solvek/settings
    static QString dataFolder();
    // The lock file of the stand-ins' FileLocks (beside their folder), and this one's name there.
    static QString lockFile();
    QString lockName() const { return m_name; }

    // config.ini as read when the stand-in takes it or is weighed against it.
    struct Config {
        enum class State { Missing, Unread, Read } state = State::Unread;
        QByteArray bytes;
        Keys keys;
        bool keysRead = true; // false: left unread, the bytes being those `unlessRecord` names
    };
    // Reads `file` (empty: not the user's alone, so not read) within the settings bound; its keys
    // are not parsed when its bytes are those the record `unlessRecord` names (nothing changed in it).
    static Config readConfig(const QString& file, const QString& unlessRecord = QString());

    enum class Found { None, Ours, NotOurs };
    // None: there is none (or it is empty). Ours: it records this folder; `keys` (its record left
    // out) and `base` (what it records of config.ini) are filled. NotOurs, with `why`: another
    // folder's, one that records no folder, not the user's alone, unreadable or past the bound.
    Found read(Keys* keys, QString* base, QString* why) const;

    // What the stand-in records of `config` as it takes it: "none" (there was none), "unread", or
    // the digest of its bytes, a copy of which is kept beside the stand-in. False, with the reason,
    // when the copy cannot be kept.
    bool keepBase(const Config& config, QString* base, QString* why) const;
    static QString recordOf(const Config& config);
    // config.ini as the stand-in took it, from what it records (std::nullopt: not known, and
    // `why`, when given, says why).
    std::optional<Keys> base(const QString& record, QString* why = nullptr) const;
    // Removes the copies of config.ini kept beside the stand-in but the one `keep` names.
    void dropBases(const QString& keep = QString()) const;
    // The record keys the stand-in holds besides the settings.
    QVariantMap record(const QString& base) const;
    static bool isRecordKey(const QString& key);

    // Removes the stand-in and its copies (carried back); a stand-in that cannot be removed is
    // emptied, which holds nothing for a later start to take. False when neither could be done.
    bool retire(QString* why) const;

    // Removes what saves of the stand-in and its copies left when the program ended in the middle
    // of one (SettingsFile's own names alone). Called with the stand-in's save lock held.
    void removeLeftSaves() const;

    // The truth from the stand-in's keys, config.ini's as they are now (std::nullopt: not read)
    // and config.ini's as the stand-in took them (std::nullopt: not known); see above. `setAside`
    // (when given) gets the keys whose value in config.ini differed from the stand-in's and was set
    // aside for want of knowing what config.ini held, each with both values.
    static Keys merge(const Keys& standIn, const std::optional<Keys>& config, const std::optional<Keys>& base,
                      QStringList* setAside = nullptr);
    // What a file holding `from` needs to hold `to` (an invalid value removes a key).
    static QVariantMap changes(const Keys& from, const Keys& to);

    // Takes a stand-in at this folder's own name that records no folder (an earlier version's save
    // made it anew after another copy had carried it back and removed it) as this folder's, as one
    // that read nothing of config.ini; `record` writes the record into it (a checked save). Called
    // with its save lock held. True when taken.
    using Writer = std::function<bool(const QString& file, const QVariantMap& writes, QString* why)>;
    bool takeUnrecorded(const Writer& record) const;

    // Takes the earlier versions' single stand-in as this folder's when it records this folder, or
    // records none and `configTakesNoSaves`; `record` writes this folder's record into it first (a
    // checked save). Otherwise names it in the log (once a run) when it is there. True when taken.
    bool takeEarlierStandIn(bool configTakesNoSaves, const Writer& record) const;

private:
    QString basePath(const QString& record) const;

    QString m_folder;
    QString m_path;
    QString m_name; // the digest naming the stand-in and its copies
};
