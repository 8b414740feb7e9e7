#include "framework/expr_resolver.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>

#include "engine/expr/expression.h"
#include "framework/globals.h"
#include "framework/meta_access.h"
#include "framework/table_text.h"

namespace framework {

namespace {

using engine::makeError;
namespace err = engine::err;

constexpr std::int64_t kMsPerDay = 86'400'000;

QString joined(const std::vector<QString>& parts, size_t count) {
    QStringList list;
    for (size_t i = 0; i < count && i < parts.size(); ++i) list << parts[i];
    return list.join(u'.');
}

int decimalsOf(double number) {
    if (!std::isfinite(number) || number == std::floor(number)) return 0;
    for (int places = 1; places < 9; ++places) {
        const double scaled = number * std::pow(10.0, places);
        if (std::fabs(scaled - std::round(scaled)) < 1e-6) return places;
    }
    return 9;
}

}  // namespace

engine::Result<engine::Value> toValue(const QVariant& value, int codepage) {
    if (!value.isValid() || value.isNull()) return engine::Value::nullOf();
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        return makeError(err::kIsMethodOrObject);
    }
    switch (value.metaType().id()) {
        case QMetaType::QString: {
            engine::Result<std::string> text = toTableText(value.toString(), codepage);
            if (!text) return text.status();
            return engine::Value::character(std::move(*text));
        }
        case QMetaType::Bool:
            return engine::Value::logical(value.toBool());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return engine::Value::num(value.toDouble(), 0);
        case QMetaType::Double:
        case QMetaType::Float: {
            const double number = value.toDouble();
            return engine::Value::num(number, decimalsOf(number));
        }
        case QMetaType::QDate:
            return engine::Value::date(static_cast<std::int32_t>(value.toDate().toJulianDay()));
        case QMetaType::QDateTime: {
            const QDateTime stamp = value.toDateTime();
            return engine::Value::dateTime(stamp.date().toJulianDay() * kMsPerDay +
                                           stamp.time().msecsSinceStartOfDay());
        }
        case QMetaType::QByteArray:
            return engine::Value::binary(value.toByteArray().toStdString());
        default:
            return makeError(err::kDataTypeMismatch);
    }
}

QVariant fromValue(const engine::Value& value, int codepage) {
    if (value.null) return {};
    switch (value.type) {
        case engine::ValueType::Character:
            return fromTableText(value.text, codepage);
        case engine::ValueType::Binary:
            return QByteArray(value.text.data(), static_cast<qsizetype>(value.text.size()));
        case engine::ValueType::Number:
        case engine::ValueType::Currency:
            return value.asDouble();
        case engine::ValueType::Integer:
            return static_cast<int>(value.integer);
        case engine::ValueType::Date:
            return value.integer == 0 ? QVariant(QDate())
                                      : QVariant(QDate::fromJulianDay(value.integer));
        case engine::ValueType::DateTime: {
            if (value.integer == 0) return QDateTime();
            const QDate date = QDate::fromJulianDay(value.integer / kMsPerDay);
            return QDateTime(
                date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(value.integer % kMsPerDay)));
        }
        case engine::ValueType::Logical:
            return value.asBool();
    }
    return {};
}

engine::Result<engine::expr::Binding> ObjectResolver::bind(const engine::expr::NameRef& name) {
    if (!name.alias.empty() || name.parts.empty()) {
        return makeError(err::kAliasNotFound, std::string(name.alias));
    }
    Bound bound;
    for (std::string_view part : name.parts) {
        bound.parts.push_back(
            QString::fromLatin1(part.data(), static_cast<qsizetype>(part.size())));
    }
    bound.call = name.call;
    const QString& head = bound.parts.front();
    if (!globalExists(head)) return makeError(err::kVariableNotFound, head.toUpper().toStdString());
    if (bound.parts.size() == 1 && bound.call) {
        return makeError(err::kNotAFunction, head.toUpper().toStdString());
    }

    // Check the path now, so that a misspelt member is reported when the text is compiled.
    if (bound.parts.size() > 1) {
        const size_t objectParts = bound.parts.size() - 1;
        engine::Result<QVariant> owner = resolvePath(joined(bound.parts, objectParts));
        if (!owner) return owner.status();
        QObject* object = toObject(owner.value());
        if (!object) {
            return makeError(err::kNotAnObject,
                             bound.parts[objectParts - 1].toUpper().toStdString());
        }
        const QString& last = bound.parts.back();
        if (bound.call ? !hasMethod(object, last)
                       : !(hasProperty(object, last) || member(object, last))) {
            return makeError(bound.call ? err::kUnknownMember : err::kPropertyNotFound,
                             last.toUpper().toStdString());
        }
    }

    engine::expr::Binding binding;
    binding.handle = static_cast<std::uint32_t>(m_bound.size());
    binding.assignable = !bound.call;
    m_bound.push_back(std::move(bound));
    return binding;
}

engine::Status ObjectResolver::read(std::uint32_t handle, std::span<engine::Value> args,
                                    engine::Value& out) {
    if (handle >= m_bound.size()) return engine::Status::fail(err::kVariableNotFound);
    const Bound& bound = m_bound[handle];
    engine::Result<QVariant> result = QVariant();
    if (bound.call) {
        engine::Result<QVariant> owner = resolvePath(joined(bound.parts, bound.parts.size() - 1));
        if (!owner) return owner.status();
        QVariantList list;
        for (const engine::Value& arg : args) list.append(fromValue(arg));
        result = callMethod(toObject(owner.value()), bound.parts.back(), list);
    } else {
        result = resolvePath(joined(bound.parts, bound.parts.size()));
    }
    if (!result) return result.status();
    engine::Result<engine::Value> value = toValue(result.value());
    if (!value) return makeError(value.error().number, bound.parts.back().toUpper().toStdString());
    out = std::move(value).value();
    return {};
}

engine::Status ObjectResolver::write(std::uint32_t handle, const engine::Value& value) {
    if (handle >= m_bound.size() || m_bound[handle].call) {
        return engine::Status::fail(err::kNotAVariable);
    }
    return assignPath(joined(m_bound[handle].parts, m_bound[handle].parts.size()),
                      fromValue(value));
}

engine::Result<QVariant> evaluateWithObjects(const QString& text) {
    ObjectResolver resolver;
    engine::Result<std::string> source = toTableText(text, resolver.settings().codepage);
    if (!source) return source.status();
    engine::Result<engine::Value> value = engine::expr::evaluate(*source, resolver);
    if (!value) return value.status();
    return fromValue(value.value());
}

}  // namespace framework
