#pragma once
// One program's settings: an INI file in QSettings' format whose top-level
// keys are named exactly as the settings. Passwords come from the desktop
// keyring first, and from the file only while the file is private.
//
// Values are read once, when the object is made. Every failure is an
// ESettingsError whose message names the setting and the file; no message
// ever holds a password.

#include "desktop/TKeyring.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class TSettingsFile {
public:
    // Reads the file at path; a file that does not exist reads as empty.
    // program names the keyring entries and appears in the fixes that error
    // messages suggest. keyring may be nullptr: no keyring is asked.
    TSettingsFile(std::string program, std::string path, std::shared_ptr<IKeyring> keyring);

    // Where program's settings file lives: the file named by the environment
    // variable envVar when it is set and not empty, else
    // $XDG_CONFIG_HOME/<program>/<program>.conf ($HOME/.config when
    // XDG_CONFIG_HOME is unset or not absolute).
    static std::string DefaultPath(const std::string& program, const char* envVar);

    const std::string& program() const { return program_; }
    const std::string& path() const { return path_; }

    // The value of key, or fallback when the key is missing or empty.
    // Throws ESettingsError for a value that is not plain text (QSettings
    // reads an unquoted comma as a list separator).
    std::string value(const std::string& key, const std::string& fallback = {}) const;

    // The value of key; ESettingsError naming key and file when it is
    // missing or empty.
    std::string require(const std::string& key) const;

    // The value of key as a whole number from min to max; fallback when the
    // key is missing or empty; ESettingsError for any other text.
    int integer(const std::string& key, int fallback, int min, int max) const;

    // A password: the keyring's entry for (program, key) when there is one,
    // else the file's value provided only the owner may read the file. A file
    // that others may read gives an ESettingsError with the fix, as does a
    // password found nowhere, unless fallback is given, which is then
    // returned.
    std::string password(const std::string& key, std::optional<std::string> fallback = std::nullopt) const;

private:
    struct TEntry {
        std::string text;
        bool plain = true;  // false: QSettings did not read it as one text
    };
    const TEntry* find(const std::string& key) const;  // nullptr: missing or empty
    std::string notSetMessage(const std::string& key) const;

    std::string program_;
    std::string path_;
    std::shared_ptr<IKeyring> keyring_;
    bool exists_ = false;
    bool readable_ = true;
    std::map<std::string, TEntry> entries_;
};
