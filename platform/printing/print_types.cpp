/*
 * Turns page formats, job options and printers into the maps sent over the printing channel, and
 * back. Each toEncodable writes its struct's full set of keys; each reading function starts from a
 * default-constructed struct and overwrites what the map holds. Reader remembers a failure instead
 * of stopping, so a caller reads its keys first and checks ok() once at the end. Writers and
 * readers repeat the same key literals, so the two sides must change together.
 */
#include "platform/printing/print_types.h"

#include <cmath>

namespace printing {

using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Reads optional keys of one map; the first key of the wrong kind spoils it.
class Reader {
public:
    // The map is borrowed from the value, so the value must outlive the Reader. _ok is worked out
    // from _map, which relies on _map being declared first.
    explicit Reader(const EncodableValue& value) : _map(value.ifMap()), _ok(_map != nullptr) {}

    bool ok() const { return _ok; }

    // Takes a double or an integer, so 595.0 and 595 read alike. A NaN or infinite double falls
    // through to the failure at the end, as text does.
    void number(const char* key, double& out) {
        const EncodableValue* v = find(key);
        if (!v) return;
        if (const double* d = v->getIf<double>()) {
            if (std::isfinite(*d)) {
                out = *d;
                return;
            }
        } else if (auto i = v->integer()) {
            out = static_cast<double>(*i);
            return;
        }
        _ok = false;
    }
    void flag(const char* key, bool& out) {
        const EncodableValue* v = find(key);
        if (!v) return;
        if (const bool* b = v->getIf<bool>()) out = *b;
        else _ok = false;
    }
    void text(const char* key, QString& out) {
        const EncodableValue* v = find(key);
        if (!v) return;
        if (const QString* t = v->ifText()) out = *t;
        else _ok = false;
    }

private:
    // A null value counts as missing, so the caller's default stays and the read does not fail.
    const EncodableValue* find(const char* key) const {
        if (!_map) return nullptr;
        const EncodableValue* v = _map->find(QString::fromLatin1(key));
        return v && !v->isNull() ? v : nullptr;
    }
    const EncodableMap* _map;
    bool _ok;
};

}  // namespace

QString outputTypeName(OutputType type) {
    return type == OutputType::photo ? QStringLiteral("photo") : QStringLiteral("generic");
}

OutputType outputTypeFromName(const QString& name) {
    return name == QLatin1String("photo") ? OutputType::photo : OutputType::generic;
}

EncodableValue toEncodable(const PageFormat& format) {
    return EncodableMap{{"width", format.width},           {"height", format.height},
                        {"marginLeft", format.marginLeft}, {"marginTop", format.marginTop},
                        {"marginRight", format.marginRight}, {"marginBottom", format.marginBottom}};
}

EncodableValue toEncodable(const PrintJobOptions& options) {
    return EncodableMap{{"dynamicLayout", options.dynamicLayout},
                        {"usePrinterSettings", options.usePrinterSettings},
                        {"forceCustomPrintPaper", options.forceCustomPrintPaper},
                        {"outputType", outputTypeName(options.outputType)}};
}

EncodableValue toEncodable(const Printer& printer) {
    return EncodableMap{{"url", printer.url},           {"name", printer.name},
                        {"model", printer.model},       {"location", printer.location},
                        {"comment", printer.comment},   {"default", printer.isDefault},
                        {"available", printer.isAvailable}};
}

// A map with just width 595 and height 842 reads with margins of 0.0; a width given as the text
// "595" yields nothing.
std::optional<PageFormat> pageFormatFromEncodable(const EncodableValue& value) {
    Reader r(value);
    PageFormat f;
    r.number("width", f.width);
    r.number("height", f.height);
    r.number("marginLeft", f.marginLeft);
    r.number("marginTop", f.marginTop);
    r.number("marginRight", f.marginRight);
    r.number("marginBottom", f.marginBottom);
    if (!r.ok()) return std::nullopt;
    return f;
}

std::optional<PrintJobOptions> jobOptionsFromEncodable(const EncodableValue& value) {
    Reader r(value);
    PrintJobOptions o;
    QString output;
    r.flag("dynamicLayout", o.dynamicLayout);
    r.flag("usePrinterSettings", o.usePrinterSettings);
    r.flag("forceCustomPrintPaper", o.forceCustomPrintPaper);
    r.text("outputType", output);
    if (!r.ok()) return std::nullopt;
    // A missing or unknown output type ends as generic, while a number under that key has already
    // failed the read.
    o.outputType = outputTypeFromName(output);
    return o;
}

std::optional<Printer> printerFromEncodable(const EncodableValue& value) {
    Reader r(value);
    Printer p;
    r.text("url", p.url);
    r.text("name", p.name);
    r.text("model", p.model);
    r.text("location", p.location);
    r.text("comment", p.comment);
    r.flag("default", p.isDefault);
    r.flag("available", p.isAvailable);
    if (!r.ok()) return std::nullopt;
    // Gives a nameless printer something to show: url "office" without a name is listed as
    // "office".
    if (p.name.isEmpty()) p.name = p.url;
    return p;
}

}  // namespace printing
