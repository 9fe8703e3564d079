#pragma once

#include "platform/engine/encodable_value.h"

#include <QList>
#include <QString>

#include <optional>

namespace printing {

// The app reaches the printing service over these channels.
inline constexpr const char* kPrintingChannel = "quorvel/printing";

// A page in PDF points (1/72 inch): its full size and four margins.
struct PageFormat {
    double width = 0.0;
    double height = 0.0;
    double marginLeft = 0.0;
    double marginTop = 0.0;
    double marginRight = 0.0;
    double marginBottom = 0.0;

    PageFormat withHeight(double value) const {
        PageFormat copy = *this;
        copy.height = value;
        return copy;
    }

    friend bool operator==(const PageFormat&, const PageFormat&) = default;
};

// What the printer is asked to optimise for.
enum class OutputType { generic, photo };

// How a job treats its document and the printer.
struct PrintJobOptions {
    // The document is laid out again for the page the dialog settles on.
    bool dynamicLayout = true;
    // The printer's own paper settings decide; no paper is requested.
    bool usePrinterSettings = false;
    // Request the page format as custom paper even when a standard size matches.
    bool forceCustomPrintPaper = false;
    OutputType outputType = OutputType::generic;

    friend bool operator==(const PrintJobOptions&, const PrintJobOptions&) = default;
};

// An installed printer as the service lists it. `url` is the address a job
// is sent to; `name` is the url when the system gives no other name.
struct Printer {
    QString url;
    QString name;
    QString model;
    QString location;
    QString comment;
    bool isDefault = false;
    bool isAvailable = true;

    friend bool operator==(const Printer&, const Printer&) = default;
};

QString outputTypeName(OutputType type);
// An unknown name reads as generic.
OutputType outputTypeFromName(const QString& name);

// Channel forms. The readers take every key as optional with the defaults
// above, so a newer peer's extra keys and an older peer's missing ones both read.
engine::EncodableValue toEncodable(const PageFormat& format);
engine::EncodableValue toEncodable(const PrintJobOptions& options);
engine::EncodableValue toEncodable(const Printer& printer);
// Nothing when the value is not a map or a key holds the wrong kind.
std::optional<PageFormat> pageFormatFromEncodable(const engine::EncodableValue& value);
std::optional<PrintJobOptions> jobOptionsFromEncodable(const engine::EncodableValue& value);
std::optional<Printer> printerFromEncodable(const engine::EncodableValue& value);

}  // namespace printing
