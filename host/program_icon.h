#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

namespace host {

// The program's icon: a storefront on a rounded blue square, drawn at any
// size, so it is sharp on every monitor. The program file's icon group holds
// these twelve sizes.
inline const QList<int> kProgramIconSizes{16, 20, 24, 28, 32, 40, 48, 56, 64, 96, 128, 256};

QPixmap programIconImage(int size);
// Every size of the icon group.
QIcon programIcon();

// The window's small and big icon sizes at a monitor's DPI: 16 and 32 scaled
// by DPI / 96, rounded to the nearest pixel.
struct WindowIconSizes {
    int small;
    int big;
    bool operator==(const WindowIconSizes&) const = default;
};
WindowIconSizes windowIconSizes(int dpi);

}  // namespace host
