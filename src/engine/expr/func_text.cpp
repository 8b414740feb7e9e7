// Built-in functions on text.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/codepage.h"
#include "engine/expr/builtins.h"

namespace engine::expr {
namespace {

bool isText(const Value& v) { return v.type == ValueType::Character; }

// Letters and case follow the code page of the text being evaluated (the bound table's).
const text::Letters& lettersOf(const EvalContext& ctx) {
    return text::letters(ctx.settings ? ctx.settings->codepage : text::sessionCodepage());
}

void takeText(Value& arg, Value& out) {
    setCharacter(out);
    out.text.swap(arg.text);
}

// Occurrences of a needle in a text, in linear time: short needles are compared directly,
// longer ones (where direct comparison could take needle x text steps) with the prefix table of
// Knuth, Morris and Pratt.
class TextSearch {
public:
    // LETTERS folds case when given.
    TextSearch(std::string_view needle, const text::Letters* letters)
        : m_needle(needle), m_fold(letters) {
        if (needle.size() <= kDirect) return;
        m_prefix.assign(needle.size(), 0);
        std::uint32_t k = 0;
        for (size_t i = 1; i < needle.size(); ++i) {
            while (k > 0 && !same(needle[i], needle[k])) k = m_prefix[k - 1];
            if (same(needle[i], needle[k])) ++k;
            m_prefix[i] = k;
        }
    }

    // Calls VISIT(start) for each occurrence from the left (overlapping ones too when asked)
    // until it answers false.
    template <typename Visit>
    void forEach(std::string_view hay, bool overlapping, Visit visit) const {
        const size_t m = m_needle.size();
        if (m == 0 || m > hay.size()) return;
        if (m <= kDirect) {
            for (size_t i = 0; i + m <= hay.size();) {
                size_t k = 0;
                while (k < m && same(hay[i + k], m_needle[k])) ++k;
                if (k == m) {
                    if (!visit(i)) return;
                    i += overlapping ? 1 : m;
                } else {
                    ++i;
                }
            }
            return;
        }
        std::uint32_t k = 0;
        for (size_t i = 0; i < hay.size(); ++i) {
            while (k > 0 && !same(hay[i], m_needle[k])) k = m_prefix[k - 1];
            if (same(hay[i], m_needle[k])) ++k;
            if (k == m) {
                if (!visit(i + 1 - m)) return;
                k = overlapping ? m_prefix[k - 1] : 0;
            }
        }
    }

private:
    static constexpr size_t kDirect = 8;
    bool same(char a, char b) const {
        const auto x = static_cast<unsigned char>(a), y = static_cast<unsigned char>(b);
        return m_fold ? m_fold->upper(x) == m_fold->upper(y) : x == y;
    }
    std::string_view m_needle;
    const text::Letters* m_fold;
    std::vector<std::uint32_t> m_prefix;
};

// Position (1-based) of the OCCURRENCE-th NEEDLE in HAY, 0 when none.
size_t findNth(std::string_view hay, std::string_view needle, std::int64_t occurrence,
               const text::Letters* ignoreCase) {
    if (occurrence < 1) return 0;
    size_t result = 0;
    std::int64_t seen = 0;
    TextSearch(needle, ignoreCase).forEach(hay, true, [&](size_t at) {
        if (++seen < occurrence) return true;
        result = at + 1;
        return false;
    });
    return result;
}

Status atCommon(std::span<Value> args, Value& out, const text::Letters* ignoreCase) {
    if (!isText(args[0]) || !isText(args[1])) return badArgument();
    std::int64_t occurrence = 1;
    if (args.size() > 2 && (!intArg(args[2], occurrence) || occurrence < 1)) {
        return badArgument();
    }
    setNumber(out, static_cast<double>(findNth(args[1].text, args[0].text, occurrence, ignoreCase)),
              0);
    return {};
}

Status padCommon(EvalContext& ctx, std::span<Value> args, Value& out, int side) {
    std::int64_t width = 0;
    if (!intArg(args[1], width) || width < 0) return badArgument();
    if (width > static_cast<std::int64_t>(kMaxTextLength)) return Status::fail(err::kStringTooLong);
    KES_RETURN_IF_ERROR(textRoom(ctx, static_cast<size_t>(width)));
    char fill = ' ';
    if (args.size() > 2) {
        if (!isText(args[2])) return badArgument();
        if (!args[2].text.empty()) fill = args[2].text[0];
    }
    std::string& src = args[0].text;
    if (!isText(args[0])) displayText(args[0], *ctx.settings, src);
    setCharacter(out);
    const auto w = static_cast<size_t>(width);
    if (src.size() >= w) {
        out.text.assign(src, 0, w);
        return {};
    }
    const size_t pad = w - src.size();
    const size_t left = side < 0 ? pad : side > 0 ? 0 : pad / 2;
    out.text.assign(left, fill);
    out.text.append(src);
    out.text.append(pad - left, fill);
    return {};
}

// SEGMENT (with "?" for any character) at S[AT]. REQUIRES: at + segment.size() <= s.size()
bool segmentAt(std::string_view segment, std::string_view s, size_t at) {
    for (size_t k = 0; k < segment.size(); ++k) {
        if (segment[k] != '?' && segment[k] != s[at + k]) return false;
    }
    return true;
}

// "*" for any run of characters, "?" for one. The pieces between stars are matched leftmost
// first, which is optimal, so the work stays near linear.
bool likeMatch(std::string_view p, std::string_view s) {
    const size_t firstStar = p.find('*');
    if (firstStar == std::string_view::npos) {
        return p.size() == s.size() && segmentAt(p, s, 0);
    }
    const std::string_view head = p.substr(0, firstStar);
    const size_t lastStar = p.rfind('*');
    const std::string_view tail = p.substr(lastStar + 1);
    if (head.size() + tail.size() > s.size()) return false;
    if (!segmentAt(head, s, 0) || !segmentAt(tail, s, s.size() - tail.size())) return false;
    size_t pos = head.size();
    const size_t end = s.size() - tail.size();
    size_t at = firstStar + 1;
    while (at < lastStar) {
        size_t next = p.find('*', at);
        const std::string_view segment = p.substr(at, next - at);
        at = next + 1;
        if (segment.empty()) continue;
        if (segment.size() > end - pos) return false;
        const std::string_view window = s.substr(pos, end - pos);
        size_t found = std::string_view::npos;
        if (segment.find('?') == std::string_view::npos) {
            TextSearch(segment, nullptr).forEach(window, false, [&](size_t where) {
                found = where;
                return false;
            });
        } else {
            for (size_t k = 0; k + segment.size() <= window.size(); ++k) {
                if (segmentAt(segment, window, k)) {
                    found = k;
                    break;
                }
            }
        }
        if (found == std::string_view::npos) return false;
        pos += found + segment.size();
    }
    return true;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

Status fnAllTrim(EvalContext&, std::span<Value> args, Value& out) {
    if (!isText(args[0])) return badArgument();
    std::string& t = args[0].text;
    size_t end = t.size();
    while (end > 0 && t[end - 1] == ' ') --end;
    size_t begin = 0;
    while (begin < end && t[begin] == ' ') ++begin;
    t.resize(end);
    t.erase(0, begin);
    takeText(args[0], out);
    return {};
}

Status fnLTrim(EvalContext&, std::span<Value> args, Value& out) {
    if (!isText(args[0])) return badArgument();
    std::string& t = args[0].text;
    size_t begin = 0;
    while (begin < t.size() && t[begin] == ' ') ++begin;
    t.erase(0, begin);
    takeText(args[0], out);
    return {};
}

Status fnRTrim(EvalContext&, std::span<Value> args, Value& out) {
    if (!isText(args[0])) return badArgument();
    std::string& t = args[0].text;
    size_t end = t.size();
    while (end > 0 && t[end - 1] == ' ') --end;
    t.resize(end);
    takeText(args[0], out);
    return {};
}

Status fnAsc(EvalContext&, std::span<Value> args, Value& out) {
    if (!isText(args[0])) return badArgument();
    const std::string& t = args[0].text;
    setNumber(out, t.empty() ? 0 : static_cast<unsigned char>(t[0]), 0);
    return {};
}

Status fnAt(EvalContext&, std::span<Value> args, Value& out) {
    return atCommon(args, out, nullptr);
}
Status fnAtc(EvalContext& ctx, std::span<Value> args, Value& out) {
    return atCommon(args, out, &lettersOf(ctx));
}

Status fnRat(EvalContext&, std::span<Value> args, Value& out) {
    if (!isText(args[0]) || !isText(args[1])) return badArgument();
    std::int64_t occurrence = 1;
    if (args.size() > 2 && (!intArg(args[2], occurrence) || occurrence < 1)) {
        return badArgument();
    }
    // The n-th from the right is the (total - n + 1)-th from the left.
    const TextSearch search(args[0].text, nullptr);
    std::int64_t total = 0;
    search.forEach(args[1].text, true, [&](size_t) { return ++total, true; });
    size_t result = 0;
    if (occurrence <= total) {
        const std::int64_t wanted = total - occurrence + 1;
        std::int64_t seen = 0;
        search.forEach(args[1].text, true, [&](size_t at) {
            if (++seen < wanted) return true;
            result = at + 1;
            return false;
        });
    }
    setNumber(out, static_cast<double>(result), 0);
    return {};
}

Status fnOccurs(EvalContext&, std::span<Value> args, Value& out) {
    if (!isText(args[0]) || !isText(args[1])) return badArgument();
    double count = 0;
    TextSearch(args[0].text, nullptr).forEach(args[1].text, false, [&](size_t) {
        ++count;
        return true;
    });
    setNumber(out, count, 0);
    return {};
}

Status fnChr(EvalContext&, std::span<Value> args, Value& out) {
    std::int64_t code = 0;
    if (!intArg(args[0], code) || code < 0 || code > 255) return badArgument();
    setCharacter(out);
    out.text.assign(1, static_cast<char>(code));
    return {};
}

Status fnLeft(EvalContext&, std::span<Value> args, Value& out) {
    std::int64_t n = 0;
    if (!isText(args[0]) || !intArg(args[1], n) || n < 0) return badArgument();
    std::string& t = args[0].text;
    if (static_cast<std::uint64_t>(n) < t.size()) t.resize(static_cast<size_t>(n));
    takeText(args[0], out);
    return {};
}

Status fnRight(EvalContext&, std::span<Value> args, Value& out) {
    std::int64_t n = 0;
    if (!isText(args[0]) || !intArg(args[1], n) || n < 0) return badArgument();
    std::string& t = args[0].text;
    if (static_cast<std::uint64_t>(n) < t.size()) t.erase(0, t.size() - static_cast<size_t>(n));
    takeText(args[0], out);
    return {};
}

Status fnSubstr(EvalContext&, std::span<Value> args, Value& out) {
    std::int64_t start = 0;
    if (!isText(args[0]) || !intArg(args[1], start) || start < 1) return badArgument();
    std::int64_t length = -1;
    if (args.size() > 2 && (!intArg(args[2], length) || length < 0)) return badArgument();
    std::string& t = args[0].text;
    const auto from = static_cast<std::uint64_t>(start - 1);
    if (from >= t.size()) {
        t.clear();
    } else {
        if (length >= 0 && from + static_cast<std::uint64_t>(length) < t.size()) {
            t.resize(static_cast<size_t>(from + static_cast<std::uint64_t>(length)));
        }
        t.erase(0, static_cast<size_t>(from));
    }
    takeText(args[0], out);
    return {};
}

Status fnLen(EvalContext&, std::span<Value> args, Value& out) {
    if (!isText(args[0]) && args[0].type != ValueType::Binary) return badArgument();
    setNumber(out, static_cast<double>(args[0].text.size()), 0);
    return {};
}

Status fnLike(EvalContext&, std::span<Value> args, Value& out) {
    if (!isText(args[0]) || !isText(args[1])) return badArgument();
    setLogical(out, likeMatch(trimRight(args[0].text), trimRight(args[1].text)));
    return {};
}

Status fnUpper(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (!isText(args[0])) return badArgument();
    lettersOf(ctx).toUpper(args[0].text);
    takeText(args[0], out);
    return {};
}

Status fnLower(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (!isText(args[0])) return badArgument();
    lettersOf(ctx).toLower(args[0].text);
    takeText(args[0], out);
    return {};
}

Status fnProper(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (!isText(args[0])) return badArgument();
    const text::Letters& l = lettersOf(ctx);
    bool wordStart = true;
    std::string& s = args[0].text;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto u = static_cast<unsigned char>(s[i]);
        if (l.width(u) == 2) {  // a double-byte character: no case, part of a word
            ++i;
            wordStart = false;
            continue;
        }
        s[i] = static_cast<char>(wordStart ? l.upper(u) : l.lower(u));
        wordStart = !l.isLetter(u) && !(u >= '0' && u <= '9') && u != '\'';
    }
    takeText(args[0], out);
    return {};
}

namespace {

// ISALPHA, ISUPPER, ISLOWER, ISDIGIT: whether the first character of the text is one; .F. for
// an empty text.
template <typename Test>
Status firstCharacterIs(EvalContext& ctx, std::span<Value> args, Value& out, Test test) {
    if (!isText(args[0])) return badArgument();
    const std::string& s = args[0].text;
    const text::Letters& l = lettersOf(ctx);
    setLogical(out, !s.empty() && test(l, static_cast<unsigned char>(s[0])));
    return {};
}

}  // namespace

Status fnIsAlpha(EvalContext& ctx, std::span<Value> args, Value& out) {
    return firstCharacterIs(ctx, args, out,
                            [](const text::Letters& l, unsigned char c) { return l.isLetter(c); });
}
Status fnIsUpper(EvalContext& ctx, std::span<Value> args, Value& out) {
    return firstCharacterIs(ctx, args, out,
                            [](const text::Letters& l, unsigned char c) { return l.isUpper(c); });
}
Status fnIsLower(EvalContext& ctx, std::span<Value> args, Value& out) {
    return firstCharacterIs(ctx, args, out,
                            [](const text::Letters& l, unsigned char c) { return l.isLower(c); });
}
Status fnIsDigit(EvalContext& ctx, std::span<Value> args, Value& out) {
    return firstCharacterIs(
        ctx, args, out, [](const text::Letters&, unsigned char c) { return c >= '0' && c <= '9'; });
}

Status fnPadL(EvalContext& ctx, std::span<Value> args, Value& out) {
    return padCommon(ctx, args, out, -1);
}
Status fnPadR(EvalContext& ctx, std::span<Value> args, Value& out) {
    return padCommon(ctx, args, out, 1);
}
Status fnPadC(EvalContext& ctx, std::span<Value> args, Value& out) {
    return padCommon(ctx, args, out, 0);
}

Status fnReplicate(EvalContext& ctx, std::span<Value> args, Value& out) {
    std::int64_t n = 0;
    if (!isText(args[0]) || !intArg(args[1], n)) return badArgument();
    if (n < 0) n = 0;
    const std::string& t = args[0].text;
    if (!t.empty() && static_cast<std::uint64_t>(n) > kMaxTextLength / t.size()) {
        return Status::fail(err::kStringTooLong);
    }
    KES_RETURN_IF_ERROR(textRoom(ctx, static_cast<size_t>(n) * t.size()));
    setCharacter(out);
    out.text.clear();
    for (std::int64_t i = 0; i < n; ++i) out.text.append(t);
    return {};
}

Status fnSpace(EvalContext& ctx, std::span<Value> args, Value& out) {
    std::int64_t n = 0;
    if (!intArg(args[0], n) || n < 0) return badArgument();
    if (static_cast<std::uint64_t>(n) > kMaxTextLength) return Status::fail(err::kStringTooLong);
    KES_RETURN_IF_ERROR(textRoom(ctx, static_cast<size_t>(n)));
    setCharacter(out);
    out.text.assign(static_cast<size_t>(n), ' ');
    return {};
}

Status fnStrTran(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (!isText(args[0]) || !isText(args[1])) return badArgument();
    if (args.size() > 2 && !isText(args[2])) return badArgument();
    std::int64_t first = 1, count = -1, flags = 0;
    if (args.size() > 3 && (!intArg(args[3], first) || first < 1)) {
        if (!(args[3].isNumeric() && args[3].asDouble() == -1)) return badArgument();
        first = 1;
    }
    if (args.size() > 4 && !intArg(args[4], count)) return badArgument();
    if (args.size() > 4 && count == -1)
        count = -1;
    else if (args.size() > 4 && count < 0)
        return badArgument();
    if (args.size() > 5 && !intArg(args[5], flags)) return badArgument();
    const std::string& src = args[0].text;
    const std::string& find = args[1].text;
    const std::string_view repl = args.size() > 2 ? std::string_view(args[2].text) : "";
    const text::Letters* ignoreCase = (flags & 1) != 0 ? &lettersOf(ctx) : nullptr;
    setCharacter(out);
    out.text.clear();
    if (find.empty()) {
        out.text.assign(src);
        return {};
    }
    std::int64_t seen = 0, replaced = 0;
    size_t copied = 0;  // SRC before this offset is in the result
    Status status;
    TextSearch(find, ignoreCase).forEach(src, false, [&](size_t at) {
        ++seen;
        if (seen < first) return true;
        if (count >= 0 && replaced >= count) return false;
        status = textRoom(ctx, out.text.size() + (at - copied) + repl.size());
        if (!status.ok()) return false;
        out.text.append(src, copied, at - copied);
        out.text.append(repl);
        copied = at + find.size();
        ++replaced;
        return true;
    });
    if (!status.ok()) return status;
    out.text.append(src, copied, std::string::npos);
    return {};
}

Status fnStuff(EvalContext& ctx, std::span<Value> args, Value& out) {
    std::int64_t start = 0, length = 0;
    if (!isText(args[0]) || !intArg(args[1], start) || !intArg(args[2], length) ||
        !isText(args[3]) || start < 1 || length < 0) {
        return badArgument();
    }
    KES_RETURN_IF_ERROR(textRoom(ctx, args[0].text.size() + args[3].text.size()));
    std::string& t = args[0].text;
    const size_t from = std::min(static_cast<size_t>(start - 1), t.size());
    const size_t n =
        std::min(static_cast<size_t>(std::min<std::int64_t>(length, 1LL << 40)), t.size() - from);
    t.replace(from, n, args[3].text);
    takeText(args[0], out);
    return {};
}

}  // namespace engine::expr
