#include "screening/app/notebook_scan.h"

#include <QPointer>
#include <QStringList>
#include <vector>

#include "engine/expr/expression.h"
#include "framework/expr_resolver.h"
#include "framework/meta_access.h"
#include "framework/table_text.h"

namespace screening {

namespace {

using engine::makeError;
namespace err = engine::err;

// Names beginning with loNotebook are read on the notebook itself; the rest go to the program's
// resolver. Handles of the notebook's names carry the top bit.
class NotebookResolver : public engine::expr::Resolver {
public:
    explicit NotebookResolver(QObject* notebook) : m_notebook(notebook) {}

    engine::Result<engine::expr::Binding> bind(const engine::expr::NameRef& name) override {
        if (!name.alias.empty() || name.parts.empty() ||
            QString::fromLatin1(name.parts.front().data(),
                                static_cast<qsizetype>(name.parts.front().size()))
                    .compare(kLoNotebook, Qt::CaseInsensitive) != 0) {
            return m_globals.bind(name);
        }
        if (name.parts.size() == 1) {
            // The notebook itself is an object, never a value.
            return makeError(name.call ? err::kNotAFunction : err::kIsMethodOrObject, "LONOTEBOOK");
        }
        Bound bound;
        for (size_t i = 1; i < name.parts.size(); ++i) {
            bound.parts << QString::fromLatin1(name.parts[i].data(),
                                               static_cast<qsizetype>(name.parts[i].size()));
        }
        bound.call = name.call;
        QObject* owner = ownerOf(bound);
        if (!owner) return makeError(err::kNotAnObject, "LONOTEBOOK");
        const QString& last = bound.parts.back();
        if (bound.call ? !framework::hasMethod(owner, last)
                       : !(framework::hasProperty(owner, last) || framework::member(owner, last))) {
            return makeError(bound.call ? err::kUnknownMember : err::kPropertyNotFound,
                             last.toUpper().toStdString());
        }
        engine::expr::Binding binding;
        binding.handle = kOwn | static_cast<std::uint32_t>(m_bound.size());
        binding.assignable = !bound.call;
        m_bound.push_back(std::move(bound));
        return binding;
    }

    engine::Status read(std::uint32_t handle, std::span<engine::Value> args,
                        engine::Value& out) override {
        if (!(handle & kOwn)) return m_globals.read(handle, args, out);
        const Bound* bound = boundOf(handle);
        if (!bound) return engine::Status::fail(err::kVariableNotFound);
        QObject* owner = ownerOf(*bound);
        if (!owner) return makeError(err::kNotAnObject, "LONOTEBOOK");
        engine::Result<QVariant> result = QVariant();
        if (bound->call) {
            QVariantList list;
            for (const engine::Value& arg : args) list.append(framework::fromValue(arg));
            result = framework::callMethod(owner, bound->parts.back(), list);
        } else {
            result = framework::getProperty(owner, bound->parts.back());
        }
        if (!result) return result.status();
        engine::Result<engine::Value> value = framework::toValue(result.value());
        if (!value) {
            return makeError(value.error().number, bound->parts.back().toUpper().toStdString());
        }
        out = std::move(value).value();
        return {};
    }

    engine::Status write(std::uint32_t handle, const engine::Value& value) override {
        if (!(handle & kOwn)) return m_globals.write(handle, value);
        const Bound* bound = boundOf(handle);
        if (!bound || bound->call) return engine::Status::fail(err::kNotAVariable);
        QObject* owner = ownerOf(*bound);
        if (!owner) return makeError(err::kNotAnObject, "LONOTEBOOK");
        return framework::setProperty(owner, bound->parts.back(), framework::fromValue(value));
    }

    const engine::expr::Settings& settings() override { return m_globals.settings(); }

private:
    static constexpr std::uint32_t kOwn = 0x80000000u;
    struct Bound {
        QStringList parts;  // after loNotebook
        bool call = false;
    };

    const Bound* boundOf(std::uint32_t handle) const {
        const std::uint32_t n = handle & ~kOwn;
        return n < m_bound.size() ? &m_bound[n] : nullptr;
    }
    // The object that holds the last part: the notebook, or a member reached through it.
    QObject* ownerOf(const Bound& bound) const {
        QObject* object = m_notebook.data();
        for (qsizetype i = 0; object && i + 1 < bound.parts.size(); ++i) {
            engine::Result<QVariant> next = framework::getProperty(object, bound.parts[i]);
            object = next ? framework::toObject(next.value()) : nullptr;
        }
        return object;
    }

    QPointer<QObject> m_notebook;
    framework::ObjectResolver m_globals;
    std::vector<Bound> m_bound;
};

}  // namespace

engine::Result<QVariant> evaluateWithNotebook(const QString& text, QObject* notebook) {
    NotebookResolver resolver(notebook);
    engine::Result<std::string> source = framework::toTableText(text);
    if (!source) return source.status();
    engine::Result<engine::Value> value = engine::expr::evaluate(*source, resolver);
    if (!value) return value.status();
    return framework::fromValue(value.value());
}

}  // namespace screening
