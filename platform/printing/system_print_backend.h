#pragma once

#include "platform/printing/print_backend.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace printing {

// The print backend of the system the program was built for: CUPS where its
// headers were found at configure time, else one that says no printer
// backend is available. `dialogParent`: the window the print dialog belongs to.
std::shared_ptr<PrintBackend> makeSystemPrintBackend(QPointer<QWidget> dialogParent);

}  // namespace printing
