// Table text and QString: the one conversion between what a window shows or takes and the bytes
// of a table, through the engine's code-page codec. CODEPAGE is the table's
// (Table::textCodepage, Table::fieldCodepage); text that belongs to no table is in the session's
// code page.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "engine/base/codepage.h"
#include "engine/base/error.h"

namespace framework {

QString fromTableText(std::string_view bytes, int codepage = engine::text::sessionCodepage());
// Error 11 naming WHAT when a character has no place in CODEPAGE; nothing is replaced.
engine::Result<std::string> toTableText(const QString& text,
                                        int codepage = engine::text::sessionCodepage(),
                                        std::string_view what = {});

}  // namespace framework
