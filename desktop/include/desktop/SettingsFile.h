#pragma once
// One program's settings: a small INI file whose top-level keys are named
// exactly as the settings. Each line is blank, a comment (first non-blank
// character ";" or "#"), a section "[Name]", or key=value: the key is the
// text before the first "=", the value the rest of the line, both with the
// blanks around them trimmed. A value that starts and ends with a double
// quote loses that one pair and nothing else; no other character is special.
// Keys outside any section and in [General] (in any letter case) are the
// settings; other sections are skipped. Passwords come from the desktop
// keyring first, and from the file only while the file is private.
//
// The file is read once, when the object is made: make a new object to see
// a changed file. A file that shows the same stamp (identity, size, times)
// as when it was last read in this process is not read again. Every failure
// is an SettingsError whose message names the setting or the line, and the
// file; no message ever quotes a value, so none holds a password, not even
// one that a lost line break joined to another key's value.

#include "desktop/Keyring.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vindral {

class SettingsFile {
public:
    // Reads the file at path; a file that does not exist reads as empty, and
    // one that is not a regular file (a folder, a FIFO, a device) is refused
    // without waiting on it. Never throws: a file that cannot be read or has
    // a malformed line makes every accessor below throw that error.
    // program names the keyring entries and appears in the fixes that error
    // messages suggest. keyring may be nullptr: no keyring is asked.
    SettingsFile(std::string program, std::string path, std::shared_ptr<Keyring> keyring);

    // Where program's settings file lives: the file named by the environment
    // variable envVar when it is set and not empty, else
    // $XDG_CONFIG_HOME/<program>/<program>.conf ($HOME/.config when
    // XDG_CONFIG_HOME is unset or not absolute).
    static std::string defaultPath(const std::string& program, const char* envVar);

    const std::string& program() const { return program_; }
    const std::string& path() const { return path_; }
    // False when there was no file at path.
    bool exists() const { return contents_->exists; }

    // The value of key, or fallback when the key is missing or empty.
    std::string value(const std::string& key, const std::string& fallback = {}) const;

    // The value of key; SettingsError naming key and file when it is
    // missing or empty. Without a file the message says so, and where the
    // example settings files are and that vindral-demo sets up a demo.
    std::string require(const std::string& key) const;

    // The value of key as a whole number from min to max; fallback when the
    // key is missing or empty; SettingsError for any other text.
    int integer(const std::string& key, int fallback, int min, int max) const;

    // Throws SettingsError "Setting <key> on line <n> of <path> <problem>",
    // for a value that is set but cannot be used; problem says what is wrong
    // with it and must not quote it.
    [[noreturn]] void refuse(const std::string& key, const std::string& problem) const;

    // A password: the keyring's entry for (program, key) when there is one,
    // else the file's value provided only the owner may read the file. A file
    // that others may read gives an SettingsError with the fix, as does a
    // password found nowhere, unless fallback is given, which is then
    // returned.
    std::string password(const std::string& key, std::optional<std::string> fallback = std::nullopt) const;

private:
    struct Entry {
        std::string value;
        std::size_t line;
    };
    // What the file held when it was read.
    struct Contents {
        bool exists = false;
        // Set when the file could not be read or holds a malformed line;
        // every accessor throws it.
        std::optional<std::string> problem;
        std::optional<unsigned> mode;  // permission bits as read
        std::map<std::string, Entry> entries;
    };
    static Contents parse(const std::string& path);
    const std::string* find(const std::string& key) const;  // nullptr: missing or empty
    std::string notSetMessage(const std::string& key) const;

    std::string program_;
    std::string path_;
    std::shared_ptr<Keyring> keyring_;
    std::shared_ptr<const Contents> contents_;
};

}  // namespace vindral
