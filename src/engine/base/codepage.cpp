#include "engine/base/codepage.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "engine/base/codepage_tables.h"
#include "engine/base/spin_lock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace engine::text {
namespace {

struct MarkRow {
    std::uint8_t mark;
    int codepage;
};
// The family's marks first (markOfCodepage answers the first row of a code page), then the
// dBASE language drivers read as theirs.
constexpr MarkRow kMarks[] = {
    {0x01, 437},  {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x64, 852},  {0x65, 866},
    {0x66, 865},  {0x67, 861},   {0x68, 895},   {0x69, 620},   {0x6A, 737},  {0x6B, 857},
    {0x78, 950},  {0x79, 949},   {0x7A, 936},   {0x7B, 932},   {0x7C, 874},  {0x7D, 1255},
    {0x7E, 1256}, {0x96, 10007}, {0x97, 10029}, {0x98, 10006}, {0xC8, 1250}, {0xC9, 1251},
    {0xCA, 1254}, {0xCB, 1253},  {0xCC, 1257},  {0x57, 1252},  {0x26, 866},  {0x4D, 936},
};

std::atomic<int> g_sessionCodepage{1252};

const detail::SingleByteTable* singleByte(int codepage) {
    for (int i = 0; i < detail::kSingleByteTableCount; ++i)
        if (detail::kSingleByteTables[i].codepage == codepage) return &detail::kSingleByteTables[i];
    return nullptr;
}

void appendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// The character at TEXT[AT] and the bytes it takes; 0 bytes for what is not UTF-8 (overlong
// forms and surrogates included).
int nextUtf8(std::string_view text, std::size_t at, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    int n = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    if (n == 0 || at + static_cast<std::size_t>(n) > text.size()) return 0;
    char32_t u = b0 & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) return 0;
        u = (u << 6) | (b & 0x3F);
    }
    if ((n == 3 && (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF))) ||
        (n == 4 && (u < 0x10000 || u > 0x10FFFF)))
        return 0;
    out = u;
    return n;
}

std::string describe(char32_t u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(u));
    std::string shown;
    appendUtf8(shown, u);
    return "'" + shown + "' (" + buf + ")";
}

Error notInCodepage(char32_t u, int codepage, std::string_view what) {
    return makeErrorDetail(err::kInvalidArgument, what,
                           std::string(what.empty() ? "" : std::string(what) + ": ") + describe(u) +
                               " has no place in code page " + std::to_string(codepage));
}

Error notUtf8(std::size_t at, std::string_view what) {
    return makeErrorDetail(err::kInvalidArgument, what,
                           std::string(what.empty() ? "" : std::string(what) + ": ") +
                               "not UTF-8 text at byte " + std::to_string(at + 1));
}

// The byte of U in the single-byte table T, -1 when it has none.
int byteOf(const detail::SingleByteTable& t, char32_t u) {
    if (u < 0x80) return static_cast<int>(u);
    for (int i = 0; i < 128; ++i)
        if (t.high[i] == u) return 0x80 + i;
    // A byte without a character comes back from the control character it was shown as.
    if (u >= 0x80 && u <= 0x9F && t.high[u - 0x80] == 0) return static_cast<int>(u);
    return -1;
}

char32_t charOf(const detail::SingleByteTable& t, unsigned char c) {
    if (c < 0x80) return c;
    const char16_t u = t.high[c - 0x80];
    if (u != 0) return u;
    return c <= 0x9F ? c : 0xFFFD;
}

// ---- double-byte code pages through the system's converter

#ifdef _WIN32

std::string wideToUtf8(const wchar_t* w, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        char32_t u = static_cast<char16_t>(w[i]);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
            const char32_t lo = static_cast<char16_t>(w[i + 1]);
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        appendUtf8(out, u);
    }
    return out;
}

std::string systemToUtf8(std::string_view bytes, int codepage) {
    if (bytes.empty()) return {};
    const int n = MultiByteToWideChar(static_cast<UINT>(codepage), 0, bytes.data(),
                                      static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(static_cast<UINT>(codepage), 0, bytes.data(),
                            static_cast<int>(bytes.size()), w.data(), n);
    return wideToUtf8(w.data(), static_cast<int>(w.size()));
}

// The bytes of U in CODEPAGE; false when it has none.
bool systemChar(char32_t u, int codepage, std::string& out) {
    wchar_t w[2];
    int n = 1;
    if (u >= 0x10000) {
        w[0] = static_cast<wchar_t>(0xD800 + ((u - 0x10000) >> 10));
        w[1] = static_cast<wchar_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
        n = 2;
    } else {
        w[0] = static_cast<wchar_t>(u);
    }
    char buf[8];
    BOOL usedDefault = FALSE;
    const int got = WideCharToMultiByte(static_cast<UINT>(codepage), WC_NO_BEST_FIT_CHARS, w, n,
                                        buf, sizeof buf, nullptr, &usedDefault);
    if (got <= 0 || usedDefault) return false;
    out.append(buf, static_cast<std::size_t>(got));
    return true;
}

#else

const char* iconvName(int codepage) {
    switch (codepage) {
        case 932:
            return "CP932";
        case 936:
            return "CP936";
        case 949:
            return "CP949";
        case 950:
            return "CP950";
        default:
            return nullptr;
    }
}

// One converter per code page and direction for each thread (iconv_t keeps state).
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Converts IN as far as it goes; answers false at a sequence it cannot convert, with IN
    // moved to it.
    bool run(std::string_view& in, std::string& out) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buf[256];
        while (!in.empty()) {
            char* src = const_cast<char*>(in.data());
            std::size_t left = in.size();
            char* dst = buf;
            std::size_t room = sizeof buf;
            const std::size_t r = iconv(m_cd, &src, &left, &dst, &room);
            out.append(buf, static_cast<std::size_t>(dst - buf));
            in.remove_prefix(in.size() - left);
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
        }
        return true;
    }

private:
    iconv_t m_cd;
};

Converter& converter(int codepage, bool toUtf8) {
    struct Pair {
        Converter decode, encode;
        explicit Pair(const char* name) : decode("UTF-8", name), encode(name, "UTF-8") {}
    };
    thread_local std::array<std::unique_ptr<Pair>, 4> pairs;
    const int slot = codepage == 932 ? 0 : codepage == 936 ? 1 : codepage == 949 ? 2 : 3;
    if (!pairs[static_cast<std::size_t>(slot)])
        pairs[static_cast<std::size_t>(slot)] = std::make_unique<Pair>(iconvName(codepage));
    Pair& p = *pairs[static_cast<std::size_t>(slot)];
    return toUtf8 ? p.decode : p.encode;
}

std::string systemToUtf8(std::string_view bytes, int codepage) {
    std::string out;
    Converter& c = converter(codepage, true);
    if (!c.ok()) return std::string(bytes);
    while (!c.run(bytes, out)) {
        appendUtf8(out, 0xFFFD);
        bytes.remove_prefix(1);
    }
    return out;
}

bool systemChar(char32_t u, int codepage, std::string& out) {
    std::string one;
    appendUtf8(one, u);
    std::string_view in = one;
    Converter& c = converter(codepage, false);
    const std::size_t before = out.size();
    if (c.ok() && c.run(in, out)) return true;
    out.resize(before);
    return false;
}

#endif

bool leadByte(int codepage, unsigned char c) {
    switch (codepage) {
        case 932:
            return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        case 936:
        case 949:
        case 950:
            return c >= 0x81 && c <= 0xFE;
        default:
            return false;
    }
}

}  // namespace

int codepageOfMark(std::uint8_t mark) {
    for (const MarkRow& r : kMarks)
        if (r.mark == mark) return r.codepage;
    return 0;
}

std::uint8_t markOfCodepage(int codepage) {
    for (const MarkRow& r : kMarks)
        if (r.codepage == codepage) return r.mark;
    return 0;
}

bool isDoubleByte(int codepage) {
    return codepage == 932 || codepage == 936 || codepage == 949 || codepage == 950;
}

bool isSupported(int codepage) {
    return codepage == kRaw || isDoubleByte(codepage) || singleByte(codepage) != nullptr;
}

int sessionCodepage() { return g_sessionCodepage.load(std::memory_order_relaxed); }

bool setSessionCodepage(int codepage) {
    if (codepage == kRaw || !isSupported(codepage)) return false;
    g_sessionCodepage.store(codepage, std::memory_order_relaxed);
    return true;
}

int codepageOfTable(std::uint8_t mark) {
    const int cp = codepageOfMark(mark);
    return cp != 0 ? cp : sessionCodepage();
}

std::string toUtf8(std::string_view bytes, int codepage) {
    if (codepage == kRaw) return std::string(bytes);
    std::size_t ascii = 0;
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    if (ascii == bytes.size()) return std::string(bytes);
    if (isDoubleByte(codepage)) return systemToUtf8(bytes, codepage);
    const detail::SingleByteTable* t = singleByte(codepage);
    if (!t) return std::string(bytes);
    std::string out(bytes.substr(0, ascii));
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = ascii; i < bytes.size(); ++i)
        appendUtf8(out, charOf(*t, static_cast<unsigned char>(bytes[i])));
    return out;
}

namespace {

// fromUtf8 and fromUtf8Lossy: LOSSY puts '?' where fromUtf8 fails.
Result<std::string> encode(std::string_view text, int codepage, std::string_view what, bool lossy) {
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    if (codepage == kRaw || ascii == text.size()) return std::string(text);
    const detail::SingleByteTable* t = singleByte(codepage);
    if (!t && !isDoubleByte(codepage)) return std::string(text);
    std::string out(text.substr(0, ascii));
    out.reserve(text.size());
    for (std::size_t i = ascii; i < text.size();) {
        char32_t u = 0;
        const int n = nextUtf8(text, i, u);
        if (n == 0) {
            if (!lossy) return notUtf8(i, what);
            out += '?';
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(n);
        if (t) {
            const int b = byteOf(*t, u);
            if (b >= 0) {
                out += static_cast<char>(b);
                continue;
            }
        } else if (u < 0x80 ? (out += static_cast<char>(u), true) : systemChar(u, codepage, out)) {
            continue;
        }
        if (!lossy) return notInCodepage(u, codepage, what);
        out += '?';
    }
    return out;
}

}  // namespace

Result<std::string> fromUtf8(std::string_view text, int codepage, std::string_view what) {
    return encode(text, codepage, what, false);
}

std::string fromUtf8Lossy(std::string_view text, int codepage) {
    return std::move(encode(text, codepage, {}, true).value());
}

Letters::Letters(int codepage) {
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<unsigned char>(c);
        m_upper[c] = b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 32) : b;
        m_lower[c] = b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
        m_kind[c] = b >= 'A' && b <= 'Z' ? 3 : b >= 'a' && b <= 'z' ? 5 : 0;
        m_lead[c] = leadByte(codepage, b);
    }
    m_doubleByte = isDoubleByte(codepage);
    if (const detail::SingleByteTable* t = singleByte(codepage)) {
        for (int i = 0; i < 128; ++i) {
            m_upper[0x80 + i] = t->upper[i];
            m_lower[0x80 + i] = t->lower[i];
            m_kind[0x80 + i] = t->kind[i];
        }
    }
}

void Letters::map(std::string& s, const unsigned char* table) const {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (m_lead[c]) {
            ++i;  // the pair's second byte is not a character of its own
            continue;
        }
        s[i] = static_cast<char>(table[c]);
    }
}

const Letters& letters(int codepage) {
    struct Entry {
        int codepage;
        Letters letters;
    };
    // One table per code page, made when first asked for and kept.
    static SpinLock lock;
    static std::array<std::unique_ptr<Entry>, 32> made;
    thread_local const Entry* last = nullptr;
    if (last && last->codepage == codepage) return last->letters;
    std::lock_guard<SpinLock> guard(lock);
    for (auto& e : made) {
        if (!e) {
            e = std::make_unique<Entry>(Entry{codepage, Letters(codepage)});
            last = e.get();
            return e->letters;
        }
        if (e->codepage == codepage) {
            last = e.get();
            return e->letters;
        }
    }
    static const Letters ascii(kRaw);
    return ascii;
}

}  // namespace engine::text
