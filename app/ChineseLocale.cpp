/*
 * Sets the process-wide default QLocale to Simplified Chinese as used in China.
 */
#include "ChineseLocale.h"

#include <QLocale>

void useChineseLocale()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
}
