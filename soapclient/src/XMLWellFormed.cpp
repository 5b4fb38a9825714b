#include "XMLWellFormed.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace vindral {

namespace {

using Byte = unsigned char;

constexpr std::string_view kXMLNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXMLNSNs = "http://www.w3.org/2000/xmlns/";

// Reasons. The first few are worded as pugixml words the same faults, so a
// message does not depend on which of the two noticed it.
constexpr const char* kStartTag = "Error parsing start element tag";
constexpr const char* kEndTag = "Error parsing end element tag";
constexpr const char* kMismatch = "Start-end tags mismatch";
constexpr const char* kAttribute = "Error parsing attribute";
constexpr const char* kComment = "Error parsing comment";
constexpr const char* kCDATA = "Error parsing CDATA section";
constexpr const char* kPI = "Error parsing processing instruction";
constexpr const char* kSecondRoot = "More than one document element";
constexpr const char* kBadUTF8 = "Invalid UTF-8 sequence";
constexpr const char* kBadChar = "Character not allowed in XML";
constexpr const char* kBadCharRef = "Malformed character reference";
constexpr const char* kCharRefNotChar = "Character reference to a character not allowed in XML";
constexpr const char* kBadEntityRef = "Malformed entity reference";
constexpr const char* kUndefinedEntity = "Undefined entity";
constexpr const char* kLtInAttribute = "'<' in an attribute value";
constexpr const char* kCDATAEndInText = "']]>' in character data";
constexpr const char* kDoubleHyphen = "'--' in a comment";
constexpr const char* kReservedPI = "Processing instruction target 'xml' is reserved";
constexpr const char* kPIColon = "Colon in a processing instruction target";
constexpr const char* kXMLDecl = "Malformed XML declaration";
constexpr const char* kBadName = "Name not allowed in XML";
constexpr const char* kBadQName = "Name not allowed with namespaces";
constexpr const char* kNoSpace = "White space required between attributes";
constexpr const char* kDuplicate = "Duplicate attribute";
constexpr const char* kDuplicateExpanded = "Duplicate attribute after namespace resolution";
constexpr const char* kUndeclared = "Undeclared namespace prefix";
constexpr const char* kReservedPrefix = "Reserved namespace prefix or name rebound";
constexpr const char* kEmptyPrefixBinding = "Namespace prefix bound to an empty name";
constexpr const char* kXMLNSElement = "Element name with the prefix xmlns";
constexpr const char* kOutsideRoot = "Text outside the document element";
constexpr const char* kMarkup = "Error parsing markup declaration";
constexpr const char* kLateDoctype = "Document type declaration after the document element";

struct Fault {
    const char* reason;
    const Byte* at;
};

// Byte classes. Zero: a byte that needs no look in that context. Every
// control character stops, tab, LF and CR included, so that the few places
// that note them see them all.
constexpr Byte kColonBit = 4;

struct Tables {
    Byte text[256]{};     // character data
    Byte attr[256]{};     // attribute values (both quotes stop)
    Byte comment[256]{};  // comments, PIs, CDATA: stops at its own end character
    // 1: ASCII name character, 2: ASCII name start character as well, 2 |
    // kColonBit: a colon, so that a scan can OR the classes it passes and
    // see whether a colon was among them.
    Byte name[256]{};
    // Zero for an ASCII name character other than a colon: a name's scan
    // stops at its colon, and so finds it without a second look.
    Byte nameStop[256]{};
};

constexpr Tables makeTables() {
    Tables t;
    for (int b = 0; b < 256; ++b) {
        const bool control = b < 0x20;
        const bool high = b >= 0x80;
        t.text[b] = control || high || b == '<' || b == '&' || b == ']';
        t.attr[b] = control || high || b == '<' || b == '&' || b == '"' || b == '\'';
        t.comment[b] = control || high || b == '-' || b == '?' || b == ']';
        const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == ':';
        const bool other = (b >= '0' && b <= '9') || b == '-' || b == '.';
        t.name[b] = b == ':' ? 2 | kColonBit : letter ? 2 : other ? 1 : 0;
        t.nameStop[b] = b == ':' || !(letter || other);
    }
    return t;
}
constexpr Tables kTables = makeTables();

bool isSpace(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Outside ASCII, surrogates and code points past U+10FFFF already refused.
bool isCharAbove7F(char32_t c) { return c != 0xFFFE && c != 0xFFFF; }

bool isCharCode(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

bool isNameStartAbove7F(char32_t c) {
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameCharAbove7F(char32_t c) {
    return isNameStartAbove7F(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

using Word = std::uint64_t;

// The eight bytes at p, the first in the low bits whatever the machine.
Word load(const Byte* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// Equality of short strings (prefixes, local names) without a call, eight
// bytes at a time while eight are left.
bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto* pa = reinterpret_cast<const Byte*>(a.data());
    const auto* pb = reinterpret_cast<const Byte*>(b.data());
    std::size_t i = 0;
    for (; a.size() - i >= 8; i += 8)
        if (load(pa + i) != load(pb + i)) return false;
    for (; i < a.size(); ++i)
        if (pa[i] != pb[i]) return false;
    return true;
}

std::string_view view(const Byte* from, const Byte* to) {
    return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
}

// An end tag's name against its start tag's: len bytes at a and at b equal,
// where b comes before a and a has len bytes before end. A word at a time,
// the last one masked, where a byte loop costs a seventh of the check.
bool sameName(const Byte* a, const Byte* b, std::size_t len, const Byte* end) {
    for (; len >= 8; len -= 8, a += 8, b += 8)
        if (load(a) != load(b)) return false;
    if (len == 0) return true;
    if (end - a >= 8) return ((load(a) ^ load(b)) & ((Word{1} << (8 * len)) - 1)) == 0;
    return same(view(a, a + len), view(b, b + len));
}

// A list of plain values with room for N of them inside, for the lists
// that a message keeps short: malloc and free once cost more than the rest
// of its check. Past N it moves to the heap and grows as a vector does.
template <typename T, std::size_t N>
class SmallList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    SmallList() = default;
    SmallList(const SmallList&) = delete;
    SmallList& operator=(const SmallList&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& front() { return data_[0]; }
    T& back() { return data_[size_ - 1]; }
    void clear() { size_ = 0; }
    void popBack() { --size_; }
    void pushBack(T value) { appendUnset() = value; }  // by value: it may be one of ours, which growing moves
    // A new last entry, for the caller to set.
    T& appendUnset() {
        if (size_ == capacity_) grow(size_ + 1);
        return data_[size_++];
    }
    // New entries are left for the caller to set.
    void resize(std::size_t n) {
        if (n > capacity_) grow(n);
        size_ = n;
    }

private:
    void grow(std::size_t needed) {
        const std::size_t capacity = std::max(needed, 2 * capacity_);
        auto heap = std::make_unique_for_overwrite<T[]>(capacity);
        std::memcpy(static_cast<void*>(heap.get()), data_, size_ * sizeof(T));
        heap_ = std::move(heap);
        data_ = heap_.get();
        capacity_ = capacity;
    }

    T inside_[N];
    T* data_ = inside_;
    std::size_t size_ = 0, capacity_ = N;
    std::unique_ptr<T[]> heap_;
};

class Checker {
public:
    explicit Checker(std::string_view text)
        : begin_(reinterpret_cast<const Byte*>(text.data())), p_(begin_), end_(begin_ + text.size()), guard_(guard()) {
        for (const std::string_view name : {std::string_view{}, kXMLNs, kXMLNSNs})  // kNoNs, kXMLNsId, kXMLNSNsId
            nsNames_.pushBack(name);
    }

    XMLCheck run() {
        try {
            XMLCheck c = document();
            c.references = references_;
            c.carriageReturns = carriageReturns_;
            c.attributeWhiteSpace = attributeWhiteSpace_;
            c.hrefAttributes = hrefAttributes_;
            c.nilAttributes = nilAttributes_;
            c.positionAttributes = positionAttributes_;
            c.mixedContent = mixedContent_;
            c.namespaceWork = work_;
            return c;
        } catch (const Fault& f) {
            return {XMLCheck::Status::NotWellFormed, f.reason, static_cast<std::size_t>(f.at - begin_)};
        }
    }

private:
    // 32 bytes: an element may have a hundred thousand of them, and this
    // list is the check's largest allocation.
    struct Attribute {
        const Byte* name;
        const Byte* value;
        std::uint32_t nameSize;
        std::uint32_t colonAt;  // from name; 0: unprefixed
        std::uint32_t valueSize;
        bool plain;  // no reference, tab, LF or CR: the value is the text as it stands
        Byte kind;   // one of the k... below

        const Byte* nameEnd() const { return name + nameSize; }
        const Byte* colon() const { return colonAt ? name + colonAt : nullptr; }
        const Byte* valueEnd() const { return value + valueSize; }
    };
    static constexpr std::ptrdiff_t kMaxSize = 0xFFFFFFFF;
    static constexpr Byte kUnprefixed = 0, kPrefixed = 1, kDefaultDeclaration = 2, kPrefixDeclaration = 3;
    struct Open {
        const Byte* name;
        const Byte* nameEnd;
        std::size_t bindings;  // bindings_.size() before this element's declarations
    };
    // A namespace name's identity: equal names, equal ids. A name is looked
    // up once, where it is declared; attributes compare and hash ids, so
    // their cost does not depend on how long the names are.
    using NsId = std::uint32_t;
    static constexpr NsId kNoNs = 0, kXMLNsId = 1, kXMLNSNsId = 2;
    struct Binding {
        std::string_view prefix;
        NsId ns;
        int previous;  // the binding it hides, -1 for none
    };

    [[noreturn]] static void fail(const char* reason, const Byte* at) { throw Fault{reason, at}; }

    bool startsWith(std::string_view s) const {
        return static_cast<std::size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
    }
    // The scanning loops work on locals: p_ is a member, and a byte read
    // through an unsigned char pointer could alias it, which would make the
    // compiler store it back on every byte.
    bool skipSpace() {
        const Byte* p = p_;
        const Byte* const end = end_;
        if (p == end || *p > 0x20) return false;        // most calls: no white space at all
        if (*p == ' ' && end - p > 1 && p[1] > 0x20) {  // and most others: one space
            p_ = p + 1;
            return true;
        }
        for (; p < end && isSpace(*p); ++p)
            if (*p == '\r') carriageReturns_ = true;
        const bool moved = p != p_;
        p_ = p;
        return moved;
    }
    // A scan that stops at the first byte of some class, when it starts
    // before the guard, meets one before the end: only past the guard must
    // it look for the end as well, one compare fewer per byte. The guard is
    // one past the last '<' near the end (a document ends in markup), which
    // stops every such scan (text, attribute values, names); begin_ when
    // there is none in the last kGuardReach bytes.
    static constexpr std::ptrdiff_t kGuardReach = 256;
    const Byte* guard() const {
        const std::string_view tail = view(end_ - std::min(kGuardReach, end_ - begin_), end_);
        const std::size_t lt = tail.rfind('<');
        return lt == std::string_view::npos ? begin_ : reinterpret_cast<const Byte*>(tail.data()) + lt + 1;
    }
    // The first byte from p that table marks, which the caller knows to
    // come before the end. Four bytes a round: the loop's own compare and
    // branch were a fifth of each byte's cost.
    static const Byte* findMarked(const Byte* table, const Byte* p) {
        for (;; p += 4) {
            if (table[p[0]]) return p;
            if (table[p[1]]) return p + 1;
            if (table[p[2]]) return p + 2;
            if (table[p[3]]) return p + 3;
        }
    }
    // Moves p_ to the first byte from p_ on that table marks, or to the
    // end; guard is guard_ for a table that marks '<', or begin_ for a
    // check of the end at every byte (comments, PIs and CDATA sections,
    // which are few).
    void skipUnmarked(const Byte* table, const Byte* guard) {
        const Byte* p = p_;
        if (p < guard) {
            p = findMarked(table, p);
        } else {
            for (const Byte* const end = end_; p < end && !table[*p];) ++p;
        }
        p_ = p;
    }
    static const Byte* findColon(const Byte* from, const Byte* to) {
        for (; from < to; ++from)
            if (*from == ':') return from;
        return nullptr;
    }

    // Decodes the UTF-8 character at p_ (a byte >= 0x80) and moves past it.
    char32_t decode() {
        const Byte* s = p_;
        const Byte b0 = *s;
        int more;
        char32_t c;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            more = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            more = 2;
            c = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            more = 3;
            c = b0 & 0x07;
        } else {
            fail(kBadUTF8, s);  // a continuation byte, an overlong lead or past U+10FFFF
        }
        if (end_ - s <= more) fail(kBadUTF8, s);
        for (int i = 1; i <= more; ++i) {
            const Byte b = s[i];
            if ((b & 0xC0) != 0x80) fail(kBadUTF8, s);
            c = (c << 6) | (b & 0x3F);
        }
        if ((more == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)))
            fail(kBadUTF8, s);
        p_ = s + more + 1;
        return c;
    }

    // Moves past one character at p_ that a table stopped at and that has no
    // meaning in its context: refuses it when it is not an XML Char.
    void plainChar() {
        const Byte b = *p_;
        if (b < 0x80) {
            if (b < 0x20) {
                if (b == '\r')
                    carriageReturns_ = true;
                else if (b != '\t' && b != '\n')
                    fail(kBadChar, p_);
            }
            ++p_;
            return;
        }
        const Byte* at = p_;
        if (!isCharAbove7F(decode())) fail(kBadChar, at);
    }

    // Past the ASCII name characters from p up to a colon.
    const Byte* skipNameChars(const Byte* p) const {
        if (p < guard_) {
            p = findMarked(kTables.nameStop, p);
        } else {
            for (const Byte* const end = end_; p < end && !kTables.nameStop[*p];) ++p;
        }
        return p;
    }

    // A Name at p_; returns its end and the first colon in it (null: none).
    // Inline for the usual all-ASCII name; the rest starts again from p_.
    const Byte* name(const Byte*& colon, const char* reasonIfNone) {
        const Byte* p = p_;
        const Byte* const end = end_;
        if (p < end && kTables.name[*p] >= 2) {
            const Byte* first = nullptr;
            bool second = false;
            p = skipNameChars(p);
            if (p < end && *p == ':') {
                first = p;
                p = skipNameChars(p + 1);
                if (p < end && *p == ':') {
                    second = true;  // not a QName; the rest of the name, colons and all
                    while (p < end && kTables.name[*p]) ++p;
                }
            }
            if (p == end || *p < 0x80) {
                colon = first;
                secondColon_ = second;
                p_ = p;
                return p;
            }
        }
        return anyName(colon, reasonIfNone);
    }

    [[gnu::noinline]] const Byte* anyName(const Byte*& colon, const char* reasonIfNone) {
        const Byte* start = p_;
        colon = nullptr;
        if (p_ < end_ && kTables.name[*p_] >= 2) {
            const Byte* p = p_;
            const Byte* const end = end_;
            const Byte* first = nullptr;
            for (;;) {
                // ASCII, the usual case; the first colon noted on the way.
                for (Byte c; p < end && (c = kTables.name[*p]) != 0; ++p)
                    if ((c & kColonBit) && !first) first = p;
                if (p == end || *p < 0x80) break;
                p_ = p;
                const char32_t c = decode();
                if (!isNameCharAbove7F(c)) {
                    if (!isCharAbove7F(c)) fail(kBadChar, p);
                    break;
                }
                p = p_;
            }
            p_ = p;
            colon = first;
            secondColon_ = first && std::memchr(first + 1, ':', static_cast<std::size_t>(p - first - 1));
            return p;
        }
        if (p_ < end_ && *p_ >= 0x80) {
            const char32_t c = decode();
            if (isNameStartAbove7F(c)) {
                p_ = start;
                // Rare: scan character by character.
                for (bool first = true; p_ < end_; first = false) {
                    const Byte b = *p_;
                    if (b < 0x80) {
                        if (!kTables.name[b]) break;
                        ++p_;
                        continue;
                    }
                    const Byte* at = p_;
                    const char32_t d = decode();
                    if (!(first ? isNameStartAbove7F(d) : isNameCharAbove7F(d))) {
                        if (!isCharAbove7F(d)) fail(kBadChar, at);
                        p_ = at;
                        break;
                    }
                }
                colon = findColon(start, p_);
                secondColon_ = colon && std::memchr(colon + 1, ':', static_cast<std::size_t>(p_ - colon - 1));
                return p_;
            }
            p_ = start;
        }
        if (p_ == start) {
            if (p_ < end_ && *p_ >= 0x80) {
                decode();  // refuses what is not UTF-8 before calling it a bad name
                fail(kBadName, start);
            }
            fail(reasonIfNone, start);
        }
        return p_;
    }

    // A qualified name just read by name(): at most one colon, neither
    // first nor last, and a name start character after it.
    void checkQName(const Byte* start, const Byte* end, const Byte* colon) {
        if (!colon) return;
        if (colon == start || colon + 1 == end || secondColon_) fail(kBadQName, start);
        const Byte b = colon[1];
        if (b < 0x80) {
            if (kTables.name[b] < 2) fail(kBadQName, start);
        } else {
            const Byte* save = p_;
            p_ = colon + 1;
            const char32_t c = decode();
            p_ = save;
            if (!isNameStartAbove7F(c)) fail(kBadQName, start);
        }
    }

    // A reference at p_ ('&'); returns the character it stands for.
    char32_t reference() {
        references_ = true;
        const Byte* amp = p_++;
        if (p_ < end_ && *p_ == '#') {
            ++p_;
            const bool hex = p_ < end_ && *p_ == 'x';
            if (hex) ++p_;
            char32_t value = 0;
            int digits = 0;
            for (; p_ < end_; ++p_, ++digits) {
                const Byte b = *p_;
                int d;
                if (b >= '0' && b <= '9')
                    d = b - '0';
                else if (hex && b >= 'a' && b <= 'f')
                    d = b - 'a' + 10;
                else if (hex && b >= 'A' && b <= 'F')
                    d = b - 'A' + 10;
                else
                    break;
                value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
                if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never wraps
            }
            if (digits == 0 || p_ == end_ || *p_ != ';') fail(kBadCharRef, amp);
            ++p_;
            if (!isCharCode(value)) fail(kCharRefNotChar, amp);
            return value;
        }
        if (p_ == end_ || (*p_ < 0x80 && kTables.name[*p_] < 2)) fail(kBadEntityRef, amp);
        const Byte* colon;
        const Byte* start = p_;
        const Byte* end = name(colon, kBadEntityRef);
        if (p_ == end_ || *p_ != ';') fail(kBadEntityRef, amp);
        ++p_;
        const std::string_view n = view(start, end);
        if (n == "lt") return '<';
        if (n == "gt") return '>';
        if (n == "amp") return '&';
        if (n == "apos") return '\'';
        if (n == "quot") return '"';
        fail(kUndefinedEntity, amp);
    }

    XMLCheck document() {
        if (startsWith("<?xml") && end_ - p_ > 5 && (isSpace(p_[5]) || p_[5] == '?')) xmlDeclaration();
        bool rootSeen = false;
        for (;;) {
            skipSpace();
            if (p_ == end_) return {rootSeen ? XMLCheck::Status::WellFormed : XMLCheck::Status::NoDocumentElement};
            if (*p_ != '<') {
                if (*p_ >= 0x80) {
                    const Byte* at = p_;
                    decode();
                    p_ = at;
                } else if (*p_ < 0x20) {
                    fail(kBadChar, p_);
                }
                fail(kOutsideRoot, p_);
            }
            if (startsWith("<?")) {
                processingInstruction();
            } else if (startsWith("<!--")) {
                comment();
            } else if (startsWith("<!DOCTYPE")) {
                if (rootSeen) fail(kLateDoctype, p_);
                return {XMLCheck::Status::DocumentType};
            } else if (startsWith("<!")) {
                fail(rootSeen ? kOutsideRoot : kMarkup, p_);
            } else {
                if (rootSeen) fail(kSecondRoot, p_);
                element();
                rootSeen = true;
            }
        }
    }

    // '<?xml' VersionInfo EncodingDecl? SDDecl? S? '?>' at the very start.
    void xmlDeclaration() {
        p_ += 5;
        auto quoted = [&](auto&& valid) {
            skipSpace();
            if (p_ == end_ || *p_ != '=') fail(kXMLDecl, p_);
            ++p_;
            skipSpace();
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) fail(kXMLDecl, p_);
            const Byte q = *p_++;
            const Byte* start = p_;
            const Byte* p = p_;
            while (p < end_ && *p != q && *p != '?' && *p != '>' && *p != '<') ++p;
            p_ = p;
            if (p_ == end_ || *p_ != q || !valid(view(start, p_))) fail(kXMLDecl, start);
            ++p_;
        };
        auto closes = [&] {
            if (!startsWith("?>")) return false;
            p_ += 2;
            return true;
        };
        if (!skipSpace() || !startsWith("version")) fail(kXMLDecl, p_);
        p_ += 7;
        quoted([](std::string_view v) {
            if (v.size() < 3 || v.substr(0, 2) != "1.") return false;
            for (char c : v.substr(2))
                if (c < '0' || c > '9') return false;
            return true;
        });
        bool space = skipSpace();
        if (closes()) return;
        if (space && startsWith("encoding")) {
            p_ += 8;
            quoted([](std::string_view v) {
                if (v.empty()) return false;
                for (std::size_t i = 0; i < v.size(); ++i) {
                    const char c = v[i];
                    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
                    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')))
                        return false;
                }
                return true;
            });
            space = skipSpace();
            if (closes()) return;
        }
        if (space && startsWith("standalone")) {
            p_ += 10;
            quoted([](std::string_view v) { return v == "yes" || v == "no"; });
            skipSpace();
            if (closes()) return;
        }
        fail(kXMLDecl, p_);
    }

    // '<?' PITarget (S text)? '?>'
    void processingInstruction() {
        const Byte* start = p_;
        p_ += 2;
        const Byte* colon;
        const Byte* targetStart = p_;
        const Byte* targetEnd = name(colon, kPI);
        if (colon) fail(kPIColon, targetStart);
        if (targetEnd - targetStart == 3 && (targetStart[0] | 0x20) == 'x' && (targetStart[1] | 0x20) == 'm' &&
            (targetStart[2] | 0x20) == 'l')
            fail(kReservedPI, start);
        if (startsWith("?>")) {
            p_ += 2;
            return;
        }
        if (!skipSpace()) fail(kPI, p_);
        for (;;) {
            skipUnmarked(kTables.comment, begin_);
            if (p_ == end_) fail(kPI, start);
            if (*p_ == '?' && p_ + 1 < end_ && p_[1] == '>') {
                p_ += 2;
                return;
            }
            plainChar();
        }
    }

    // '<!--' ((Char - '-') | ('-' (Char - '-')))* '-->'
    void comment() {
        const Byte* start = p_;
        p_ += 4;
        for (;;) {
            skipUnmarked(kTables.comment, begin_);
            if (p_ == end_) fail(kComment, start);
            if (*p_ == '-' && p_ + 1 < end_ && p_[1] == '-') {
                if (p_ + 2 < end_ && p_[2] == '>') {
                    p_ += 3;
                    return;
                }
                fail(kDoubleHyphen, p_);
            }
            plainChar();
        }
    }

    // '<![CDATA[' text ']]>'
    void cdata() {
        const Byte* start = p_;
        p_ += 9;
        for (;;) {
            skipUnmarked(kTables.comment, begin_);
            if (p_ == end_) fail(kCDATA, start);
            if (*p_ == ']' && end_ - p_ >= 3 && p_[1] == ']' && p_[2] == '>') {
                p_ += 3;
                return;
            }
            plainChar();
        }
    }

    // The root element and everything in it, without recursion.
    void element() {
        startTag();
        // Text runs from the end of the last markup; it is an element's
        // only content when that markup is the element's start tag and the
        // next is its end tag.
        const Byte* runStart = p_;
        bool opened = opened_;
        while (!open_.empty()) {
            skipUnmarked(kTables.text, guard_);
            if (p_ == end_) fail(kMismatch, end_);
            switch (*p_) {
                case '<':
                    if (end_ - p_ < 2) fail(kStartTag, p_);
                    if (p_ != runStart && !(opened && p_[1] == '/')) mixedContent_ = true;
                    opened = false;
                    if (p_[1] == '/') {
                        endTag();
                    } else if (p_[1] == '?') {
                        processingInstruction();
                    } else if (p_[1] != '!') {
                        startTag();
                        opened = opened_;
                    } else if (startsWith("<!--")) {
                        comment();
                    } else if (startsWith("<![CDATA[")) {
                        cdata();
                        mixedContent_ = true;
                    } else {
                        fail(kMarkup, p_);
                    }
                    runStart = p_;
                    break;
                case '&': reference(); break;
                case ']':
                    if (end_ - p_ >= 3 && p_[1] == ']' && p_[2] == '>') fail(kCDATAEndInText, p_);
                    ++p_;
                    break;
                default: plainChar();
            }
        }
    }

    void startTag() {
        const Byte* lt = p_++;
        if (p_ == end_) fail(kStartTag, lt);
        const Byte* colon;
        const Byte* nameStart = p_;
        const Byte* nameEnd = name(colon, kStartTag);
        checkQName(nameStart, nameEnd, colon);
        attrs_.clear();
        anyDeclaration_ = anyPrefixed_ = false;
        bool empty = false;
        for (;;) {
            const bool space = skipSpace();
            if (p_ == end_) fail(kStartTag, p_);
            if (*p_ == '>') {
                ++p_;
                break;
            }
            if (*p_ == '/') {
                if (p_ + 1 < end_ && p_[1] == '>') {
                    p_ += 2;
                    empty = true;
                    break;
                }
                fail(kStartTag, p_);
            }
            if (!space) {
                if (*p_ >= 0x80 || kTables.name[*p_] >= 2) fail(kNoSpace, p_);
                fail(kStartTag, p_);
            }
            attribute();
        }
        open_.pushBack({nameStart, nameEnd, bindings_.size()});
        if (anyDeclaration_ || colon || attrs_.size() > 1) {
            namespaces(nameStart, colon);
        } else if (anyPrefixed_) {
            // The usual typed value: one prefixed attribute, nothing declared,
            // nothing to compare it with; only its prefix must be bound.
            const Attribute& a = attrs_.front();
            const std::string_view prefix = view(a.name, a.colon());
            if (!isXML(prefix) && !lookup(prefix)) fail(kUndeclared, a.name);
        }
        opened_ = !empty;
        if (empty) close();
    }

    void attribute() {
        Attribute& a = attrs_.appendUnset();  // every member is set below; nothing else adds one meanwhile
        a.name = p_;
        // Most attributes are named as the last one read (xsi:type on every
        // typed value): that name needs no second reading, its kind is the same
        // and so are the flags it set.
        const std::size_t n = last_.nameSize;
        if (static_cast<std::size_t>(end_ - p_) > n && n && sameName(p_, last_.name, n, end_) && p_[n] < 0x80 &&
            !kTables.name[p_[n]]) {
            a.nameSize = last_.nameSize;
            a.colonAt = last_.colonAt;
            a.kind = last_.kind;
            if (a.kind == kPrefixed)
                anyPrefixed_ = true;
            else if (a.kind != kUnprefixed)
                anyDeclaration_ = true;
            p_ += n;
        } else {
            attributeName(a);
        }
        if (end_ - p_ > 1 && p_[0] == '=' && (p_[1] == '"' || p_[1] == '\'')) {
            ++p_;  // the usual name="value", without space
        } else {
            skipSpace();
            if (p_ == end_ || *p_ != '=') fail(kAttribute, p_);
            ++p_;
            skipSpace();
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) fail(kAttribute, p_);
        }
        const Byte quote = *p_++;
        a.value = p_;
        a.plain = true;
        for (;;) {
            skipUnmarked(kTables.attr, guard_);
            if (p_ == end_) fail(kStartTag, p_);
            const Byte b = *p_;
            if (b == quote) break;
            if (b == '"' || b == '\'') {
                ++p_;
            } else if (b == '<') {
                fail(kLtInAttribute, p_);
            } else if (b == '&') {
                reference();
                a.plain = false;
            } else {
                if (b == '\t' || b == '\n' || b == '\r') {
                    attributeWhiteSpace_ = true;
                    a.plain = false;
                }
                plainChar();
            }
        }
        if (p_ - a.value > kMaxSize) fail(kAttribute, a.name);
        a.valueSize = static_cast<std::uint32_t>(p_++ - a.value);
        last_ = a;
    }

    // An attribute's name at p_, into a with its kind; notes the names that
    // readers look for.
    void attributeName(Attribute& a) {
        const Byte* colon;
        const Byte* const nameEnd = name(colon, kAttribute);
        checkQName(a.name, nameEnd, colon);
        if (nameEnd - a.name > kMaxSize) fail(kAttribute, a.name);  // 4 GB, never read: refused, not wrapped
        a.nameSize = static_cast<std::uint32_t>(nameEnd - a.name);
        a.colonAt = colon ? static_cast<std::uint32_t>(colon - a.name) : 0;
        const Byte* n = a.name;
        if (n[0] == 'x' && nameEnd - n >= 5 && n[1] == 'm' && n[2] == 'l' && n[3] == 'n' && n[4] == 's' &&
            (nameEnd - n == 5 || colon == n + 5)) {
            a.kind = nameEnd - n == 5 ? kDefaultDeclaration : kPrefixDeclaration;
            anyDeclaration_ = true;
        } else {
            a.kind = colon ? kPrefixed : kUnprefixed;
            anyPrefixed_ = anyPrefixed_ || colon;
            const Byte* local = colon ? colon + 1 : n;
            const std::ptrdiff_t len = nameEnd - local;
            if (len == 4 && !colon && std::memcmp(local, "href", 4) == 0)
                hrefAttributes_ = true;
            else if ((len == 3 && std::memcmp(local, "nil", 3) == 0) ||
                     (len == 4 && std::memcmp(local, "NULL", 4) == 0))
                nilAttributes_ = true;
            else if ((len == 6 && std::memcmp(local, "offset", 6) == 0) ||
                     (len == 8 && std::memcmp(local, "position", 8) == 0))
                positionAttributes_ = true;
        }
    }

    // The value of a namespace declaration as the namespace name it gives.
    std::string_view declaredValue(const Attribute& a) {
        const std::string_view raw = view(a.value, a.valueEnd());
        if (a.plain) return raw;
        std::string& out = decoded_.emplace_front();
        const Byte* save = p_;
        p_ = a.value;
        while (p_ < a.valueEnd()) {
            if (*p_ == '&') {
                appendUTF8(out, reference());
            } else {
                out += isSpace(*p_) ? ' ' : static_cast<char>(*p_);
                ++p_;
            }
        }
        p_ = save;
        return out;
    }

    // The id of a namespace name. A message declares a handful: a scan of
    // them beats hashing the name. Past kLinearNames a hash map takes over,
    // so that each declaration still costs one look at its name's bytes.
    NsId nsId(std::string_view uri) {
        work_ += uri.size();
        if (nsIds_.empty()) {
            for (std::size_t i = 0; i < nsNames_.size(); ++i)
                if (nsNames_[i] == uri) return static_cast<NsId>(i);
            nsNames_.pushBack(uri);
            if (nsNames_.size() > kLinearNames)
                for (std::size_t i = 0; i < nsNames_.size(); ++i) nsIds_.emplace(nsNames_[i], static_cast<NsId>(i));
            return static_cast<NsId>(nsNames_.size() - 1);
        }
        const auto [it, inserted] = nsIds_.try_emplace(uri, static_cast<NsId>(nsIds_.size()));
        return it->second;
    }

    // The binding in scope for prefix, -1 for none, while bindings_ is
    // short enough to search: the innermost is the last.
    int innermost(std::string_view prefix) const {
        for (std::size_t i = bindings_.size(); i-- > 0;)
            if (samePrefix(bindings_[i].prefix, prefix)) return static_cast<int>(i);
        return -1;
    }

    void bind(std::string_view prefix, std::string_view uri) {
        const NsId ns = nsId(uri);
        const int index = static_cast<int>(bindings_.size());
        if (!mapped_) {
            bindings_.pushBack({prefix, ns, innermost(prefix)});
            // Many in scope at once: a map from here on, so that a lookup
            // does not grow with them.
            if (bindings_.size() > kLinearBindings) {
                mapped_ = true;
                for (std::size_t i = 0; i < bindings_.size(); ++i) current_[bindings_[i].prefix] = static_cast<int>(i);
            }
        } else {
            auto [it, inserted] = current_.try_emplace(prefix, index);
            bindings_.pushBack({prefix, ns, inserted ? -1 : it->second});
            if (!inserted) it->second = index;
        }
        cacheValid_ = false;
    }

    static bool isXML(std::string_view prefix) {
        return prefix.size() == 3 && prefix[0] == 'x' && prefix[1] == 'm' && prefix[2] == 'l';
    }
    // A prefix in the document as one word of its bytes, when it has one
    // to eight of them and lies far enough from the end to load the word.
    bool asWord(std::string_view prefix, Word& word) const {
        const auto* p = reinterpret_cast<const Byte*>(prefix.data());
        if (prefix.empty() || prefix.size() > 8 || end_ - p < 8) return false;
        word = load(p) & (~Word{0} >> (64 - 8 * prefix.size()));
        return true;
    }
    // same() for two prefixes in the document, in one compare where it can.
    bool samePrefix(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        Word x, y;
        if (asWord(a, x) && asWord(b, y)) return x == y;
        return same(a, b);
    }

    // The namespace bound to prefix (never "xml"), or kNoNs when none is.
    NsId lookup(std::string_view prefix) {
        if (cacheValid_ && prefix.size() == cachedPrefix_.size()) {
            const auto* p = reinterpret_cast<const Byte*>(prefix.data());
            if (cachedMask_ && end_ - p >= 8 ? (load(p) & cachedMask_) == cachedWord_ : same(prefix, cachedPrefix_))
                return cachedNs_;
        }
        int binding = -1;
        if (!mapped_) {
            binding = innermost(prefix);
        } else if (const auto it = current_.find(prefix); it != current_.end()) {
            binding = it->second;
        }
        cachedPrefix_ = prefix;
        cachedMask_ = asWord(prefix, cachedWord_) ? ~Word{0} >> (64 - 8 * prefix.size()) : 0;
        cachedNs_ = binding < 0 ? kNoNs : bindings_[static_cast<std::size_t>(binding)].ns;
        cacheValid_ = true;
        return cachedNs_;
    }

    [[gnu::noinline]] void namespaces(const Byte* nameStart, const Byte* colon) {
        for (const Attribute& a : attrs_) {
            if (!anyDeclaration_) break;
            if (a.kind == kDefaultDeclaration) {
                const std::string_view uri = declaredValue(a);
                if (uri == kXMLNs || uri == kXMLNSNs) fail(kReservedPrefix, a.name);
                bind({}, uri);
            } else if (a.kind == kPrefixDeclaration) {
                const std::string_view prefix = view(a.name + 6, a.nameEnd());
                const std::string_view uri = declaredValue(a);
                if (uri.empty()) fail(kEmptyPrefixBinding, a.name);
                if (prefix == "xmlns" || (prefix == "xml") != (uri == kXMLNs) || uri == kXMLNSNs)
                    fail(kReservedPrefix, a.name);
                if (prefix != "xml") bind(prefix, uri);
            }
        }
        const bool anyPrefixed = anyPrefixed_;
        if (colon) {
            const std::string_view prefix = view(nameStart, colon);
            if (prefix == "xmlns") fail(kXMLNSElement, nameStart);
            if (prefix != "xml" && !lookup(prefix)) fail(kUndeclared, nameStart);
        }
        if (attrs_.size() < 2 && !anyPrefixed) return;

        // Every prefixed attribute's namespace, then duplicates by written
        // name and by namespace and local name.
        expanded_.resize(attrs_.size());
        for (std::size_t i = 0; i < attrs_.size(); ++i) {
            const Attribute& a = attrs_[i];
            expanded_[i] = kNoNs;
            if (!a.colon()) continue;
            const std::string_view prefix = view(a.name, a.colon());
            if (prefix == "xmlns") {
                expanded_[i] = kXMLNSNsId;
            } else if (prefix == "xml") {
                expanded_[i] = kXMLNsId;
            } else {
                const NsId ns = lookup(prefix);
                if (ns == kNoNs) fail(kUndeclared, a.name);
                expanded_[i] = ns;
            }
        }
        work_ += attrs_.size();
        if (attrs_.size() <= 16) {
            for (std::size_t i = 1; i < attrs_.size(); ++i) {
                const Attribute& a = attrs_[i];
                for (std::size_t j = 0; j < i; ++j) {
                    const Attribute& b = attrs_[j];
                    if (same(view(a.name, a.nameEnd()), view(b.name, b.nameEnd()))) fail(kDuplicate, a.name);
                    if (a.colon() && b.colon() && same(view(a.colon(), a.nameEnd()), view(b.colon(), b.nameEnd())) &&
                        expanded_[i] == expanded_[j])
                        fail(kDuplicateExpanded, a.name);
                }
            }
            return;
        }
        // Many attributes: two open-addressed tables of attribute numbers,
        // one by written name, one by namespace id and local name. Flat
        // arrays, reused from element to element: no allocation per
        // attribute, and few cache misses at a hundred thousand of them.
        std::size_t slots = 64;
        while (slots < 2 * attrs_.size()) slots *= 2;
        const std::size_t mask = slots - 1;
        names_.assign(slots, 0);
        expandedNames_.assign(slots, 0);
        const std::hash<std::string_view> hash;
        for (std::size_t i = 0; i < attrs_.size(); ++i) {
            const Attribute& a = attrs_[i];
            const std::string_view name = view(a.name, a.nameEnd());
            for (std::size_t k = hash(name) & mask;; k = (k + 1) & mask) {
                if (!names_[k]) {
                    names_[k] = static_cast<std::uint32_t>(i + 1);
                    break;
                }
                const Attribute& b = attrs_[names_[k] - 1];
                if (same(name, view(b.name, b.nameEnd()))) fail(kDuplicate, a.name);
            }
            if (!a.colon()) continue;
            const std::string_view local = view(a.colon() + 1, a.nameEnd());
            const NsId ns = expanded_[i];
            for (std::size_t k = (hash(local) ^ (std::size_t{ns} * 0x9E3779B97F4A7C15u)) & mask;; k = (k + 1) & mask) {
                if (!expandedNames_[k]) {
                    expandedNames_[k] = static_cast<std::uint32_t>(i + 1);
                    break;
                }
                const std::size_t j = expandedNames_[k] - 1;
                const Attribute& b = attrs_[j];
                if (expanded_[j] == ns && same(local, view(b.colon() + 1, b.nameEnd())))
                    fail(kDuplicateExpanded, a.name);
            }
        }
    }

    // Leaves the innermost element: its declarations go out of scope.
    void close() {
        const std::size_t keep = open_.back().bindings;
        open_.popBack();
        if (bindings_.size() == keep) return;
        while (bindings_.size() > keep) {
            const Binding& b = bindings_.back();
            // Unmapped, innermost() finds what it hid.
            if (mapped_) {
                if (b.previous < 0)
                    current_.erase(b.prefix);
                else
                    current_[b.prefix] = b.previous;
            }
            bindings_.popBack();
        }
        cacheValid_ = false;
    }

    // '</' Name S? '>'
    void endTag() {
        const Byte* lt = p_;
        p_ += 2;
        const Open& o = open_.back();
        const std::size_t len = static_cast<std::size_t>(o.nameEnd - o.name);
        if (static_cast<std::size_t>(end_ - p_) < len) fail(kMismatch, lt);
        if (!sameName(p_, o.name, len, end_)) fail(kMismatch, lt);
        p_ += len;
        if (p_ < end_ && (*p_ >= 0x80 || kTables.name[*p_] != 0)) fail(kMismatch, lt);  // a longer name
        skipSpace();
        if (p_ == end_) fail(kMismatch, end_);
        if (*p_ != '>') fail(kEndTag, p_);
        ++p_;
        close();
    }

    const Byte* const begin_;
    const Byte* p_;
    const Byte* const end_;
    const Byte* const guard_;

    static constexpr std::size_t kShortList = 16;  // as many as a message's lists hold
    SmallList<Open, kShortList> open_;
    SmallList<Attribute, kShortList> attrs_;
    SmallList<NsId, kShortList> expanded_;  // each attribute's namespace, kNoNs for none
    SmallList<Binding, kShortList> bindings_;
    static constexpr std::size_t kLinearBindings = 16;
    bool mapped_ = false;                                // current_ in use: once bindings_ outgrew kLinearBindings
    std::unordered_map<std::string_view, int> current_;  // prefix -> its binding in bindings_
    std::forward_list<std::string> decoded_;             // declaration values that held references
    std::vector<std::uint32_t> names_, expandedNames_;   // attribute number + 1; 0: a free slot
    // Every namespace name declared so far, its id the index; past
    // kLinearNames also in nsIds_, to its id. The views point into the text
    // or into decoded_, both of which outlive the check.
    static constexpr std::size_t kLinearNames = 16;
    SmallList<std::string_view, kLinearNames> nsNames_;
    std::unordered_map<std::string_view, NsId> nsIds_;
    std::size_t work_ = 0;  // namespace work: bytes of names hashed, attributes compared

    bool secondColon_ = false;                           // in the name last read
    bool anyDeclaration_ = false, anyPrefixed_ = false;  // among the attributes of the tag being read
    // What a parser may leave undone for this document.
    bool references_ = false, carriageReturns_ = false, attributeWhiteSpace_ = false;
    // Attributes that a reader looks for on every value element.
    bool hrefAttributes_ = false, nilAttributes_ = false, positionAttributes_ = false;
    bool mixedContent_ = false;
    bool opened_ = false;  // the last start tag was not an empty-element tag
    Attribute last_{};     // the last attribute read; no name yet

    bool cacheValid_ = false;
    // The last prefix looked up, and where it is one word (asWord) that word
    // and the mask of its bytes, else a zero mask: a typed value's prefix is
    // looked up at nearly every element.
    std::string_view cachedPrefix_;
    Word cachedWord_ = 0, cachedMask_ = 0;
    NsId cachedNs_ = kNoNs;
};

}  // namespace

XMLCheck checkXMLWellFormed(std::string_view text) { return Checker(text).run(); }

}  // namespace vindral
