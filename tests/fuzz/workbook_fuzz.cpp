// The .xlsx reader and the catalogue import over it: any bytes either read
// or fail with FormatException, within the reader's memory bounds.
#include "app/inventory/catalog_spreadsheet.h"
#include "platform/runtime/errors.h"
#include "platform/spreadsheet/xlsx_reader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        spreadsheet::readWorkbook(bytes);
    } catch (const rt::FormatException&) {
    }
    try {
        quorvel_app::inventory::CatalogSpreadsheet::read(bytes);
    } catch (const rt::FormatException&) {
    }
    return 0;
}
