#pragma once

#include <QIcon>

// The program's icon in the sizes made from its drawing at build time; every
// window shows it.
QIcon applicationIcon();
