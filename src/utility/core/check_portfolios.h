// "Check portfolios": the entries of the user's portfolios whose company the installed data
// edition no longer tracks, offered as a printed report (Tallyrep) and removed from every
// portfolio when the user agrees.
#pragma once

#include <QString>

namespace errors {
class Routine;
}

namespace utility {

struct Workspace;

// The count text and the printer offer, exactly as the user sees them.
QString untrackedCountText(int n);
QString reportOffer(int n);

// Runs the check in WS (its caption titles the messages). Each statement goes through R, so a
// failing one (a table that cannot be opened, the printer) reaches the error manager.
// The tables it opens (PFCOMP, PRTFLIO, VY_CI, SETUP and the result Company) stay open.
void CheckPortfolios(Workspace& ws, errors::Routine& r);

}  // namespace utility
