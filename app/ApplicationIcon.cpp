/*
 * Builds the icon from two embedded images, 48 and 256 pixels square.
 */
#include "ApplicationIcon.h"

QIcon applicationIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/cn.velmora.Velmora-48.png"), QSize(48, 48));
    icon.addFile(QStringLiteral(":/icons/cn.velmora.Velmora-256.png"), QSize(256, 256));
    return icon;
}
