#pragma once

#include "platform/printing/print_backend.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace printing {

// Gives the window a print dialog is to belong to, when the dialog opens.
using DialogOwner = std::function<QWidget*()>;

// The print backend of the system the program was built for: CUPS where its
// headers were found at configure time, else one that says no printer
// backend is available.
std::shared_ptr<PrintBackend> makeSystemPrintBackend(DialogOwner dialogOwner);

// The program's window the user is working in (the active one), else
// `fallback`: a print dialog goes over the window it was asked for from, and
// that window is in front again when the dialog closes.
QWidget* activeWindowOr(QWidget* fallback);

}  // namespace printing
