#pragma once

#include <QByteArray>
#include <QString>

// The text of a machine identifier's bytes, so that distinct byte strings
// give distinct texts: valid UTF-8 (every ASCII serial among it) as it is;
// other bytes as GB18030, which decodes every GBK text (the code page of a
// Simplified Chinese system); bytes that neither decodes as U+FFFD followed
// by their hex digits ("\uFFFD" "b0ff"), or by the hex digits of their
// SHA-256 where those would not fit in an identifier column.
QString identifierText(const QByteArray& bytes);
