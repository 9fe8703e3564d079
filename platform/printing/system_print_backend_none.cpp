/*
 * Supplies the backend for builds without CUPS; the dialog owner goes unused here.
 */
#include "platform/printing/system_print_backend.h"

#include "platform/printing/no_printer_backend.h"

namespace printing {

std::shared_ptr<PrintBackend> makeSystemPrintBackend(DialogOwner) {
    return std::make_shared<NoPrinterBackend>();
}

}  // namespace printing
