/*
 * Reads a program's key=value settings from a text file, with passwords sought in a keyring first.
 * Constructing a SettingsFile obtains the parsed contents of its path from a cache shared by the
 * whole process. Parsing records a fault instead of throwing it; find throws it as a SettingsError
 * at the first lookup. value, require and integer go straight through find, while password reaches
 * it after the keyring has given no answer. Messages name the key, the path and often the line,
 * but leave the value out, since it could be a secret.
 */
#include "desktop/SettingsFile.h"

#include "soapclient/ASCIIText.h"
#include "soapclient/Exceptions.h"
#include "soapclient/FileStamp.h"
#include "soapclient/FileText.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vindral {

namespace {

// Quotes text for a shell command line when it needs quoting.
std::string shellWord(const std::string& text) {
    // Empty text is not plain: it must come out as '' or the shell would drop the argument.
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyz"
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789/._-+:@%") == std::string::npos;
    if (plain) return text;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// An empty HOME counts as unset. The user database is asked next, and the current directory is the
// last resort.
std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return ".";
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text has to leave here: substr throws when its start is npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool validUTF8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length. A continuation byte (0x80 to 0xBF) in this
        // place gives 0 and is refused.
        std::size_t length = c < 0x80             ? 1
                             : (c & 0xE0) == 0xC0 ? 2
                             : (c & 0xF0) == 0xE0 ? 3
                             : (c & 0xF8) == 0xF0 ? 4
                                                  : 0;
        if (length == 0 || i + length > text.size()) return false;
        // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three and
        // 0x07 for four.
        unsigned long code = length == 1 ? c : c & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode's end.
        static constexpr unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // For example, C0 AF decodes to 0x2F, below the 0x80 that two bytes must reach, so it is
        // refused.
        if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

bool hasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Without the cast, where char is signed, bytes from 0x80 up would be negative and UTF-8
        // letters would count as controls.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

// Where the example settings files are installed: beside this program's
// installation (share/doc/vindral/examples), else where the package puts
// them.
std::string examplesFolder() {
    constexpr const char* kBelowPrefix = "/share/doc/vindral/examples";
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminating zero, so the string is built from the returned length.
    if (n > 0) {
        std::string prefix(exe, std::size_t(n));
        // Drops the program's name and then its folder: /opt/v/bin/tool becomes /opt/v. For
        // /bin/tool nothing is left, and the /usr folder is used.
        for (int up = 0; up < 2; ++up) prefix = prefix.substr(0, prefix.rfind('/'));
        struct stat st {};
        if (!prefix.empty() && ::stat((prefix + kBelowPrefix).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return prefix + kBelowPrefix;
    }
    return std::string("/usr") + kBelowPrefix;
}

}  // namespace

// The cache is keyed by path alone, which works because parse depends on nothing else: neither the
// program name nor the keyring may influence what it returns. It is allocated and not deleted, so
// no destructor runs for it at exit.
SettingsFile::SettingsFile(std::string program, std::string path, std::shared_ptr<Keyring> keyring)
    : program_(std::move(program)), path_(std::move(path)), keyring_(std::move(keyring)) {
    // Read at every click; looked at, not read, while it stays the same.
    static auto* const files = new KeptByStamp<std::shared_ptr<const Contents>>;
    contents_ =
        files->get(path_, [](const std::string& named) { return std::make_shared<const Contents>(parse(named)); });
}

// Stops at the first fault and returns it in problem; entries read before it stay in the result,
// but find throws before looking at them. A missing file is no fault: exists stays false and
// lookups find nothing, so fallbacks apply.
SettingsFile::Contents SettingsFile::parse(const std::string& path) {
    Contents c;
    const std::string file = "the settings file " + path;
    FileText contents = readFileText(path);
    if (contents.error == ENOENT) return c;
    c.exists = true;
    if (!contents.ok()) {
        c.problem = "Settings cannot be read: " + file + " " + contents.problem;
        return c;
    }
    c.mode = contents.mode;
    std::string& text = contents.text;
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a byte order mark some editors write
    // Keys ahead of the first section header count as if they stood under [General].
    bool topLevel = true;
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a line feed ends at the text's size. After a final line feed, at
        // equals the size and the loop stops without an extra empty line.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (line.ends_with('\r')) line.pop_back();  // CRLF line ends
        const auto malformed = [&](const std::string& why) {
            c.problem = "Line " + std::to_string(number) + " of " + file + " " + why;
            return c;
        };
        // The line itself is never quoted in a message: it may hold a password.
        if (!validUTF8(line)) return malformed("is not UTF-8 text");
        if (hasControl(line)) return malformed("holds a control character");
        const std::string trimmedLine = trimmed(line);
        if (trimmedLine.empty() || trimmedLine[0] == ';' || trimmedLine[0] == '#') continue;
        if (trimmedLine[0] == '[') {
            // A lone "[" is refused here too, as its last character is the bracket itself, so the
            // substr below has at least two characters to strip.
            if (trimmedLine.back() != ']') return malformed("opens a section without closing it with \"]\"");
            const std::string section = trimmed(trimmedLine.substr(1, trimmedLine.size() - 2));
            // INI readers commonly match sections without regard to case, so
            // files say [general] as often as [General].
            topLevel = iequals(section, "General");
            continue;
        }
        // The first equals sign divides the line, so a value may contain more of them: Key=a=b
        // gives a=b.
        const std::size_t equals = trimmedLine.find('=');
        if (equals == std::string::npos) return malformed("is not key=value, a comment or a [section]");
        const std::string key = trimmed(trimmedLine.substr(0, equals));
        if (key.empty()) return malformed("has no key before \"=\"");
        // Lines in other sections must still be well formed, but their keys are not kept, so
        // repeats there go unnoticed.
        if (!topLevel) continue;
        std::string value = trimmed(trimmedLine.substr(equals + 1));
        // Takes off one surrounding pair of quotes after trimming, so quotes preserve blanks at a
        // value's ends. The size check leaves a lone quote as it is. Nothing is unescaped, and a ;
        // or # after a value belongs to it.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // emplace leaves an existing entry in place, so on a repeat it->second.line is still the
        // first line's number.
        if (const auto [it, added] = c.entries.emplace(key, Entry{std::move(value), number}); !added) {
            c.problem = "Setting " + key + " is given twice in " + path + ", on lines " +
                        std::to_string(it->second.line) + " and " + std::to_string(number);
            return c;
        }
    }
    return c;
}

// The variable named by envVar gives the whole file path, not a folder; a null envVar or an empty
// variable is passed over. Otherwise program "demo" with HOME=/home/u and no XDG_CONFIG_HOME gives
// /home/u/.config/demo/demo.conf.
std::string SettingsFile::defaultPath(const std::string& program, const char* envVar) {
    if (const char* named = envVar ? std::getenv(envVar) : nullptr; named && *named) return named;
    std::string base;
    // XDG base-directory rules say a relative value is to be ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else
        base = homeDirectory() + "/.config";
    return base + "/" + program + "/" + program + ".conf";
}

// Returns null for a missing key and for an empty value alike, so "Key=" means not set. The
// pointer refers into contents_, so it must not outlive them. One faulty line makes every lookup
// throw, whichever key is asked for.
const std::string* SettingsFile::find(const std::string& key) const {
    if (contents_->problem) throw SettingsError(*contents_->problem);
    const auto it = contents_->entries.find(key);
    return it == contents_->entries.end() || it->second.value.empty() ? nullptr : &it->second.value;
}

// Always throws, and callers rely on that to stop. The line number is given when the key has an
// entry; otherwise the message names just the file.
void SettingsFile::refuse(const std::string& key, const std::string& problem) const {
    const auto it = contents_->entries.find(key);
    const std::string where =
        it == contents_->entries.end() ? " in " : " on line " + std::to_string(it->second.line) + " of ";
    throw SettingsError("Setting " + key + where + path_ + " " + problem);
}

// Ends without a full stop because password appends further advice to it.
std::string SettingsFile::notSetMessage(const std::string& key) const {
    if (!contents_->exists)
        return "Setting " + key + " is not set: the settings file " + path_ + " does not exist. " +
               "Example settings files are in " + examplesFolder() + ": copy " + program_ + ".conf from there to " +
               path_ + " and fill in the service's host and login; or run vindral-demo, which starts a demo service " +
               "and writes settings for it";
    return "Setting " + key + " is not set in " + path_;
}

std::string SettingsFile::value(const std::string& key, const std::string& fallback) const {
    const std::string* entry = find(key);
    return entry ? *entry : fallback;
}

std::string SettingsFile::require(const std::string& key) const {
    const std::string* entry = find(key);
    if (!entry) throw SettingsError(notSetMessage(key));
    return *entry;
}

// The range applies to values from the file; the fallback is returned unchecked.
int SettingsFile::integer(const std::string& key, int fallback, int min, int max) const {
    const std::string* entry = find(key);
    if (!entry) return fallback;
    // Trimmed again because quotes may have kept blanks: " 30 " in quotes is read as 30.
    const std::string text = trimmed(*entry);
    int n = 0;
    // Parsing stops at the first character that does not fit, so "30s" leaves end before the s and
    // is refused below. On overflow end is past the digits and n stays 0.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    const std::string range = "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    // The value itself is never shown: a line break lost before the next key
    // joins that key and its value, a password perhaps, to this one.
    if (text.empty() || end != text.data() + text.size()) refuse(key, range + ", but its value is not a whole number");
    // After an overflow n says nothing, so the sign decides: 99999999999 is too large, while
    // -99999999999 goes on to the "less than" refusal.
    const bool tooLarge = ec == std::errc::result_out_of_range ? text.front() != '-' : n > max;
    if (tooLarge) refuse(key, range + ", but its value is more than " + std::to_string(max));
    if (ec != std::errc() || n < min) refuse(key, range + ", but its value is less than " + std::to_string(min));
    return n;
}

// Looks in the keyring, then the file, then the fallback, and throws when all fail. A keyring hit
// returns before find, so neither a malformed file nor its mode matters then. An empty entry in
// the file counts as absent.
std::string SettingsFile::password(const std::string& key, std::optional<std::string> fallback) const {
    if (keyring_) {
        if (auto stored = keyring_->lookup(program_, key)) return *std::move(stored);
    }
    // The fix a refusal suggests; made only for one.
    const auto store = [&] {
        return "secret-tool store --label=" + shellWord(program_ + " " + key) + " program " + shellWord(program_) +
               " key " + shellWord(key);
    };
    if (const std::string* entry = find(key)) {
        // Only the mode is judged, never the text: an error must not show it.
        const unsigned others = contents_->mode.value_or(0777) & (S_IRWXG | S_IRWXO);
        if (others == 0) return *entry;
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", contents_->mode.value_or(0777));
        // The gravest access is named first: 0640 reports reading, 0620 changing, and 0610 falls
        // through to the last text.
        const char* why = (others & (S_IRGRP | S_IROTH))   ? "others may read it"
                          : (others & (S_IWGRP | S_IWOTH)) ? "others may change it"
                                                           : "others have access to it";
        throw SettingsError("The settings file " + path_ + " holds " + key + " but its mode is " + mode + ": " + why +
                            "; make it private with \"chmod 600 " + shellWord(path_) +
                            "\", or move the password into the desktop keyring with \"" + store() + "\"");
    }
    if (fallback) return *std::move(fallback);
    throw SettingsError(notSetMessage(key) + "; store it in the desktop keyring with \"" + store() +
                        "\", or put it in that file and make the file private with \"chmod 600 " + shellWord(path_) +
                        "\"");
}

}  // namespace vindral
