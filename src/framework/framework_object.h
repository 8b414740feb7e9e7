// What every object of the framework offers besides QObject: initialisation with the creator's
// arguments (which may refuse creation) and the member error method.
#pragma once

#include <QString>
#include <QVariantList>

class QObject;

namespace framework {

// The dynamic property that marks an object whose Init has run (set by the factory, and by a
// form for the members it initialises), so that nothing initialises an object twice.
inline constexpr char kInitialisedMark[] = "_kesInitialised";

class FrameworkObject {
public:
    virtual ~FrameworkObject() = default;

    // Runs once, right after construction, with the arguments given to the creator. Answering
    // false refuses creation: the factory destroys the object and the creator receives none.
    virtual bool Init(const QVariantList& args) { return true; }

    // A run-time error TNERROR in method TCMETHOD at line TNLINE of this object (or of a member
    // that hands its error up, TCMETHOD then being "member.method"). Answers the resolution word
    // for handed-up errors; the default hands everything to the installed error router.
    virtual QString Error(int tnError, const QString& tcMethod, int tnLine);

    // The QObject this interface belongs to.
    virtual QObject* asObject() = 0;
};

}  // namespace framework
