/*
 * Builds the CUPS backend and hands it the callback that finds the dialog's parent window.
 */
#include "platform/printing/system_print_backend.h"

#include "platform/printing/cups_print_backend.h"

namespace printing {

std::shared_ptr<PrintBackend> makeSystemPrintBackend(DialogOwner dialogOwner) {
    return std::make_shared<CupsPrintBackend>(std::move(dialogOwner));
}

}  // namespace printing
