/*
 * Loads the top-level keys of an INI file into a map once, at construction, and answers typed
 * questions from that map afterwards. The accessors go through find, which treats a missing and an
 * empty value alike and throws for one that QSettings did not read as a single text. What the
 * constructor learned about the file, whether it exists and can be read, serves to word the error
 * for a setting that is not set. Passwords take a longer path: keyring, then file, then the
 * caller's fallback.
 */
#include "desktop/TSettingsFile.h"

#include "soapclient/Exceptions.h"

#include <QSettings>
#include <QStringList>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <utility>

namespace {

// Quotes text for a shell command line when it needs quoting.
std::string shellWord(const std::string& text) {
    // An empty text is not plain, so it comes out as '' and still stands as one word in the
    // command.
    const bool plain = !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789/._-+:@%") == std::string::npos;
    if (plain) return text;
    std::string quoted = "'";
    // A single quote cannot appear inside single quotes, so each one closes the quoting, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// An unset or empty HOME falls back to the user database, and failing that to the current
// directory, so the result is never empty through a missing HOME.
std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return ".";
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // For two spaces, "a b" and one space, first is 2 and the last kept index is 4, giving a
    // length of 3.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

TSettingsFile::TSettingsFile(std::string program, std::string path, std::shared_ptr<IKeyring> keyring)
    : program_(std::move(program)), path_(std::move(path)), keyring_(std::move(keyring)) {
    // A missing file leaves readable_ at its initial true, which is why notSetMessage has to test
    // exists_ first.
    struct stat st {};
    exists_ = ::stat(path_.c_str(), &st) == 0;
    if (!exists_) return;
    readable_ = ::access(path_.c_str(), R_OK) == 0;

    const QSettings file(QString::fromStdString(path_), QSettings::IniFormat);
    if (file.status() == QSettings::AccessError) readable_ = false;
    // Top-level keys only: those outside any section or in [General].
    for (const QString& key : file.childKeys()) {
        // An unquoted a,b arrives as a string list, not a string. It is only marked here, so a bad
        // value raises an error when its key is asked for and does not block the other settings.
        const QVariant v = file.value(key);
        TEntry entry;
        if (v.typeId() == QMetaType::QString)
            entry.text = v.toString().toStdString();
        else
            entry.plain = false;
        entries_.emplace(key.toStdString(), std::move(entry));
    }
}

std::string TSettingsFile::DefaultPath(const std::string& program, const char* envVar) {
    if (const char* named = envVar ? std::getenv(envVar) : nullptr; named && *named) return named;
    std::string base;
    // XDG base-directory rules say a relative value is to be ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else
        base = homeDirectory() + "/.config";
    return base + "/" + program + "/" + program + ".conf";
}

// The pointer refers into entries_, which nothing changes after construction, so it stays valid as
// long as the object does.
const TSettingsFile::TEntry* TSettingsFile::find(const std::string& key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    if (!it->second.plain)
        throw ESettingsError("Setting " + key + " in " + path_ +
                             " cannot be read as text; put its value in double quotes");
    return it->second.text.empty() ? nullptr : &it->second;
}

std::string TSettingsFile::notSetMessage(const std::string& key) const {
    if (!exists_) return "Setting " + key + " is not set: the settings file " + path_ + " does not exist";
    if (!readable_) return "Setting " + key + " is not set: the settings file " + path_ + " cannot be read";
    return "Setting " + key + " is not set in " + path_;
}

std::string TSettingsFile::value(const std::string& key, const std::string& fallback) const {
    const TEntry* entry = find(key);
    return entry ? entry->text : fallback;
}

std::string TSettingsFile::require(const std::string& key) const {
    const TEntry* entry = find(key);
    if (!entry) throw ESettingsError(notSetMessage(key));
    return entry->text;
}

int TSettingsFile::integer(const std::string& key, int fallback, int min, int max) const {
    const TEntry* entry = find(key);
    if (!entry) return fallback;
    const std::string text = trimmed(entry->text);
    int n = 0;
    // from_chars skips no blanks, hence the trimming, and stops at the first character that does
    // not fit: "12x" leaves end short of the text's end and is refused. A number too large for int
    // is reported through ec. The fallback is not checked against min and max.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < min || n > max)
        throw ESettingsError("Setting " + key + " in " + path_ + " must be a whole number from " +
                             std::to_string(min) + " to " + std::to_string(max) + ", not \"" + entry->text +
                             "\"");
    return n;
}

std::string TSettingsFile::password(const std::string& key, std::optional<std::string> fallback) const {
    // An entry found here wins even if it is empty, and the file's value is then not looked at,
    // nor is its mode.
    if (keyring_) {
        if (auto stored = keyring_->lookup(program_, key)) return *std::move(stored);
    }
    const std::string store = "secret-tool store --label=" + shellWord(program_ + " " + key) + " program " +
                              shellWord(program_) + " key " + shellWord(key);
    if (const TEntry* entry = find(key)) {
        struct stat st {};
        // Only the mode is judged, never the text: an error must not show it.
        if (::stat(path_.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return entry->text;
        throw ESettingsError("The settings file " + path_ + " holds " + key +
                             " but others may read it: make it private with \"chmod 600 " + shellWord(path_) +
                             "\", or move the password into the desktop keyring with \"" + store + "\"");
    }
    // Reached only when the file has no value for the key; a file with too open a mode throws
    // above even if a fallback was given.
    if (fallback) return *std::move(fallback);
    throw ESettingsError(notSetMessage(key) + "; store it in the desktop keyring with \"" + store +
                         "\", or put it in that file and make the file private with \"chmod 600 " +
                         shellWord(path_) + "\"");
}
