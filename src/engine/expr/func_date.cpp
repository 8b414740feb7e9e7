// Built-in functions on dates and date-times.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/base/date.h"
#include "engine/expr/builtins.h"
#include "engine/expr/date_text.h"

namespace engine::expr {
namespace {

bool isDateLike(const Value& v) {
    return v.type == ValueType::Date || v.type == ValueType::DateTime;
}

std::int32_t julianOf(const Value& v) {
    if (v.type == ValueType::Date) return static_cast<std::int32_t>(v.integer);
    return static_cast<std::int32_t>(v.integer / kMsPerDay);
}

std::int64_t msOfDay(const Value& v) {
    return v.type == ValueType::DateTime ? v.integer % kMsPerDay : 0;
}

Status datePart(std::span<Value> args, Value& out, int which) {
    if (!isDateLike(args[0])) return badArgument();
    const std::int32_t jdn = julianOf(args[0]);
    if (jdn <= 0) {
        setNumber(out, 0, 0);
        return {};
    }
    const CivilDate c = civilFromJulian(jdn);
    setNumber(out, which == 0 ? c.year : which == 1 ? c.month : c.day, 0);
    return {};
}

Status timePart(std::span<Value> args, Value& out, std::int64_t unit, int modulo) {
    if (!isDateLike(args[0])) return badArgument();
    setNumber(out, static_cast<double>(msOfDay(args[0]) / unit % modulo), 0);
    return {};
}

}  // namespace

Status fnYear(EvalContext&, std::span<Value> args, Value& out) { return datePart(args, out, 0); }
Status fnMonth(EvalContext&, std::span<Value> args, Value& out) { return datePart(args, out, 1); }
Status fnDay(EvalContext&, std::span<Value> args, Value& out) { return datePart(args, out, 2); }

Status fnHour(EvalContext&, std::span<Value> args, Value& out) {
    return timePart(args, out, 3'600'000, 24);
}
Status fnMinute(EvalContext&, std::span<Value> args, Value& out) {
    return timePart(args, out, 60'000, 60);
}
Status fnSec(EvalContext&, std::span<Value> args, Value& out) {
    return timePart(args, out, 1000, 60);
}

Status fnCdow(EvalContext&, std::span<Value> args, Value& out) {
    if (!isDateLike(args[0])) return badArgument();
    const std::int32_t jdn = julianOf(args[0]);
    setCharacter(out);
    out.text.assign(jdn > 0 ? dayName(dayOfWeek(jdn)) : "");
    return {};
}

Status fnCmonth(EvalContext&, std::span<Value> args, Value& out) {
    if (!isDateLike(args[0])) return badArgument();
    const std::int32_t jdn = julianOf(args[0]);
    setCharacter(out);
    out.text.assign(jdn > 0 ? monthName(civilFromJulian(jdn).month) : "");
    return {};
}

Status fnDow(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (!isDateLike(args[0])) return badArgument();
    int first = 1;
    if (args.size() > 1 && (!intArg(args[1], first) || first < 0 || first > 7)) {
        return badArgument();
    }
    if (first == 0) first = ctx.settings->firstDayOfWeek;
    const std::int32_t jdn = julianOf(args[0]);
    if (jdn <= 0) {
        setNumber(out, 0, 0);
        return {};
    }
    const int sundayBased = dayOfWeek(jdn);  // 1 = Sunday
    setNumber(out, ((sundayBased - first) % 7 + 7) % 7 + 1, 0);
    return {};
}

Status fnCtod(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (args[0].type != ValueType::Character) return badArgument();
    setInteger(out, ValueType::Date, parseDateText(args[0].text, *ctx.settings));
    return {};
}

Status fnCtot(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (args[0].type != ValueType::Character) return badArgument();
    setInteger(out, ValueType::DateTime, parseDateTimeText(args[0].text, *ctx.settings));
    return {};
}

Status fnDate(EvalContext&, std::span<Value> args, Value& out) {
    if (args.empty()) {
        setInteger(out, ValueType::Date, todayJulian());
        return {};
    }
    int y = 0, m = 0, d = 0;
    if (args.size() != 3 || !intArg(args[0], y) || !intArg(args[1], m) || !intArg(args[2], d) ||
        !isValidDate(y, m, d) || y < 1 || y > 9999) {
        return badArgument();
    }
    setInteger(out, ValueType::Date, julianDay(y, m, d));
    return {};
}

Status fnDateTime(EvalContext&, std::span<Value> args, Value& out) {
    if (args.empty()) {
        setInteger(out, ValueType::DateTime, nowDateTimeMs() / 1000 * 1000);
        return {};
    }
    int f[6] = {0, 0, 0, 0, 0, 0};
    if (args.size() < 3) return badArgument();
    for (size_t i = 0; i < args.size(); ++i) {
        if (!intArg(args[i], f[i])) return badArgument();
    }
    if (!isValidDate(f[0], f[1], f[2]) || f[0] < 1 || f[0] > 9999 || f[3] < 0 || f[3] > 23 ||
        f[4] < 0 || f[4] > 59 || f[5] < 0 || f[5] > 59) {
        return badArgument();
    }
    const std::int64_t ms = static_cast<std::int64_t>(julianDay(f[0], f[1], f[2])) * kMsPerDay +
                            (f[3] * 3600LL + f[4] * 60LL + f[5]) * 1000;
    setInteger(out, ValueType::DateTime, ms);
    return {};
}

Status fnDtoc(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (!isDateLike(args[0])) return badArgument();
    const std::int32_t jdn = julianOf(args[0]);
    setCharacter(out);
    if (args.size() > 1) {
        out.text = dtosFromJulian(jdn);
        return {};
    }
    formatDate(jdn, *ctx.settings, out.text);
    return {};
}

Status fnDtos(EvalContext&, std::span<Value> args, Value& out) {
    if (!isDateLike(args[0])) return badArgument();
    setCharacter(out);
    const std::int32_t jdn = julianOf(args[0]);
    if (jdn <= 0) {
        out.text.assign(8, ' ');
        return {};
    }
    const CivilDate c = civilFromJulian(jdn);
    out.text.resize(8);
    int y = c.year;
    for (int i = 3; i >= 0; --i, y /= 10)
        out.text[static_cast<size_t>(i)] = static_cast<char>('0' + y % 10);
    out.text[4] = static_cast<char>('0' + c.month / 10);
    out.text[5] = static_cast<char>('0' + c.month % 10);
    out.text[6] = static_cast<char>('0' + c.day / 10);
    out.text[7] = static_cast<char>('0' + c.day % 10);
    return {};
}

Status fnDtot(EvalContext&, std::span<Value> args, Value& out) {
    if (!isDateLike(args[0])) return badArgument();
    if (args[0].type == ValueType::DateTime) {
        setInteger(out, ValueType::DateTime, args[0].integer);
        return {};
    }
    setInteger(out, ValueType::DateTime, args[0].integer * kMsPerDay);
    return {};
}

Status fnTtod(EvalContext&, std::span<Value> args, Value& out) {
    if (!isDateLike(args[0])) return badArgument();
    setInteger(out, ValueType::Date, julianOf(args[0]));
    return {};
}

Status fnGoMonth(EvalContext&, std::span<Value> args, Value& out) {
    int months = 0;
    if (!isDateLike(args[0]) || !intArg(args[1], months)) return badArgument();
    const std::int32_t jdn = julianOf(args[0]);
    if (jdn <= 0) {
        setInteger(out, ValueType::Date, 0);
        return {};
    }
    const CivilDate c = civilFromJulian(jdn);
    const long long total = static_cast<long long>(c.year) * 12 + (c.month - 1) + months;
    const int year = static_cast<int>(total >= 0 ? total / 12 : (total - 11) / 12);
    const int month = static_cast<int>(total - static_cast<long long>(year) * 12) + 1;
    if (year < 1 || year > 9999) return badArgument();
    const int day = std::min(c.day, daysInMonth(year, month));
    setInteger(out, ValueType::Date, julianDay(year, month, day));
    return {};
}

Status fnTtoc(EvalContext& ctx, std::span<Value> args, Value& out) {
    if (!isDateLike(args[0])) return badArgument();
    int mode = 0;
    if (args.size() > 1 && !intArg(args[1], mode)) return badArgument();
    const std::int64_t ms =
        args[0].type == ValueType::Date ? args[0].integer * kMsPerDay : args[0].integer;
    setCharacter(out);
    out.text.clear();
    const bool empty = ms <= 0;
    const std::int32_t jdn = empty ? 0 : static_cast<std::int32_t>(ms / kMsPerDay);
    const std::int64_t tod = empty ? 0 : ms % kMsPerDay;
    char buf[32];
    if (mode == 1 || mode == 3) {
        if (empty) {
            out.text.assign(mode == 1 ? 14 : 19, ' ');
            return {};
        }
        const CivilDate c = civilFromJulian(jdn);
        const int h = static_cast<int>(tod / 3'600'000), mi = static_cast<int>(tod / 60'000 % 60),
                  s = static_cast<int>(tod / 1000 % 60);
        if (mode == 1) {
            std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", c.year, c.month, c.day, h,
                          mi, s);
        } else {
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day,
                          h, mi, s);
        }
        out.text.assign(buf);
        return {};
    }
    if (mode == 2) {
        formatTime(tod, *ctx.settings, empty, out.text);
        return {};
    }
    formatDateTime(ms, *ctx.settings, out.text);
    return {};
}

}  // namespace engine::expr
