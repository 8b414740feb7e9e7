// How deeply compilations and evaluations of expression texts run inside one another: a text
// calls a method or function that evaluates another text, which may call back again. Each level
// costs stack, so past kMaxNesting levels the innermost is refused with the platform's nesting
// error (103, "DO nesting too deep.") before it starts, and every level unwinds normally. Internal
// to the expression module; one count per thread.
#pragma once

#include "engine/base/error.h"

namespace engine::expr {

// Half as deep as the platform lets programs call one another: a level through a method call of
// the application object takes up to 8 KiB of stack in an optimised build, and a Windows program
// has 1 MiB for its whole main thread.
inline constexpr int kMaxNesting = 64;

class NestingGuard {
public:
    NestingGuard();
    ~NestingGuard();
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

    // False when this level is one too many: the caller answers refused() and does nothing.
    bool ok() const { return m_ok; }
    static Status refused();

private:
    bool m_ok;
};

}  // namespace engine::expr
