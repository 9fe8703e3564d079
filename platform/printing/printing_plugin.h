#pragma once

#include "platform/engine/engine.h"
#include "platform/printing/print_backend.h"

#include <memory>

namespace printing {

// The registrar name of the printing service.
inline constexpr const char* kPrintingPluginName = "PrintingPlugin";

// The host's half of the printing service: answers the app's calls on
// kPrintingChannel with a print backend.
//
// Calls (arguments and answers in the standard codec):
// - "listPrinters" -> list of printer maps (url, name, model, location,
//   comment, default, available);
// - "canPrint" -> bool;
// - "directPrintPdf" {printer: printer map, name, doc: bytes, format, options}
//   -> bool, whether the printer accepted the job;
// - "layoutPdf" {job: int, name, format, options} -> bool: shows the print
//   dialog and tells the app so with "onDialogShown" {job} (no answer read),
//   then asks the app for the document with "onLayout" {job, format}
//   (answered with the PDF bytes) on the same channel, for the page the
//   dialog settled on when the layout is dynamic; false when the user
//   cancelled or the system refused the job.
// Failures answer "bad-arguments", "printing-failed" or "layout-failed".
class PrintingPlugin final : public engine::Plugin {
public:
    PrintingPlugin(engine::BinaryMessenger& messenger, std::shared_ptr<PrintBackend> backend);
    ~PrintingPlugin() override;
    PrintingPlugin(const PrintingPlugin&) = delete;
    PrintingPlugin& operator=(const PrintingPlugin&) = delete;

    struct State;

private:
    std::shared_ptr<State> _state;
};

// The registration entry: the system's printing (CUPS), the print dialog over
// the program's active window, else over the registrar's view.
void PrintingPluginRegisterWithRegistrar(engine::PluginRegistrar& registrar);
// The same over another backend.
void PrintingPluginRegisterWithRegistrar(engine::PluginRegistrar& registrar, std::shared_ptr<PrintBackend> backend);

}  // namespace printing
